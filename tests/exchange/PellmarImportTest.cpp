/*
 * Builds bug report files with a small builder, writes them to a temporary folder, imports them
 * into an open project and compares what the project, the SMTP queue and the recorded messages
 * then hold. The checks follow one report through the import: reporter, list values, computer
 * description, attachments, defect, then mail and warnings. Failing cases count persons, defects
 * or attachment records before and after, so that a half-done import shows. The cases about lost
 * rights open one project in two documents at once and then reopen it, since what counts there is
 * the file and not a document's memory.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/DocCommands.h"
#include "app/ProjectInfo.h"
#include "app/ProjectSettings.h"
#include "exchange/PellmarImport.h"
#include "mail/MailImport.h"
#include "mail/MailService.h"
#include "foundation/Strings.h"
#include "model/Attachment.h"
#include "model/DefectTable.h"
#include "model/FieldValue.h"
#include "model/ReportedBy.h"
#include "model/SystemConfig.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserSettings.h"
#include "platform/FileSystem.h"
#include "store/DBEngine.h"
#include "tests/exchange/WrittenDates.h"
#include "tests/exchange/PellmarBuilder.h"
#include "tests/exchange/SharedMember.h"
#include "tests/mail/MailTestSupport.h"
#include "tests/support/ServiceGuard.h"

namespace {

class PellmarImportTest : public MailDocTest {
protected:
    // The two preferences are set after the base set-up, so a test starts with acknowledgements
    // and sequence numbers on, whatever the base leaves there. The first test's reference "1"
    // depends on the second of them. A test that wants no acknowledgement switches the preference
    // off itself.
    void SetUp() override
    {
        MailDocTest::SetUp();
        guards.Install(SetMailService, &mail);
        prefs->m_ackPellmarSubmitter = 1;
        prefs->m_assignPellmarImportSeqNum = 1;
    }
    void TearDown() override
    {
        MailDocTest::TearDown();
    }
    // The returned path goes to the import and also into the expected texts, because the warnings
    // quote the report's full path. A second report under the same name takes the place of the
    // first, so loops number their files.
    std::string Report(const CPlm& plm, const std::string& name = "r.plm")
    {
        const std::string path = dir.File(name);
        plm.Write(path);
        return path;
    }
    // Records are counted from 1, so the count itself is the position of the newest defect. An
    // empty table gives null; tests that dereference the result at once rely on the import having
    // succeeded just before.
    CDefect* LastDefect() const
    {
        CDefectTable* t = doc->GetDefectTable();
        return t->GetCount() ? static_cast<CDefect*>(t->RecordAt(t->GetCount())) : nullptr;
    }
    CUser* Person(uint32_t id) { return static_cast<CUser*>(doc->FindRecord(kKindUser, id)); }
    // Id 0 stands for a field without a value and gives an empty name without a lookup, so a check
    // against a real name then fails with a readable difference.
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
        // Taking the messages empties the queue, so a second call in the same test reports what
        // was queued since the first. A message to two recipients gives two entries, in the order
        // of its recipients.
        while (auto message = SmtpQueue().TakeFirst())
            for (const CMailRecipient& r : message->Recipients())
                out.push_back(r.GetAddress() + ": " + message->GetSubject());
        return out;
    }
    // The document is given the bare name "att" and the folder is made in the test's directory,
    // where the checks look for it. It has to exist beforehand: an import into a folder that is
    // not there stores nothing, as the long description test shows.
    void UseAttachmentFolder()
    {
        doc->SetAttachmentsInProjectFile(false);
        doc->SetAttachmentFolderName("att");
        ::mkdir(dir.File("att").c_str(), 0700);
    }

    // Asks the storage engine for the count, so a record left in the project file is noticed even
    // if no defect refers to it any more.
    uint32_t AttachmentRecords()
    {
        uint32_t count = 0;
        EXPECT_EQ(doc->GetEngine()->GetRecordCount(kKindAttachment, count), 0u);
        return count;
    }

    // bob's document open on a new shared project, then right taken from
    // his group by the administrator's: what the import's write must see.
    void TakeAwayWhileOpen(const std::string& project, uint32_t right, CDBDoc& admin, CDBDoc& member)
    {
        CUserGroup* testers = nullptr;
        CUser* bob = nullptr;
        // A fatal failure inside a helper ends just that helper. It is therefore wrapped here, and
        // the callers wrap this function the same way; otherwise a test would go on with a null
        // group.
        ASSERT_NO_FATAL_FAILURE(OpenAsMember(admin, member, project, right, testers, bob));
        // The administrator's document is the current one while the group is changed, and the
        // member's becomes current afterwards, so the import that follows runs as bob.
        CDBDocBase::SetCurrent(&admin);
        testers->SetDisabledCommands({right});
        ASSERT_EQ(admin.GetUserGroupTable()->UpdateRecord(testers), dbOK);
        CDBDocBase::SetCurrent(&member);
        // Drops whatever opening the two documents said, because callers compare the complete list
        // of texts afterwards.
        ui.Clear();
    }
    // Both closed, and the project opened afresh as the administrator.
    static void CloseAndOpenFresh(const std::string& project, CDBDoc& admin, CDBDoc& member, CDBDoc& fresh)
    {
        // The member is still the current document here and closes first; the administrator's is
        // made current before its own turn. With both closed, the fresh document can take its
        // records from nothing but the file.
        ASSERT_TRUE(member.CloseProject());
        CDBDocBase::SetCurrent(&admin);
        ASSERT_TRUE(admin.CloseProject());
        ASSERT_TRUE(fresh.OpenProject(project, "admin", ""));
    }

    CMailService mail;
    CServiceGuards guards;  // last: ends before the doubles
};

// The reporter is matched by name without regard to case: "ANN tester" finds the stored Ann Tester
// although the report carries another mail address. That address ends up as the contact of this
// one report, while the person keeps the old one.
TEST_F(PellmarImportTest, AKnownReporterInAnotherCaseIsReusedAndItsComputerStored)
{
    CUser* ann = AddPerson("Ann", "ann@example.org");
    const uint32_t persons = doc->GetUserTable()->GetCount();
    const uint32_t types = doc->GetListFieldTable(kKindType)->GetCount();
    CPlm::Report r;
    r.type = "Regression";  // not in the project
    // An empty value in the report means no value: the severity id stays 0 and no nameless entry
    // is looked for or added.
    r.severity = "";
    r.reproducible = "always";
    r.date = "";
    UseAttachmentFolder();
    // The counter holds the last number used. With 4 stored, the next attachment takes 5 and its
    // file becomes 00000005.dat.
    ASSERT_EQ(doc->WriteCounter(kKindMisc, kCounterAttachmentFile, 4), 0u);
    ASSERT_TRUE(ImportPellmarFile(*doc, Report(FullReport("ANN", "tester", "other@example.org", r))));

    EXPECT_EQ(doc->GetUserTable()->GetCount(), persons);
    std::string model;
    ann->GetComputerConfig().GetModel(model);
    // The builder puts the first name into the model, so "Model-ANN" can have come from this
    // report alone. It proves that a known reporter's computer description is replaced while the
    // other fields stay.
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
    // One more value than before shows that "Regression" alone was new to this list; the following
    // check finds it at position types + 1, behind the values that were there.
    ASSERT_EQ(typeList->GetCount(), types + 1);
    EXPECT_EQ(typeList->RecordAt(types + 1)->GetId(), defect->GetTypeId()) << "appended at the end";
    EXPECT_EQ(ValueName(kKindProduct, defect->GetProductId()), "Editor");
    EXPECT_EQ(ValueName(kKindComponent, defect->GetComponentId()), "Core");
    CReportedBy* entry = defect->GetReportedBy(1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(ValueName(kKindReproducible, entry->GetReproducedId()), "Always") << "found in another case";
    EXPECT_EQ(entry->GetContact(), "other@example.org");
    EXPECT_EQ(entry->GetVersion(), "2.1");
    // Text fields keep a bare carriage return between lines, in contrast to the CRLF of a
    // description stored as an attachment.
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
    // Reads the raw record and builds a separate person from it. The object in memory would show
    // the new model even if the import had forgotten to write it.
    ASSERT_EQ(doc->GetEngine()->ReadRecord(kKindUser, ann->GetId(), image), 0u);
    std::unique_ptr<CDBRecord> stored(doc->GetUserTable()->CreateRecordFromData(image.data(), uint32_t(image.size())));
    ASSERT_NE(stored, nullptr);
    static_cast<CUser*>(stored.get())->GetComputerConfig().GetModel(model);
    EXPECT_EQ(model, "Model-ANN");
}

// Both reports lead to a person called Unknown, yet the second must not be matched to the first as
// a known reporter: the name stands for a missing one, and a@ and b@ are different senders.
TEST_F(PellmarImportTest, ReportsWithoutNamesMakeOneUnknownCustomerEach)
{
    const uint32_t persons = doc->GetUserTable()->GetCount();
    ASSERT_TRUE(ImportPellmarFile(*doc, Report(FullReport("", "", "a@example.org"), "a.plm")));
    ASSERT_TRUE(ImportPellmarFile(*doc, Report(FullReport("", "", "b@example.org"), "b.plm")));
    ASSERT_EQ(doc->GetUserTable()->GetCount(), persons + 2);
    // New persons are appended, so with a count of persons before the imports the two of interest
    // sit at persons + 1 and persons + 2.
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
    // For an attachment kept in the project, the storage reference is the id of a record of the
    // attachment kind, and that record holds the file's bytes unchanged.
    ASSERT_EQ(doc->GetEngine()->ReadRecord(kKindAttachment, attachment->GetStorageRef(), data), 0u);
    EXPECT_EQ(std::string(data.begin(), data.end()), "log data");
}

TEST_F(PellmarImportTest, AssignmentAcknowledgementAndNotificationsAreQueued)
{
    // Dev asks to hear about own assignments and Lead about new defects, so one import yields
    // three mails with different reasons: assignment, acknowledgement to the reporter, and
    // notification.
    CUser* dev = AddPerson("Dev", "dev@example.org", kNotifyAssignedToMe);
    AddPerson("Lead", "lead@example.org", kNotifyNewDefects);
    doc->GetProjectInfo()->m_newDefectRule = 2;
    doc->GetProjectInfo()->m_newDefectAssignee = dev->GetId();
    ASSERT_TRUE(ImportPellmarFile(*doc, Report(FullReport("Cy", "Moor", "cy@example.org"))));
    CDefect* defect = LastDefect();
    EXPECT_EQ(defect->GetAssignedToId(), dev->GetId());
    EXPECT_TRUE(defect->IsNew());
    const std::string number = std::to_string(defect->GetNumber());
    // The vectors are compared whole, so the order of queuing is part of the check, and so is the
    // absence of a second mail to anyone.
    EXPECT_EQ(Smtp(), (std::vector<std::string>{
                          "dev@example.org: Defect " + number + " has been assigned to you",
                          "cy@example.org: Re: It crashes",
                          "lead@example.org: Defect " + number + " was added to project",
                      }));

    // No acknowledgement without the preference or to a reporter of another mail type.
    prefs->m_ackPellmarSubmitter = 0;
    doc->GetProjectInfo()->m_newDefectRule = 0;
    ASSERT_TRUE(ImportPellmarFile(*doc, Report(FullReport("Cy", "Moor", "cy@example.org"))));
    // The first call emptied the queue, so this counts the second import alone. Without an
    // assignment rule and without acknowledgement, one notification is left of the three mails.
    EXPECT_EQ(Smtp().size(), 1u);
}

// Attachment and reporter are made before the defect that refers to them, so a defect that cannot
// be stored must take them back again. Both places for attachments are tried because they are
// undone differently: a file is deleted, a record removed.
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
        // This engine has a single table, and not the one for defects. Pointing the defect table
        // at it makes the defect's write fail, while persons, list values and attachments still go
        // to the real project.
        CDBEngine other;
        ASSERT_EQ(other.Create(dir.File(inProject ? "b.ovr" : "a.ovr"), 0), 0u);
        ASSERT_EQ(other.AddTable(kKindMisc), 0u);
        CDBEngine* engine = doc->GetDefectTable()->GetEngine();
        doc->GetDefectTable()->SetEngine(&other);
        CPlm::Report r;
        // Added list values survive a failed import. With the same name in both rounds the second
        // would find it in the list, and the expected types + 1 would not come about.
        r.type = inProject ? "New B" : "New A";
        EXPECT_FALSE(ImportPellmarFile(*doc, Report(FullReport("Dee", "Fenn", "dee@example.org", r))));
        // The real engine goes back before the checks, and before the local one is destroyed at
        // the end of the round.
        doc->GetDefectTable()->SetEngine(engine);
        EXPECT_EQ(doc->GetUserTable()->GetCount(), persons);
        EXPECT_EQ(doc->GetDefectTable()->GetCount(), 0u);
        EXPECT_EQ(AttachmentRecords(), attachments);
        EXPECT_FALSE(FileSystem().Exists(dir.File("att/00000001.dat")));
        EXPECT_EQ(doc->GetListFieldTable(kKindType)->GetCount(), types + 1) << "list values stay";
        EXPECT_TRUE(Smtp().empty());
    }
}

// A description that passes the comments field once converted (each
// Windows-1252 letter takes two bytes) is kept whole as an attachment;
// where that cannot be stored, the report is not taken.
TEST_F(PellmarImportTest, ALongDescriptionIsKeptWholeOrTheReportIsNotTaken)
{
    CPlm::Report r;
    r.description.clear();
    // Lines carry the length reached so far, which makes them distinct: the first ends in "0" and
    // takes 18 bytes, so the second ends in "18". After conversion the first takes 20 bytes, since
    // its two accented letters take two each.
    while (r.description.size() < 30000)
        r.description += "Caf\xE9 cr\xE8me line " + std::to_string(r.description.size()) + "\r";
    std::string converted;
    // Converts by hand and not with the program's own routine, so a mistake in the import's
    // conversion cannot hide in the expected text as well.
    for (char c : r.description)
        converted += c == '\xE9' ? "\xC3\xA9" : c == '\xE8' ? "\xC3\xA8" : std::string(1, c);
    // Guards the test itself: if the limit were raised above this length, nothing would be cut and
    // the checks below would mean nothing.
    ASSERT_GT(converted.size(), size_t(CLongText::kMaxLength));

    doc->SetAttachmentsInProjectFile(true);
    ASSERT_TRUE(ImportPellmarFile(*doc, Report(FullReport("Bo", "Lund", "bo@example.org", r))));
    const CReportedBy* entry = LastDefect()->GetReportedBy(1);
    const std::string comments = entry->GetComments().GetString();
    const std::string note = "\r\r[The whole text is in the attachment Description.txt.]";
    ASSERT_GT(comments.size(), note.size());
    EXPECT_LE(comments.size(), size_t(CLongText::kMaxLength));
    EXPECT_EQ(comments.substr(comments.size() - note.size()), note);
    // What stands before the note has to be an exact beginning of the converted text. Ending in a
    // carriage return, it also shows that the cut split neither a line nor a two-byte letter.
    const std::string head = comments.substr(0, comments.size() - note.size());
    EXPECT_EQ(converted.compare(0, head.size(), head), 0);
    EXPECT_EQ(head.back(), '\r') << "cut after a whole line";
    ASSERT_EQ(entry->GetAttachmentCount(), 2u);  // the report's own file, then the description
    const CAttachment* whole = entry->GetAttachment(2);
    EXPECT_EQ(whole->GetFileName(), "Description.txt");
    std::vector<uint8_t> data;
    ASSERT_EQ(doc->GetEngine()->ReadRecord(kKindAttachment, whole->GetStorageRef(), data), 0u);
    // The attachment is meant to be opened as a text file, so its line ends are CRLF and the
    // expected text is brought to that form first.
    std::string crlf = converted;
    ConvertCRToCRLF(crlf);
    EXPECT_EQ(std::string(data.begin(), data.end()), crlf);

    // An attachments folder that is not there.
    doc->SetAttachmentsInProjectFile(false);
    doc->SetAttachmentFolderName("missing");
    const uint32_t persons = doc->GetUserTable()->GetCount();
    const uint32_t defects = doc->GetDefectTable()->GetCount();
    // Uses a reporter not seen before. Had the import made the person before giving up, the count
    // of persons would be one higher.
    const std::string path = Report(FullReport("Cid", "Moor", "cid@example.org", r), "long.plm");
    EXPECT_FALSE(ImportPellmarFile(*doc, path));
    EXPECT_EQ(doc->GetDefectTable()->GetCount(), defects);
    EXPECT_EQ(doc->GetUserTable()->GetCount(), persons);
    ASSERT_FALSE(ui.Texts().empty());
    // Searching backwards from position 0 can match at the start alone, so this is a test for how
    // the message begins; its remaining words are left open.
    EXPECT_EQ(ui.Texts().back().rfind("The bug report " + path + " was not imported: its description is longer", 0),
              0u)
        << ui.Texts().back();
}

// A report asks the permissions its additions ask in their own windows:
// what the user may not add or change is left out of the defect, and told.
TEST_F(PellmarImportTest, WhatTheUserMayNotAddIsLeftOutAndTold)
{
    struct Case {
        const char* name;
        uint32_t denied;
        const char* reporter;  // first name; Ann is a known customer
        const char* type;      // the report's type; the first case adds every other value
        const char* leftOut;   // the warning's one line, or none
    };
    // The order matters. The first case puts "Regression" and the other values into the lists, so
    // each later case has one thing to refuse: Cy is new but the type is known, Ann is known but
    // "Slowness" is new, and in the last nothing but the computer differs.
    const Case cases[] = {
        {"everything allowed", 0, "Bo", "Regression", nullptr},
        {"Add Customers denied", 56, "Cy", "Regression",
         "the new customer \"Cy Lund\" (you do not have permission to use \"Add Customers\")."},
        {"Set Up Project Fields denied", 29, "Ann", "Slowness",
         "the new Type \"Slowness\" (you do not have permission to use \"Set Up Project Fields\")."},
        {"Edit Customers denied", 58, "Ann", "Regression",
         "the computer description of \"Tester, Ann\" (you do not have permission to use \"Edit Customers\")."},
    };
    // The first case expects no text at all, so no acknowledgement is sent that could bring a
    // message of its own.
    prefs->m_ackPellmarSubmitter = 0;
    CUser* ann = AddPerson("Ann", "ann@example.org", 0, 1, true);
    CUserGroup* admins = admin->GetUserGroup();
    ASSERT_NE(admins, nullptr);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the whole list, which also gives back what the previous case denied; the
        // refresh after it makes the open document take up the change.
        admins->SetDisabledCommands(c.denied ? std::vector<uint32_t>{c.denied} : std::vector<uint32_t>{});
        doc->RefreshPermissions();
        // An earlier case with Ann has already stored "Model-Ann". Without this reset the last
        // case could not tell a refused change from one that was made.
        ann->GetComputerConfig().SetModel("old model");
        const uint32_t persons = doc->GetUserTable()->GetCount();
        const uint32_t types = doc->GetListFieldTable(kKindType)->GetCount();
        CPlm::Report r;
        r.type = c.type;
        // Has to be asked before the import, which may add the very type in question.
        const bool newType = doc->GetRecordIdByName(kKindType, c.type) == 0;
        const bool known = std::string(c.reporter) == "Ann";
        ui.Clear();
        const std::string path =
            Report(FullReport(c.reporter, known ? "Tester" : "Lund", known ? "ann@example.org" : "new@example.org", r),
                   "r" + std::to_string(++n) + ".plm");
        ASSERT_TRUE(ImportPellmarFile(*doc, path));
        CDefect* defect = LastDefect();
        const bool made = !known && c.denied != 56;
        EXPECT_EQ(doc->GetUserTable()->GetCount(), persons + (made ? 1 : 0));
        // A customer who may not be added leaves the defect without a finder; the defect itself is
        // still stored. Here that is Cy's case: not known and not made, so the id is 0.
        EXPECT_EQ(defect->GetFoundById() != 0, known || made);
        // Traced through the cases: the first adds "Regression", the second and fourth find it,
        // and the third brings a new type but may not add it. The list grows once in all.
        EXPECT_EQ(doc->GetListFieldTable(kKindType)->GetCount(), types + (newType && c.denied != 29 ? 1 : 0));
        EXPECT_EQ(defect->GetTypeId() != 0, c.denied != 29);
        std::string model;
        ann->GetComputerConfig().GetModel(model);
        EXPECT_EQ(model, known && c.denied != 58 ? "Model-Ann" : "old model");
        if (c.leftOut)
            EXPECT_TRUE(ui.Saw("The bug report " + path + " was imported without what you may not add or change:\n" +
                               c.leftOut))
                << (ui.Texts().empty() ? "" : ui.Texts().back());
        else
            EXPECT_TRUE(ui.Texts().empty()) << ui.Texts().front();
        // The sender's address is kept as the contact even when no customer was made, so the
        // report can still be answered.
        EXPECT_EQ(defect->GetReportedBy(1)->GetContact(), known ? "ann@example.org" : "new@example.org");
    }
}

// A report's date is read in the forms the tools write (a month named, a
// time of day after it); one the project cannot hold, or one that cannot
// be read, leaves Date Found unset, each told as what it is.
TEST_F(PellmarImportTest, ADateTheProjectCannotHoldIsLeftUnsetAndTold)
{
    const uint32_t day = DateToSeconds(2026, 12, 19, 0, 0, 0);
    const std::string cannotHold = "\" names no day the project can hold. " + LastDateNote();
    const std::string unread = "\" could not be read as a date.";
    // 2040-02-06 and the day after lie on either side of the last day a project can hold. Four
    // writings of December 19, 2026 give the same midnight, so a time of 10:30 is dropped.
    // February 30 is no day at all and counts as unreadable, not as out of range. An empty date is
    // simply absent and brings no warning.
    const struct {
        const char* date;
        uint32_t stored;
        std::string told;  // after the text
    } cases[] = {
        {"2040-02-06", DateToSeconds(2040, 2, 6, 0, 0, 0)},
        {"December 19, 2026", day},
        {"19 Dec 2026", day},
        {"12/19/26 10:30 AM", day},
        {"Dec. 19 2026 10:30", day},
        {"2040-02-07", kDateNotSet, cannotHold},
        {"1904-01-01", kDateNotSet, cannotHold},
        {"February 7, 2040", kDateNotSet, cannotHold},
        {"19 Foo 2026", kDateNotSet, unread},
        {"February 30, 2026", kDateNotSet, unread},
        {"soon", kDateNotSet, unread},
        {"", kDateNotSet},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        CPlm::Report r;
        r.date = c.date;
        ui.Clear();
        const std::string path =
            Report(FullReport("Ann", "Tester", "ann@example.org", r), "d" + std::to_string(++n) + ".plm");
        ASSERT_TRUE(ImportPellmarFile(*doc, path));
        EXPECT_EQ(LastDefect()->GetReportedBy(1)->GetDateFound(), c.stored);
        // The first import's notification warns once that the admin has no
        // mail address; that is not what this table is about.
        std::vector<std::string> texts = ui.Texts();
        std::erase_if(texts, [](const std::string& t) {
            return t.starts_with("Your mail goes out without a return address");
        });
        // The remaining list is compared as a whole, so a refused date brings exactly one text,
        // and a date that was taken or absent brings none.
        if (c.told.empty())
            EXPECT_TRUE(texts.empty()) << texts.front();
        else
            EXPECT_EQ(texts, std::vector<std::string>{"The bug report " + path +
                                                           " was imported with the Date Found unset: \"" + c.date +
                                                           c.told});
    }
}

// The dates other programs write are read as their days in every locale:
// a dotted date day first, never as another day.
TEST_F(PellmarImportTest, DatesAsOtherProgramsWriteThemAreReadInEveryLocale)
{
    int n = 0;
    for (const auto& [name, locale] : TwoLocales()) {
        // The locale holds for one pass of the outer loop; the scope object ends with the pass.
        CQtLocaleScope scope(locale);
        for (const WrittenDate& written : WrittenDates()) {
            SCOPED_TRACE(name + ": " + written.text);
            CPlm::Report r;
            r.date = written.text;
            ui.Clear();
            const std::string path =
                Report(FullReport("Ann", "Tester", "ann@example.org", r), "w" + std::to_string(++n) + ".plm");
            ASSERT_TRUE(ImportPellmarFile(*doc, path));
            // A year of 0 marks a text from which no day is to be read. The date then stays unset
            // and the user is told, in both locales alike.
            const CalendarDate& day = written.day;
            EXPECT_EQ(LastDefect()->GetReportedBy(1)->GetDateFound(),
                      day.year ? DateToSeconds(day.year, day.month, day.day, 0, 0, 0) : kDateNotSet);
            if (!day.year)
                EXPECT_TRUE(ui.Saw("The bug report " + path + " was imported with the Date Found unset: \"" +
                                   written.text + "\" could not be read as a date."));
        }
    }
}

// Add Defects taken from the member by another instance after the file
// was chosen and before the report (or a dropped mail) is stored: nothing
// is written, in the usual words.
TEST_F(PellmarImportTest, AddDefectsTakenAwayBeforeTheWriteImportsNothing)
{
    for (const bool mail : {false, true}) {
        SCOPED_TRACE(mail ? "a dropped mail" : "a bug report");
        const std::string project = dir.File(mail ? "dropped.ovr" : "reported.ovr");
        // The file is ready before the right is withdrawn, so the refusal cannot come from reading
        // it.
        const std::string path = Report(FullReport("Ann", "Tester", "ann@example.org", CPlm::Report{}), "denied.plm");
        CDBDoc admin;
        CDBDoc member;
        ASSERT_NO_FATAL_FAILURE(TakeAwayWhileOpen(project, kPermAddDefects, admin, member));
        if (mail)
            EXPECT_FALSE(CreateDefectFromMail(
                member, "From: Ann Tester <ann@example.org>\r\nSubject: It crashes\r\n\r\nIt stops.\r\n"));
        else
            EXPECT_FALSE(ImportPellmarFile(member, path));
        // Exactly one text: the permission message stands alone, without a further one about a
        // report that could not be imported.
        EXPECT_EQ(ui.Texts(), std::vector<std::string>{"You do not have permission to use \"Add Defects\"."});
        EXPECT_EQ(member.GetDefectTable()->GetCount(), 0u);
        const uint32_t persons = member.GetUserTable()->GetCount();
        CDBDoc fresh;
        ASSERT_NO_FATAL_FAILURE(CloseAndOpenFresh(project, admin, member, fresh));
        EXPECT_EQ(fresh.GetDefectTable()->GetCount(), 0u);
        EXPECT_EQ(fresh.GetUserTable()->GetCount(), persons) << "no reporter made either";
        ASSERT_TRUE(fresh.CloseProject());
        // The three local documents end with this round, so the fixture's becomes the current one
        // again before they are gone.
        CDBDocBase::SetCurrent(doc.get());
    }
}

// Add Customers taken from the member by another instance before a report
// (or a dropped mail) from an unknown sender is stored: the defect is
// stored, no customer is made, and the report's account says why.
TEST_F(PellmarImportTest, AddCustomersTakenAwayBeforeTheWriteMakesNoCustomer)
{
    for (const bool mail : {false, true}) {
        SCOPED_TRACE(mail ? "a dropped mail" : "a bug report");
        const std::string project = dir.File(mail ? "nocust-mail.ovr" : "nocust-report.ovr");
        const std::string path = Report(FullReport("Cy", "Lund", "cy@example.org", CPlm::Report{}), "cy.plm");
        CDBDoc admin;
        CDBDoc member;
        ASSERT_NO_FATAL_FAILURE(TakeAwayWhileOpen(project, kPermAddCustomers, admin, member));
        // Counted before the import and compared with the reopened project, so a customer made in
        // the member's document and written to the file would be noticed.
        const uint32_t persons = member.GetUserTable()->GetCount();
        // A dropped mail is checked for its result alone, whereas the bug report also has to name
        // the customer it left out and the missing permission.
        if (mail) {
            EXPECT_TRUE(CreateDefectFromMail(member, "From: Cy Lund <cy@example.org>\r\nSubject: It crashes\r\n\r\n"
                                                     "It stops.\r\n"));
        } else {
            EXPECT_TRUE(ImportPellmarFile(member, path));
            EXPECT_TRUE(ui.Saw("The bug report " + path + " was imported without what you may not add or change:\n"
                               "the new customer \"Cy Lund\" (you do not have permission to use \"Add Customers\")."))
                << ::testing::PrintToString(ui.Texts());
        }
        EXPECT_EQ(member.GetDefectTable()->GetCount(), 1u);
        CDBDoc fresh;
        ASSERT_NO_FATAL_FAILURE(CloseAndOpenFresh(project, admin, member, fresh));
        EXPECT_EQ(fresh.GetDefectTable()->GetCount(), 1u);
        EXPECT_EQ(fresh.GetUserTable()->GetCount(), persons) << "no customer made";
        ASSERT_TRUE(fresh.CloseProject());
        CDBDocBase::SetCurrent(doc.get());
    }
}

// The first file is damaged and leads to a question; answering no ends in the load message. The
// second does not exist, so there is nothing to ask and the load message comes at once. That makes
// three texts for two imports.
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
