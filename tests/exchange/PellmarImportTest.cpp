#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/ProjectInfo.h"
#include "app/ProjectSettings.h"
#include "exchange/PellmarImport.h"
#include "mail/MailService.h"
#include "model/Attachment.h"
#include "model/DefectTable.h"
#include "model/FieldValue.h"
#include "model/ReportedBy.h"
#include "model/SystemConfig.h"
#include "model/UserSettings.h"
#include "platform/FileSystem.h"
#include "store/DBEngine.h"
#include "tests/exchange/PellmarBuilder.h"
#include "tests/mail/MailTestSupport.h"

namespace {

class PellmarImportTest : public MailDocTest {
protected:
    void SetUp() override
    {
        MailDocTest::SetUp();
        SetMailService(&mail);
        prefs->m_ackPellmarSubmitter = 1;
        prefs->m_assignPellmarImportSeqNum = 1;
    }
    void TearDown() override
    {
        SetMailService(nullptr);
        MailDocTest::TearDown();
    }
    std::string Report(const CPlm& plm, const std::string& name = "r.plm")
    {
        const std::string path = dir.File(name);
        plm.Write(path);
        return path;
    }
    CDefect* LastDefect() const
    {
        CDefectTable* t = doc->GetDefectTable();
        return t->GetCount() ? static_cast<CDefect*>(t->RecordAt(t->GetCount())) : nullptr;
    }
    CUser* Person(uint32_t id) { return static_cast<CUser*>(doc->FindRecord(kKindUser, id)); }
    std::string ValueName(uint32_t kind, uint32_t id)
    {
        std::string name;
        if (id)
            doc->GetRecordName(kind, id, name);
        return name;
    }
    // "address: subject" of each message of the SMTP queue.
    std::vector<std::string> Smtp()
    {
        std::vector<std::string> out;
        while (auto message = SmtpQueue().TakeFirst())
            for (const CMailRecipient& r : message->Recipients())
                out.push_back(r.GetAddress() + ": " + message->GetSubject());
        return out;
    }
    void UseAttachmentFolder()
    {
        doc->SetAttachmentsInProjectFile(false);
        doc->SetAttachmentFolderName("att");
        ::mkdir(dir.File("att").c_str(), 0700);
    }

    uint32_t AttachmentRecords()
    {
        uint32_t count = 0;
        EXPECT_EQ(doc->GetEngine()->GetRecordCount(kKindAttachment, count), 0u);
        return count;
    }

