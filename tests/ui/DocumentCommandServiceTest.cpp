/*
 * Runs commands through the document with CShellDocumentCommandService registered, checking which
 * are enabled and that each one run reaches its subsystem. The fixture replaces the mail dialogs,
 * the file dialogs and the POP3 import with doubles that record or count, while the Pellmar folder
 * import is the real function, so reports written to disk become defects. Requests go in through
 * doc->OnUpdateCommand and doc->OnCommand; results are read back from the doubles, the defect
 * table and the status texts.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <sys/stat.h>

#include "app/DocCommands.h"
#include "exchange/PellmarFolder.h"
#include "mail/MailService.h"
#include "model/DefectTable.h"
#include "platform/FileDialogs.h"
#include "resources/CommandIds.h"
#include "tests/exchange/PellmarBuilder.h"
#include "tests/mail/MailTestSupport.h"
#include "tests/support/RecordingFileDialogs.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/exchange/PellmarDialogs.h"
#include "ui/shell/DocumentCommandService.h"
#include "tests/support/ServiceGuard.h"

namespace {

class CRecordingMailDialogs : public IMailDialogs {
public:
    // Answers false and leaves the output arguments untouched. OnCommand is still expected to
    // answer true for ID_SEND_MAIL, since the command was handled.
    bool RunSendMail(CDBDoc&, std::vector<uint32_t>&, std::string&, std::string&) override
    {
        ran.push_back(ID_SEND_MAIL);
        return false;
    }
    void RunTemplates(CDBDoc&) override { ran.push_back(ID_EMAIL_TEMPLATES); }
    std::vector<uint32_t> ran;
};

// A plain function has no object to keep its count in, so the count lives here and SetUp puts it
// back to 0 for each test.
int g_pop3Runs = 0;
uint32_t CountingPop3Import(CDBDoc&, const std::string&, const std::string&, const std::string&)
{
    ++g_pop3Runs;
    return 0;
}

// The commands the shell's service offers today, and the permission each needs.
struct Offered {
    uint32_t command;
    uint32_t permission;  // 0: none
};
const Offered kOffered[] = {
    {ID_SEND_MAIL, 0},         {ID_EMAIL_TEMPLATES, 28},   {ID_CUSTOMIZE_PELLMAR, 28},
    {ID_LOAD_PELLMAR_FILES, 1}, {ID_AUTO_LOAD_PELLMAR, 1}, {ID_GET_MAIL_DEFECTS, 1},
};

class DocumentCommandServiceTest : public MailDocTest {
protected:
    void SetUp() override
    {
        EnsureApplication();
        MailDocTest::SetUp();
        mail.SetQueueFolder(dir.File("queues"));
        mail.SetDialogs(&mailDialogs);
        guards.Install(SetPop3Import, &CountingPop3Import);
        guards.Install(SetPellmarFolderImport, &ImportPellmarFolder);
        doc->MailImport().importOn = 1;
        g_pop3Runs = 0;
    }
    void TearDown() override
    {
        MailDocTest::TearDown();
    }
    // Asks the document, not the service. OnUpdateCommand must answer true even for a disabled
    // command, so an unhandled command cannot pass as a disabled one.
    bool Enabled(uint32_t id)
    {
        CCmdUI cmdUI(id);
        EXPECT_TRUE(doc->OnUpdateCommand(cmdUI)) << id;
        return cmdUI.IsEnabled();
    }

    CShellDocumentCommandService service;
    CRecordingMailDialogs mailDialogs;
    CMailService mail;
    CRecordingFileDialogs files;
    // Members are destroyed in reverse order, so each guard must stay below the object it
    // registers.
    CServiceGuard<IDocumentCommandService> serviceGuard{SetDocumentCommandService, &service};
    CServiceGuard<IMailService> mailGuard{SetMailService, &mail};
    CServiceGuard<IFileDialogs> filesGuard{SetFileDialogs, &files};
    CServiceGuards guards;  // last: ends before the doubles
};

TEST_F(DocumentCommandServiceTest, OffersWhatIsBuiltAndPermissionsStillDeny)
{
    for (const Offered& c : kOffered)
        EXPECT_TRUE(Enabled(c.command)) << c.command;
    // Subsystems still to come stay disabled, never silent.
    for (uint32_t id : {ID_CREATE_DEFECT, ID_CREATE_USER, ID_IMPORT, ID_EXPORT, ID_GOTO_DEFECT, ID_FIND_DEFECTS})
        EXPECT_FALSE(Enabled(id)) << id;
    // The list set-up and the release notes need no editor service.
    EXPECT_TRUE(Enabled(ID_CONFIGURE_TYPES));
    EXPECT_TRUE(Enabled(ID_CREATE_RELEASE_NOTES));

    // Without a way in, the imports have nothing to run.
    SetPop3Import(nullptr);
    SetPellmarFolderImport(nullptr);
    EXPECT_FALSE(Enabled(ID_GET_MAIL_DEFECTS));
    EXPECT_FALSE(Enabled(ID_AUTO_LOAD_PELLMAR));
    // Both imports go back in so that the disabled state expected after the login comes from the
    // denied permission, not from a missing import.
    SetPop3Import(&CountingPop3Import);
    SetPellmarFolderImport(&ImportPellmarFolder);

    auto* group = static_cast<CUserGroup*>(doc->GetUserGroupTable()->NewRecord());
    group->SetName("Limited");
    // 1 and 28 are all the non-zero permissions in kOffered, so once bob is logged in only
    // ID_SEND_MAIL, with permission 0, stays enabled.
    group->SetDisabledCommands({1, 28});
    ASSERT_EQ(doc->GetUserGroupTable()->AddRecord(group), dbOK);
    auto* bob = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
    bob->SetFirstName("Bob");
    bob->SetLogin("bob");
    bob->SetUserGroupId(group->GetId());
    ASSERT_EQ(doc->GetUserTable()->AddRecord(bob), dbOK);
    ASSERT_EQ(doc->LogInUser("bob", ""), 0);
    for (const Offered& c : kOffered)
        EXPECT_EQ(Enabled(c.command), c.permission == 0) << c.command;
}

TEST_F(DocumentCommandServiceTest, EachCommandReachesItsSubsystem)
{
    // The mail dialogs, through the document's one path.
    EXPECT_TRUE(doc->OnCommand(ID_SEND_MAIL));
    EXPECT_TRUE(doc->OnCommand(ID_EMAIL_TEMPLATES));
    EXPECT_EQ(mailDialogs.ran, (std::vector<uint32_t>{ID_SEND_MAIL, ID_EMAIL_TEMPLATES}));

    // Load Pellmar Files: the chosen report becomes a defect.
    FullReport("Ann", "Lee", "ann@example.org").Write(dir.File("r.plm"));
    // The answer has to be in place before the command runs, because the file is asked for inside
    // OnCommand.
    files.Answer(dir.File("r.plm"));
    EXPECT_TRUE(doc->OnCommand(ID_LOAD_PELLMAR_FILES));
    EXPECT_EQ(doc->GetDefectTable()->GetCount(), 1u);
    ASSERT_EQ(files.asked.size(), 1u);
    EXPECT_EQ(files.asked[0].request.filters[0].pattern, "*.plm");

    // Auto Load: the watched folder's report is imported.
    const std::string watched = dir.File("watched");
    ASSERT_EQ(::mkdir(watched.c_str(), 0700), 0);
    FullReport("Cy", "Roe", "cy@example.org").Write(watched + "/s.plm");
    prefs->SetPellmarSrcPath(watched.c_str());
    prefs->m_pellmarAfterImport = 3;
    EXPECT_TRUE(doc->OnCommand(ID_AUTO_LOAD_PELLMAR));
    // The defect loaded above plus the one from the watched folder make 2; the steps share one
    // document, so their order matters.
    EXPECT_EQ(doc->GetDefectTable()->GetCount(), 2u);
    ASSERT_FALSE(ui.statusTexts.empty());
    EXPECT_EQ(ui.statusTexts.back(), "1 Pellmar file was added to the defect list.");

    EXPECT_TRUE(doc->OnCommand(ID_GET_MAIL_DEFECTS));
    EXPECT_EQ(g_pop3Runs, 1);

    // Customize Pellmar opens its dialog (closed here as the user would).
    QString opened;
    // Queued before OnCommand, which blocks while the modal dialog is open; the timer then fires
    // in the dialog's own event loop. If no dialog is found, opened stays empty and the name check
    // fails.
    QTimer::singleShot(0, [&opened] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            opened = dialog->metaObject()->className();
            dialog->reject();
        }
    });
    EXPECT_TRUE(doc->OnCommand(ID_CUSTOMIZE_PELLMAR));
    EXPECT_EQ(opened.toStdString(), "CCustomizePellmarDlg");
}

}  // namespace
