/*
 * Drives the mail dialogs, the Qt mail front and the mail page of the Options sheet through their
 * own widgets, then compares what they show, return and store. Tests either call OnInitDialog and
 * OnOK directly, or queue a callback with WhenShown or a timer and then enter the blocking modal
 * call, whose event loop runs that callback. The queueing has to come first, and the callback has
 * to close the dialog, or the modal call does not return. Messages meant for the user are read
 * back from the fixture's ui.
 */
#include "ui/mail/MailDialogs.h"

#include "foundation/LongText.h"
#include "mail/MailTemplates.h"
#include "resources/DialogIds.h"
#include "tests/mail/FakeTransports.h"
#include "tests/mail/MailTestSupport.h"
#include "tests/support/ServiceGuard.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/shell/OptionsSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iterator>

namespace {

// Runs drive on the dialog of type D once it is the active modal window.
template <class D>
void WhenShown(std::function<void(D&)> drive)
{
    // The zero timer fires once an event loop turns, which is the loop of the modal call made
    // after WhenShown has returned. That is also why drive is captured by value: the parameter is
    // gone by then.
    QTimer::singleShot(0, [drive] {
        auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // The callback must end the dialog, for example with OnOK or a button click; nothing here
        // closes it afterwards.
        drive(*dialog);
    });
}

// The texts come in display order from the top, so comparing them checks the order of the list as
// well as its content.
std::vector<std::string> Rows(QListWidget* list)
{
    std::vector<std::string> rows;
    for (int i = 0; i < list->count(); ++i)
        rows.push_back(list->item(i)->text().toStdString());
    return rows;
}

// Does nothing unless the environment variable names a folder. The result of save is not looked
// at, so a picture that cannot be written does not fail a test.
void SaveShot(QWidget& widget, const char* name)
{
    if (const char* folder = std::getenv("ORV_SCREENSHOTS"))
        widget.grab().save(QString::fromUtf8(folder) + "/" + name);
}

// The project holds three live people and one deleted one besides the admin of the base fixture.
// Carla is the only customer among them, which the row counts of the recipient tests rely on.
class MailDialogsTest : public MailDocTest {
protected:
    void SetUp() override
    {
        // Qt needs its application object before the first widget is constructed.
        EnsureApplication();
        MailDocTest::SetUp();
        ann = AddPerson("Ann", "ann@example.org");
        bob = AddPerson("Bob", "bob@example.org");
        carla = AddPerson("Carla", "carla@example.org", 0, 1, true);
        gone = AddPerson("Gone", "gone@example.org");
        // Marked as deleted after being added, so the record is still in the table and the
        // recipient list has to leave it out by itself.
        gone->SetDeleted(true);
    }
    CUser* ann = nullptr;
    CUser* bob = nullptr;
    CUser* carla = nullptr;
    CUser* gone = nullptr;
};

TEST_F(MailDialogsTest, SendMailListsPresetsRemovesSeveralAndWarnsWhenEmpty)
{
    CSendMailDlg dialog(*doc);
    // The id 4242 gets no row: the list shows the three people only. The message uses \r between
    // lines as project texts do, and the edit box must show \n instead.
    dialog.Preset({ann->GetId(), 4242, bob->GetId(), carla->GetId()}, "Hi", "Line 1\rLine 2");
    // Called directly to fill the controls, so no modal loop is needed here.
    ASSERT_TRUE(dialog.OnInitDialog());
    auto* list = dialog.Controls().Get<QListWidget>(IDC_SEND_MAIL_TO);
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"Tester, Ann", "Tester, Bob", "Tester, Carla"}));
    EXPECT_EQ(dialog.Controls().Get<QPlainTextEdit>(IDC_SEND_MAIL_MESSAGE)->toPlainText().toStdString(), "Line 1\nLine 2");
    EXPECT_EQ(dialog.GetHelpContext(), 278u);
    EXPECT_EQ(CAddRecipientsDlg(*doc).GetHelpContext(), 278u);
    // Also needed for the last check: isVisible can only tell that the dialog stayed open if it
    // was shown before.
    dialog.show();
    SaveShot(dialog, "send-mail.png");

    // Two rows go at once. Taking out row 0 moves Carla from row 2 to row 1, so a removal by the
    // old row numbers would miss her.
    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    dialog.Controls().Get<QAbstractButton>(IDC_SEND_MAIL_REMOVE)->click();
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"Tester, Bob"}));
    // The ids must shrink together with the rows, since Ids is what the caller reads after the
    // dialog closes.
    EXPECT_EQ(dialog.Ids(), (std::vector<uint32_t>{bob->GetId()}));

    list->item(0)->setSelected(true);
    dialog.Controls().Get<QAbstractButton>(IDC_SEND_MAIL_REMOVE)->click();
    // With no recipient left, OK must warn and keep the dialog open rather than accept.
    dialog.OnOK();
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{"Please add one or more users to the recipient list."}));
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(MailDialogsTest, AddRecipientsAddsNoDuplicates)
{
    CSendMailDlg dialog(*doc);
    dialog.Preset({bob->GetId()}, "", "");
    // Two modal loops are nested here. The outer callback runs in the loop of DoModal, queues the
    // inner one, and only then clicks Add, because that click blocks until the recipient dialog is
    // closed.
    WhenShown<CSendMailDlg>([&](CSendMailDlg& send) {
        WhenShown<CAddRecipientsDlg>([&](CAddRecipientsDlg& add) {
            auto* list = add.Controls().Get<QListWidget>(IDC_RECIPIENTS_LIST);
            // Selects everyone, Bob included, although he is already a recipient; he must not be
            // added a second time.
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setSelected(true);
            add.OnOK();
        });
        send.Controls().Get<QAbstractButton>(IDC_SEND_MAIL_ADD)->click();
        // Reached only after the inner dialog has closed and its result has been merged.
        send.OnOK();
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    // Table order after Bob, who was there already.
    std::vector<uint32_t> expected{bob->GetId(), admin->GetId(), ann->GetId(), carla->GetId()};
    std::vector<uint32_t> ids = dialog.Ids();
    // Both tails are sorted from index 1, so the check covers Bob's place at the front and who
    // follows him, not the order of the others. A duplicate would make the vectors differ in
    // length.
    std::sort(expected.begin() + 1, expected.end());
    std::sort(ids.begin() + 1, ids.end());
    EXPECT_EQ(ids, expected);
}

TEST_F(MailDialogsTest, AddRecipientsCaptionsFollowTheBoxes)
{
    CAddRecipientsDlg dialog(*doc);
    ASSERT_TRUE(dialog.OnInitDialog());
    auto* users = dialog.Controls().Get<QCheckBox>(IDC_RECIPIENTS_USERS);
    auto* customers = dialog.Controls().Get<QCheckBox>(IDC_RECIPIENTS_CUSTOMERS);
    auto* caption = dialog.Controls().Get<QLabel>(IDC_RECIPIENTS_CAPTION);
    auto* list = dialog.Controls().Get<QListWidget>(IDC_RECIPIENTS_LIST);
    // Each step builds on the boxes as the step before left them. Both start checked with 4 rows:
    // the admin, Ann, Bob and Carla. Without customers 3 remain, without users as well 0, and with
    // customers back only Carla.
    struct Step {
        QCheckBox* click;
        const char* caption;
        size_t rows;
    } steps[] = {
        {nullptr, "Available users and customers", 4},
        {customers, "Available users", 3},
        {users, "Click users and/or customers checkbox", 0},
        {customers, "Available customers", 1},
    };
    for (const Step& step : steps) {
        // The first step has no box to click and checks the state right after OnInitDialog.
        if (step.click)
            step.click->click();
        EXPECT_EQ(caption->text().toStdString(), step.caption);
        EXPECT_EQ(size_t(list->count()), step.rows) << step.caption;
        // The deleted person must stay out whichever boxes are checked.
        for (const std::string& row : Rows(list))
            EXPECT_EQ(row.find("Gone"), std::string::npos);
    }
    // The last step left customers only, so row 0 is Carla.
    list->item(0)->setSelected(true);
    dialog.OnOK();
    EXPECT_EQ(dialog.Result(), (std::vector<uint32_t>{carla->GetId()}));
}

TEST_F(MailDialogsTest, TemplateEditorConvertsLineEndsAndCutsAtCharacters)
{
    CMailTemplateEditDlg dialog("Defect Added", "Subject", "One\rTwo\r", nullptr);
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Edit E-Mail Template - Defect Added");
    auto* body = dialog.Controls().Get<QPlainTextEdit>(IDC_MAIL_TEMPLATE_BODY);
    EXPECT_EQ(body->toPlainText().toStdString(), "One\nTwo\n");
    // Mixed line ends go in, and each must come back as a single \r, with \r\n counted as one line
    // end and not two.
    body->setPlainText(QString::fromUtf8("A\r\nB\nC"));
    QString longSubject;
    // 200 characters of two bytes make 400 bytes of UTF-8. The subject comes back with 254 bytes,
    // which is 127 whole characters; a 255th byte would be the first half of the next one.
    for (int i = 0; i < 200; ++i)
        longSubject += QChar(0xE9);  // two bytes each
    dialog.Controls().Get<QLineEdit>(IDC_MAIL_TEMPLATE_SUBJECT)->setText(longSubject);
    dialog.OnOK();
    EXPECT_EQ(dialog.Body(), "A\rB\rC");
    EXPECT_EQ(dialog.Subject().size(), 254u);
}

TEST_F(MailDialogsTest, TemplatesDialogEditsAndStoresTheProjectsText)
{
    CMailTemplatesDlg dialog(*doc);
    ASSERT_TRUE(dialog.OnInitDialog());
    auto* list = dialog.Controls().Get<QListWidget>(IDC_MAIL_TEMPLATES_LIST);
    ASSERT_EQ(list->count(), 6);
    EXPECT_EQ(list->item(0)->text().toStdString(), "E-Mail Acknowledgement");
    auto* description = dialog.Controls().Get<QLabel>(IDC_MAIL_TEMPLATES_DESCRIPTION);
    // No description is shown until a row becomes current.
    EXPECT_TRUE(description->text().isEmpty());
    list->setCurrentRow(3);
    EXPECT_EQ(description->text().toStdString(), "This message is sent to users when defects are added.");
    EXPECT_EQ(dialog.GetHelpContext(), 279u);
    dialog.show();
    SaveShot(dialog, "templates.png");

    // Queued before EditTemplate, which opens the editor as a modal dialog and returns after OnOK.
    WhenShown<CMailTemplateEditDlg>([](CMailTemplateEditDlg& edit) {
        SaveShot(edit, "template-edit.png");
        EXPECT_EQ(edit.Controls().Get<QLineEdit>(IDC_MAIL_TEMPLATE_SUBJECT)->text().toStdString(), "Defect %DNUM% was added to project");
        edit.Controls().Get<QPlainTextEdit>(IDC_MAIL_TEMPLATE_BODY)->setPlainText("New %DNUM%\nbody");
        edit.OnOK();
    });
    dialog.EditTemplate(3);
    CLongText subject;
    CLongText text;
    // Reads the template back through the document instead of the dialog, so the edit must have
    // been stored. The \n typed in the editor arrives as \r.
    ASSERT_TRUE(LoadMailTemplate(*doc, kTemplateAdded, subject, text));
    EXPECT_EQ(text.GetString(), "New %DNUM%\rbody");
    EXPECT_TRUE(ui.Texts().empty());
}

TEST_F(MailDialogsTest, MailErrorBoxShowsOnlyTheOfferedButtons)
{
    // One row gives the buttons offered, the way the box is left and the answer expected. Button 2
    // and Esc both give kMailStopSending.
    struct Case {
        bool offerDelete, offerTryAgain;
        int press;  // button id, or 0 for Esc
        int answer;
    } cases[] = {
        {true, true, IDC_MAIL_TRY_AGAIN, kMailTryAgain},
        {true, true, 3, kMailDeleteMessage},
        {false, true, 0, kMailStopSending},
        {true, true, 2, kMailStopSending},
        {true, false, 3, kMailDeleteMessage},  // a refusal that cannot change
    };
    for (const Case& c : cases) {
        // The row number is the distance from the start of the array, which works because c is a
        // reference to the element and not a copy.
        SCOPED_TRACE(testing::Message() << "row " << (&c - std::data(cases)));
        CMailErrorDlg box("SMTP send mail failed. Delete message?", c.offerDelete, true, c.offerTryAgain);
        WhenShown<CMailErrorDlg>([&](CMailErrorDlg& shown) {
            SaveShot(shown, "mail-error.png");
            EXPECT_EQ(shown.Controls().Get<QLabel>(IDC_MAIL_ERROR_TEXT)->text().toStdString(),
                      "SMTP send mail failed. Delete message?");
            // Has to be checked while the box is open: isVisible is false for a child of a window
            // that is not shown.
            EXPECT_EQ(shown.Controls().Get<QAbstractButton>(IDC_MAIL_DELETE_MESSAGE)->isVisible(), c.offerDelete);
            EXPECT_EQ(shown.Controls().Get<QAbstractButton>(IDC_MAIL_TRY_AGAIN)->isVisible(), c.offerTryAgain);
            // Enter picks nothing.
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            // sendEvent delivers the key before it returns, so the next check already sees its
            // effect.
            QApplication::sendEvent(&shown, &enter);
            EXPECT_TRUE(shown.isVisible());
            if (c.press) {
                shown.Controls().Get<QAbstractButton>(c.press)->click();
            } else {
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(&shown, &esc);
            }
        });
        // Blocks until the callback above has pressed a button or Esc.
        EXPECT_EQ(box.Run(), c.answer);
    }
}

TEST_F(MailDialogsTest, QtFrontClosesTheBoxOfACancelledRequest)
{
    CQtMailFront front;
    // Closes the box from inside its own modal loop. The call that opened it then returns
    // kMailStopSending, the same answer as Esc.
    QTimer::singleShot(0, [&] {
        ASSERT_NE(qobject_cast<CMailErrorDlg*>(QApplication::activeModalWidget()), nullptr);
        front.CloseOpenBox();
    });
    EXPECT_EQ(front.MailErrorBox("Error occured while initializing MAPI.", false, true, true), kMailStopSending);
    QTimer::singleShot(0, [&] {
        // Warning uses a plain QMessageBox, not the error dialog. The text below holds <b> tags,
        // which Qt would turn into bold type if the box were left to detect the format.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // A server's words are shown as they stand.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        SaveShot(*box, "mail-warning.png");
        front.CloseOpenBox();
    });
    front.Warning("The SMTP server mail.example.org (port 25) cannot take the message now (450 4.2.1 <b>Mailbox</b> "
                  "busy). The message stays queued: Try Again sends it again.");
    // Warning has returned, so its box must be gone and no modal window left behind.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Nothing open: nothing to close.
    front.CloseOpenBox();
}

TEST_F(MailDialogsTest, SendMailCommandQueuesAndSendsThroughTheService)
{
    CFakeTransports transports;
    // Put in place before the service sends, so the calls end up in transports.smtp instead of
    // going to a server.
    CServiceGuard transportsGuard(SetMailTransports, &transports);
    CQtMailDialogs dialogs;
    CMailService service;
    service.SetDialogs(&dialogs);
    MapiQueue().SetActive(true);
    SmtpQueue().SetActive(true);
    // The empty host shows up in the expected calls as "smtp connect :25", with port 25 added.
    prefs->m_mail.m_smtpHost.clear();
    // SendMail opens the dialog as a modal window, so the callback that fills it and presses OK is
    // queued first.
    WhenShown<CSendMailDlg>([](CSendMailDlg& send) {
        send.Controls().Get<QLineEdit>(IDC_SEND_MAIL_SUBJECT)->setText("Release");
        send.Controls().Get<QPlainTextEdit>(IDC_SEND_MAIL_MESSAGE)->setPlainText("Ships\ntoday");
        send.OnOK();
    });
    service.SendMail(*doc, {ann->GetId()}, "", "");
    EXPECT_EQ(transports.smtp.Calls(),
              (std::vector<std::string>{"smtp connect :25", "smtp send Release", "smtp quit"}));
    // A message that was handed over must not stay queued, or it would be sent again.
    EXPECT_EQ(SmtpQueue().GetCount(), 0u);
}

// The Options sheet's Send Mail page over the tests' MAPI provider (which
// offers "Work", "Home" as its default, and "Travel").
TEST_F(MailDialogsTest, SendMailPageOffersTheProvidersProfiles)
{
    // index is -1 when the box holds free text that matches no list entry, and note is the text
    // shown under it, empty when the provider loaded.
    struct Case {
        const char* stored;
        const char* provider;
        int count;
        std::string shown;
        int index;
        std::string note;
    };
    // Names a library that is not there. The string has to outlive the table, which keeps a
    // pointer to its characters.
    const std::string noLibrary = dir.File("none.so");
    const std::vector<Case> cases = {
        {"", ORV_TEST_MAPI_PROVIDER, 3, "Home", 1, ""},
        {"tra", ORV_TEST_MAPI_PROVIDER, 3, "Travel", 2, ""},
        {"Office", ORV_TEST_MAPI_PROVIDER, 3, "Office", -1, ""},  // one the provider does not list
        {"Work", "", 0, "Work", -1, "MAPI is not available: no MAPI provider library is set."},
        {"", noLibrary.c_str(), 0, "", -1,
         "MAPI is not available: the MAPI provider library " + noLibrary + " could not be loaded."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored + std::string(" ") + c.provider);
        COptionValues values;
        values.enableMAPI = 1;
        values.mapiProfile = c.stored;
        values.mapiProvider = c.provider;
        // The sheet writes back into values when Take is called, so values has to outlive it.
        COptionsSheet sheet(values, nullptr);
        auto* profiles = qobject_cast<QComboBox*>(sheet.Control(IDD_OPTIONS_MAIL, IDC_OPT_MAPI_PROFILE));
        ASSERT_NE(profiles, nullptr);
        EXPECT_TRUE(profiles->isEditable());
        EXPECT_TRUE(profiles->isEnabled());
        EXPECT_EQ(profiles->count(), c.count);
        EXPECT_EQ(profiles->currentText().toStdString(), c.shown);
        EXPECT_EQ(profiles->currentIndex(), c.index);
        auto* note = qobject_cast<QLabel*>(sheet.Control(IDD_OPTIONS_MAIL, IDC_OPT_MAPI_NOTE));
        EXPECT_EQ(note->text().toStdString(), c.note);
        // isHidden reports an explicit hide and so works before the sheet is shown, where
        // isVisible would be false either way.
        EXPECT_EQ(note->isHidden(), c.note.empty());
        if (*c.provider == 0) {
            // Only the row with an empty provider comes here. The page is made current first so
            // that the picture shows it.
            sheet.Tabs()->setCurrentWidget(sheet.Page(IDD_OPTIONS_MAIL));
            sheet.show();
            sheet.adjustSize();
            SaveShot(sheet, "options-send-mail-no-provider.png");
            // Switched off, the note goes.
            qobject_cast<QAbstractButton*>(sheet.Control(IDD_OPTIONS_MAIL, IDC_OPT_MAPI_ENABLE))->click();
            EXPECT_TRUE(note->isHidden());
        }
        ASSERT_TRUE(sheet.Take());
        // The shown name is what gets stored: "tra" is saved as "Travel", and an empty profile as
        // "Home" once the provider gives its default. The row whose MAPI box was just switched off
        // still keeps "Work".
        EXPECT_EQ(values.mapiProfile, c.shown);
    }

    // MAPI switched on in the page: the list and the default come then.
    COptionValues values;
    // MAPI is left off this time, so the provider is not asked for its list until the box is
    // clicked.
    values.mapiProvider = ORV_TEST_MAPI_PROVIDER;
    COptionsSheet sheet(values, nullptr);
    auto* profiles = qobject_cast<QComboBox*>(sheet.Control(IDD_OPTIONS_MAIL, IDC_OPT_MAPI_PROFILE));
    EXPECT_FALSE(profiles->isEnabled());
    EXPECT_EQ(profiles->count(), 0);
    qobject_cast<QAbstractButton*>(sheet.Control(IDD_OPTIONS_MAIL, IDC_OPT_MAPI_ENABLE))->click();
    EXPECT_TRUE(profiles->isEnabled());
    EXPECT_EQ(profiles->count(), 3);
    EXPECT_EQ(profiles->currentText().toStdString(), "Home");
    sheet.Tabs()->setCurrentWidget(sheet.Page(IDD_OPTIONS_MAIL));
    sheet.show();
    sheet.adjustSize();
    SaveShot(sheet, "options-send-mail.png");
}

// "host" or "host:port"; a port out of range keeps the sheet open on the
// box, with the reason.
TEST_F(MailDialogsTest, SendMailPageRefusesAnSmtpHostItCannotUse)
{
    struct Case {
        const char* host;
        bool taken;
    };
    // Ports run from 1 to 65535, so 0 and 65536 are the first values beyond either end. The
    // brackets in "[::1]:2525" keep the colons of the address apart from the one before the port.
    // An empty host is accepted, but a port without a host is not.
    const Case cases[] = {
        {"mail.example.org", true}, {"mail.example.org:587", true}, {"[::1]:2525", true}, {"", true},
        {"mail.example.org:0", false}, {"mail.example.org:65536", false}, {"mail.example.org:smtp", false},
        {"mail.example.org:", false}, {":25", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        ui.Clear();
        COptionValues values;
        // Differs from every host in the table, so a refused entry that was written anyway would
        // show.
        values.smtpHost = "old.example.org";
        COptionsSheet sheet(values, nullptr);
        auto* host = qobject_cast<QLineEdit*>(sheet.Control(IDD_OPTIONS_MAIL, IDC_OPT_SMTP_HOST));
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->placeholderText().toStdString(), "host or host:port");
        EXPECT_NE(host->toolTip().indexOf("Without a port, port 25 is used."), -1);
        // The caption and the box must carry the same hint.
        EXPECT_EQ(host->toolTip(), sheet.Control(IDD_OPTIONS_MAIL, IDC_OPT_SMTP_HOST_CAPTION)->toolTip());
        host->setText(c.host);
        EXPECT_EQ(sheet.Take(), c.taken);
        if (c.taken) {
            EXPECT_TRUE(ui.Texts().empty());
            EXPECT_EQ(values.smtpHost, c.host);
            continue;
        }
        EXPECT_EQ(ui.Texts(), (std::vector<std::string>{
                                  "The SMTP host \"" + std::string(c.host) +
                                  "\" cannot be used. Enter a host name, or a host name, a colon and a port from 1 "
                                  "to 65535 (for example mail.example.com:587)."}));
        EXPECT_EQ(values.smtpHost, "old.example.org");
        EXPECT_EQ(sheet.Tabs()->currentWidget(), sheet.Page(IDD_OPTIONS_MAIL));
        // The refused text is selected whole, so typing replaces it.
        EXPECT_EQ(host->selectedText(), host->text());
    }
}

}  // namespace