    CMailService mail;
};

TEST_F(PellmarImportTest, AKnownReporterInAnotherCaseIsReusedAndItsComputerStored)
{
    CUser* ann = AddPerson("Ann", "ann@example.org");
    const uint32_t persons = doc->GetUserTable()->GetCount();
    const uint32_t types = doc->GetListFieldTable(kKindType)->GetCount();
    CPlm::Report r;
    r.type = "Regression";  // not in the project
    r.severity = "";
    r.reproducible = "always";
    r.date = "";
    UseAttachmentFolder();
    ASSERT_EQ(doc->WriteCounter(kKindMisc, kCounterAttachmentFile, 4), 0u);
    ASSERT_TRUE(ImportPellmarFile(*doc, Report(FullReport("ANN", "tester", "other@example.org", r))));

    EXPECT_EQ(doc->GetUserTable()->GetCount(), persons);
    std::string model;
    ann->GetComputerConfig().GetModel(model);
    EXPECT_EQ(model, "Model-ANN");
    std::string email;
    ann->GetEmailAddress(email);
    EXPECT_EQ(email, "ann@example.org") << "no other field of a known reporter changes";

    CDefect* defect = LastDefect();
    ASSERT_NE(defect, nullptr);
    EXPECT_EQ(defect->GetSummary(), "It crashes");
    EXPECT_EQ(defect->GetFoundById(), ann->GetId());
    EXPECT_EQ(defect->GetReference(), "1");
    EXPECT_EQ(defect->GetSeverityId(), 0u);
    EXPECT_EQ(ValueName(kKindType, defect->GetTypeId()), "Regression");
    CFieldValueTable* typeList = doc->GetListFieldTable(kKindType);
    ASSERT_EQ(typeList->GetCount(), types + 1);
    EXPECT_EQ(typeList->RecordAt(types + 1)->GetId(), defect->GetTypeId()) << "appended at the end";
    EXPECT_EQ(ValueName(kKindProduct, defect->GetProductId()), "Editor");
    EXPECT_EQ(ValueName(kKindComponent, defect->GetComponentId()), "Core");
    CReportedBy* entry = defect->GetReportedBy(1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(ValueName(kKindReproducible, entry->GetReproducedId()), "Always") << "found in another case";
    EXPECT_EQ(entry->GetContact(), "other@example.org");
    EXPECT_EQ(entry->GetVersion(), "2.1");
    EXPECT_EQ(entry->GetComments().GetString(), "Open it.\rIt dies.");
    EXPECT_EQ(entry->GetSteps().GetString(), "1. open");
    ASSERT_EQ(entry->GetAttachmentCount(), 1u);
    CAttachment* attachment = entry->GetAttachment(1);
    EXPECT_TRUE(attachment->IsInFolder());
    EXPECT_EQ(attachment->GetStoredFileName(), "00000005.dat");
    EXPECT_EQ(attachment->GetFileName(), "log.txt");
    EXPECT_EQ(ReadBytes(dir.File("att/00000005.dat")), std::vector<uint8_t>({'l', 'o', 'g', ' ', 'd', 'a', 't', 'a'}));

    // The refreshed computer is in the project file too.
    std::vector<uint8_t> image;
    ASSERT_EQ(doc->GetEngine()->ReadRecord(kKindUser, ann->GetId(), image), 0u);
    std::unique_ptr<CDBRecord> stored(doc->GetUserTable()->CreateRecordFromData(image.data(), uint32_t(image.size())));
    ASSERT_NE(stored, nullptr);
    static_cast<CUser*>(stored.get())->GetComputerConfig().GetModel(model);
    EXPECT_EQ(model, "Model-ANN");
}

TEST_F(PellmarImportTest, ReportsWithoutNamesMakeOneUnknownCustomerEach)
{
    const uint32_t persons = doc->GetUserTable()->GetCount();
    ASSERT_TRUE(ImportPellmarFile(*doc, Report(FullReport("", "", "a@example.org"), "a.plm")));
    ASSERT_TRUE(ImportPellmarFile(*doc, Report(FullReport("", "", "b@example.org"), "b.plm")));
    ASSERT_EQ(doc->GetUserTable()->GetCount(), persons + 2);
    for (uint32_t i = persons + 1; i <= persons + 2; ++i) {
        auto* person = static_cast<CUser*>(doc->GetUserTable()->RecordAt(i));
        std::string first, company;
        person->GetFirstName(first);
        person->GetCompany(company);
        EXPECT_EQ(first, "Unknown");
        EXPECT_EQ(company, "Acme");
        EXPECT_TRUE(person->IsCustomer());
        EXPECT_EQ(person->GetPhoneType(1), 3u);
    }
}

TEST_F(PellmarImportTest, AttachmentInTheProjectFile)
{
    doc->SetAttachmentsInProjectFile(true);
    ASSERT_TRUE(ImportPellmarFile(*doc, Report(FullReport("Bo", "Lund", "bo@example.org"))));
    CAttachment* attachment = LastDefect()->GetReportedBy(1)->GetAttachment(1);
    ASSERT_TRUE(attachment->IsInProjectFile());
    std::vector<uint8_t> data;
    ASSERT_EQ(doc->GetEngine()->ReadRecord(kKindAttachment, attachment->GetStorageRef(), data), 0u);
    EXPECT_EQ(std::string(data.begin(), data.end()), "log data");
}

TEST_F(PellmarImportTest, AssignmentAcknowledgementAndNotificationsAreQueued)
{
    CUser* dev = AddPerson("Dev", "dev@example.org", kNotifyAssignedToMe);
    AddPerson("Lead", "lead@example.org", kNotifyNewDefects);
    doc->GetProjectInfo()->m_newDefectRule = 2;
    doc->GetProjectInfo()->m_newDefectAssignee = dev->GetId();
    ASSERT_TRUE(ImportPellmarFile(*doc, Report(FullReport("Cy", "Moor", "cy@example.org"))));
    CDefect* defect = LastDefect();
    EXPECT_EQ(defect->GetAssignedToId(), dev->GetId());
    EXPECT_TRUE(defect->IsNew());
    const std::string number = std::to_string(defect->GetNumber());
    EXPECT_EQ(Smtp(), (std::vector<std::string>{
                          "dev@example.org: Defect " + number + " has been assigned to you",
                          "cy@example.org: Re: It crashes",
                          "lead@example.org: Defect " + number + " was added to project",
                      }));

    // No acknowledgement without the preference or to a reporter of another mail type.
    prefs->m_ackPellmarSubmitter = 0;
    doc->GetProjectInfo()->m_newDefectRule = 0;
    ASSERT_TRUE(ImportPellmarFile(*doc, Report(FullReport("Cy", "Moor", "cy@example.org"))));
    EXPECT_EQ(Smtp().size(), 1u);
}

TEST_F(PellmarImportTest, AFailedDefectStoreLeavesNoAttachmentOrNewPerson)
{
    for (bool inProject : {false, true}) {
        SCOPED_TRACE(inProject);
        if (inProject)
            doc->SetAttachmentsInProjectFile(true);
        else
            UseAttachmentFolder();
        const uint32_t persons = doc->GetUserTable()->GetCount();
        const uint32_t attachments = AttachmentRecords();
        const uint32_t types = doc->GetListFieldTable(kKindType)->GetCount();
        CDBEngine other;
        ASSERT_EQ(other.Create(dir.File(inProject ? "b.ovr" : "a.ovr"), 0), 0u);
        ASSERT_EQ(other.AddTable(kKindMisc), 0u);
        CDBEngine* engine = doc->GetDefectTable()->GetEngine();
        doc->GetDefectTable()->SetEngine(&other);
        CPlm::Report r;
        r.type = inProject ? "New B" : "New A";
        EXPECT_FALSE(ImportPellmarFile(*doc, Report(FullReport("Dee", "Fenn", "dee@example.org", r))));
        doc->GetDefectTable()->SetEngine(engine);
        EXPECT_EQ(doc->GetUserTable()->GetCount(), persons);
        EXPECT_EQ(doc->GetDefectTable()->GetCount(), 0u);
        EXPECT_EQ(AttachmentRecords(), attachments);
        EXPECT_FALSE(FileSystem().Exists(dir.File("att/00000001.dat")));
        EXPECT_EQ(doc->GetListFieldTable(kKindType)->GetCount(), types + 1) << "list values stay";
        EXPECT_TRUE(Smtp().empty());
    }
}

TEST_F(PellmarImportTest, AnUnreadableReportIsReported)
{
    ui.Answer(IDNO);
    EXPECT_FALSE(ImportPellmarFile(*doc, Report(CPlm().Binf({}))));
    EXPECT_FALSE(ImportPellmarFile(*doc, dir.File("missing.plm")));
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{"Pellmar file " + dir.File("r.plm") +
                                                        " is corrupt. Import it it anyway?",
                                                    "Could not load bug report.", "Could not load bug report."}));
    EXPECT_EQ(doc->GetDefectTable()->GetCount(), 0u);
}

}  // namespace
