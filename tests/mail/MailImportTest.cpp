/*
 * Turns mails into defects and checks the result in the open project, in its reopened file, in the
 * mailbox and in the messages shown. MailImportTest makes the project and records
 * acknowledgements; its tests hand mail text straight to CreateDefectFromMail or work on the
 * stored claims. Pop3ImportTest runs whole sessions against dovecot, against a relay that can cut
 * the line at a command, or against scripted servers. The rule behind most session tests is that a
 * mail is deleted from the mailbox only once it is stored, and that a mail already stored is not
 * imported again. OpenNew has to run before a test touches doc.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <memory>

#include "app/MailServices.h"
#include "mail/MailHeaders.h"
#include "mail/MailImport.h"
#include "mail/Pop3Client.h"
#include "mail/MailboxClaims.h"
#include "app/ProjectSettings.h"
#include "model/Attachment.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/FileSystem.h"
#include "platform/LongWork.h"
#include "store/DBEngine.h"
#include "store/DBStatus.h"
#include "tests/app/OpenTestSupport.h"
#include "tests/mail/FakeServer.h"
#include "tests/mail/MailServers.h"
#include "tests/support/ServiceGuard.h"

namespace {

// Keeps ids and copied texts instead of pointers, so an entry can be compared after the defect or
// the project has changed.
struct Acknowledgement {
    uint32_t defectId;
    uint32_t reporterId;
    std::string sequence;
    std::string quote;
};

// Takes the place of the mail service during an import: it queues and sends nothing, but notes
// what was asked for.
class CRecordingMailImport : public CRecordingMail {
public:
    void DeliverQueuedMail() override { calls.push_back("Deliver"); }
    void QueueMailAcknowledgement(CDBDoc& doc, CDefect& defect, CUser& reporter, const std::string& sequence,
                                  const std::string& quote) override
    {
        acks.push_back({defect.GetId(), reporter.GetId(), sequence, quote});
        // The hook runs after the entry is recorded and before the import goes on. Tests use this
        // moment, when the first mail is stored and the second is not, to make the file or the
        // disk fail.
        if (onAck)
            onAck();
    }
    std::vector<Acknowledgement> acks;
    // May be empty. It is called for each acknowledgement, so a hook meant to act once has to see
    // to that itself.
    std::function<void()> onAck;
};

class MailImportTest : public ProjectTest {
protected:
    // Reads the claims afresh from the engine, not from the list a mailbox has loaded. EXPECT is
    // used because ASSERT cannot stand in a function that returns a value.
    static std::vector<ImportClaim> Claims(CDBEngine& engine)
    {
        std::vector<ImportClaim> claims;
        EXPECT_EQ(CImportClaims(engine).Claims(claims), dbOK);
        return claims;
    }

    void SetUp() override
    {
        ProjectTest::SetUp();
    }
    // Can be called again within a test: an open project is closed first and the document object
    // is replaced, so pointers to records of the former project must not be used afterwards.
    void OpenNew(uint16_t mode = 0, const std::string& name = "mail.ovr")
    {
        if (doc) {
            ASSERT_TRUE(doc->CloseProject());
        }
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(dir.File(name), mode));
        // The address of the project's own mailbox, set on every new document because a mail from
        // this address must not be acknowledged.
        doc->MailImport().account = "bugs@example.com";
    }
    // The fields are set before AddRecord, so the stored record already holds them. The returned
    // pointer is the table's record, not a copy.
    CUser* AddPerson(const std::string& first, const std::string& last, const std::string& email)
    {
        auto* person = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        person->SetFirstName(first);
        person->SetLastName(last);
        person->SetEmailAddress(email);
        EXPECT_EQ(doc->GetUserTable()->AddRecord(person), dbOK);
        return person;
    }
    uint32_t DefectCount() const { return doc->GetDefectTable()->GetCount(); }
    // Records are counted from 1, so the count is also the position of the last one. There must be
    // at least one defect.
    CDefect* LastDefect() const
    {
        return static_cast<CDefect*>(doc->GetDefectTable()->RecordAt(doc->GetDefectTable()->GetCount()));
    }
    // Returns the first match in table order, or nullptr. Tests that do not care about the order
    // of import use it in place of LastDefect.
    CDefect* DefectBySummary(const std::string& summary) const
    {
        for (uint32_t i = 1; i <= DefectCount(); ++i) {
            auto* d = static_cast<CDefect*>(doc->GetDefectTable()->RecordAt(i));
            if (d->GetSummary() == summary)
                return d;
        }
        return nullptr;
    }
    // Puts all that matters about a person in one string, so a single comparison shows every
    // difference. A missing person gives "none", while a person without name and address gives
    // "|||1|1".
    static std::string Person(CUser* p)
    {
        if (!p)
            return "none";
        std::string first, last, email;
        p->GetFirstName(first);
        p->GetLastName(last);
        p->GetEmailAddress(email);
        return first + "|" + last + "|" + email + "|" + std::to_string(p->GetEmailType()) + "|" +
               std::to_string(p->GetCustomerFlag());
    }

    CRecordingMailImport importMail;
    // Declared after importMail, so it is destroyed before the object it refers to.
    CServiceGuard<IMailService> importMailGuard{SetMailService, &importMail};
};

// The headers must end with their own line end; the one added here then forms the empty line that
// separates them from the body.
std::string Mail(const std::string& headers, const std::string& body)
{
    return headers + "\r\n" + body;
}

}  // namespace

TEST_F(MailImportTest, DefectsFromMailHeaders)
{
    OpenNew();
    CUser* known = AddPerson("Known", "Person", "Known@Example.com");
    struct Case {
        const char* what;
        std::string mail;
        std::string summary;
        std::string reporter;  // first|last|email|mail type|customer, of the reporter
        std::string comments;
        bool newPerson;
    };
    // The address alone decides whether a person is known: the same name with another address
    // makes a new one. In "text without an empty line" the first line looks like a header, but "it
    // stops" is neither a header nor a folded line, so the whole text is the body. Where every
    // line is a header, the missing empty line does no harm and the body is empty.
    const std::vector<Case> cases = {
        {"name <address>", Mail("From: Ann Smith <ann@example.org>\r\nSubject:  Crash on start \r\n", "It crashes.\r\nTwice.\r\n"),
         "Crash on start", "Ann|Smith|ann@example.org|1|1", "It crashes.\rTwice.\r", true},
        {"address (name)", Mail("Subject: Hang\r\nFrom: bob@example.org (Bob Jones)\r\n", "body"), "Hang",
         "Bob|Jones|bob@example.org|1|1", "body", true},
        {"folded and encoded subject",
         Mail("subject: =?UTF-8?Q?Gr=C3=B6=C3=9Fe?=\r\n falsch =?iso-8859-1?B?YmVyZWNobmV0?=\r\nFROM: \"Lee, Carl\" "
              "<carl@example.org>\r\n",
              "x"),
         "Größe falsch berechnet", "Carl|Lee|carl@example.org|1|1", "x", true},
        {"no headers at all", Mail("X-Other: 1\r\n", "just text\n"), "", "|||1|1", "just text\r", true},
        {"headers and no body", "From: Eve <eve@example.org>\r\nSubject: Only a subject\r\n", "Only a subject",
         "Eve||eve@example.org|1|1", "", true},
        {"folded headers and no body", "From: Fay <fay@example.org>\r\nSubject: Two\r\n lines\r\nX-Last: 1",
         "Two lines", "Fay||fay@example.org|1|1", "", true},
        {"text without an empty line", "See: the log\r\nit stops\r\nSubject: not this\r\n", "", "|||1|1",
         "See: the log\rit stops\rSubject: not this\r", true},
        {"\"Subject:\" in the body", Mail("From: d@example.org\r\n", "See below\r\nSubject: not this\r\n"), "",
         "d@example.org||d@example.org|1|1", "See below\rSubject: not this\r", true},
        {"a known address in another case", Mail("From: Someone <KNOWN@example.COM>\r\nSubject: Known\r\n", "k"),
         "Known", Person(known), "k", false},
        {"a known name with another address",
         Mail("From: Known Person <impostor@example.net>\r\nSubject: Name\r\n", "n"), "Name",
         "Known|Person|impostor@example.net|1|1", "n", true},
    };
    for (const Case& c : cases) {
        // The cases share one project, so the counts are taken anew before each mail and only the
        // growth is compared.
        const uint32_t persons = doc->GetUserTable()->GetCount();
        const uint32_t defects = DefectCount();
        ASSERT_TRUE(CreateDefectFromMail(*doc, c.mail)) << c.what;
        ASSERT_EQ(DefectCount(), defects + 1) << c.what;
        CDefect* d = LastDefect();
        EXPECT_EQ(d->GetSummary(), c.summary) << c.what;
        ASSERT_EQ(d->GetReportedByCount(), 1) << c.what;
        CReportedBy* entry = d->GetReportedBy(1);
        EXPECT_EQ(Person(entry->GetReporter()), c.reporter) << c.what;
        EXPECT_EQ(entry->GetComments().GetString(), c.comments) << c.what;
        // A mail without a sender makes a new person each time; two cases do so, and the second
        // must not reuse the nameless person of the first.
        EXPECT_EQ(doc->GetUserTable()->GetCount(), persons + (c.newPerson ? 1 : 0)) << c.what;
        EXPECT_TRUE(d->IsNew()) << c.what;
        EXPECT_NE(d->GetNumber(), 0u) << c.what << ": mail imports are numbered at once";
    }
    // Stored: a second document on the file sees them.
    const size_t made = cases.size();
    ASSERT_TRUE(doc->CloseProject());
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->OpenProject(dir.File("mail.ovr"), nullptr, nullptr));
    // The first document is gone by now, so these counts can only come from the file.
    EXPECT_EQ(DefectCount(), made);
    ASSERT_NE(DefectBySummary("Crash on start"), nullptr);
    EXPECT_EQ(DefectBySummary("Crash on start")->GetReportedBy(1)->GetContact(), "ann@example.org");
}

TEST_F(MailImportTest, AcknowledgementGuards)
{
    OpenNew();
    // A sender equal to this address is the program itself, and answering it could start a loop.
    prefs->m_mail.m_eMailReturnAddress = "noreply@example.com";
    struct Case {
        std::string headers;
        bool acknowledged;
    };
    // Mail that came from a program, a list or the project itself gets no answer. "Auto-Submitted:
    // no" is the one value of that header here that still allows one, and the names and values are
    // matched without regard to case, as in "BUGS" and "List".
    const std::vector<Case> cases = {
        {"From: Ann <ann@example.org>\r\n", true},
        {"From: Ann <ann@example.org>\r\nAuto-Submitted: no\r\n", true},
        {"Subject: no sender\r\n", false},
        {"From: Loop <BUGS@example.com>\r\n", false},
        {"From: noreply@example.com\r\n", false},
        {"From: MAILER-DAEMON@example.org\r\n", false},
        {"From: postmaster@example.org\r\n", false},
        {"From: Ann <ann@example.org>\r\nAuto-Submitted: auto-replied\r\n", false},
        {"From: Ann <ann@example.org>\r\nPrecedence: bulk\r\n", false},
        {"From: Ann <ann@example.org>\r\nPrecedence: List\r\n", false},
        {"From: Ann <ann@example.org>\r\nPrecedence: junk\r\n", false},
        {"From: Ann <ann@example.org>\r\nList-Id: <dev.example.org>\r\n", false},
    };
    // The mail becomes a defect in every case; only the acknowledgement is held back.
    for (const Case& c : cases) {
        importMail.acks.clear();
        ASSERT_TRUE(CreateDefectFromMail(*doc, Mail(c.headers, "Line one\r\nLine two\r\n"))) << c.headers;
        EXPECT_EQ(importMail.acks.size(), c.acknowledged ? 1u : 0u) << c.headers;
    }

    // The quote and the sequence number; without sequence numbers the
    // reference and "%SEQN%" stay empty.
    importMail.acks.clear();
    ASSERT_TRUE(CreateDefectFromMail(*doc, Mail("From: Ann <ann@example.org>\r\n", "Line one\r\nLine two\r\n")));
    ASSERT_EQ(importMail.acks.size(), 1u);
    // Each line of the body gets a ">" in front, and its \r\n becomes \r.
    EXPECT_EQ(importMail.acks[0].quote, ">Line one\r>Line two\r");
    EXPECT_EQ(importMail.acks[0].sequence, LastDefect()->GetReference());
    EXPECT_NE(importMail.acks[0].sequence, "");
    EXPECT_EQ(importMail.acks[0].defectId, LastDefect()->GetId());
    // With the option off, the defect gets no reference, and the sequence handed on for the answer
    // is empty as well.
    doc->MailImport().sequenceIntoReference = 0;
    ASSERT_TRUE(CreateDefectFromMail(*doc, Mail("From: Ann <ann@example.org>\r\n", "x")));
    EXPECT_EQ(importMail.acks.back().sequence, "");
    EXPECT_EQ(LastDefect()->GetReference(), "");
    doc->MailImport().acknowledge = 0;
    ASSERT_TRUE(CreateDefectFromMail(*doc, Mail("From: Ann <ann@example.org>\r\n", "x")));
    // The two entries are the one with a sequence and the one without; the mail sent after
    // acknowledge was switched off adds none.
    EXPECT_EQ(importMail.acks.size(), 2u);
}

TEST_F(MailImportTest, AFailedDefectStoreLeavesNoNewCustomer)
{
    OpenNew();
    // The defect table writes to a file without a defect table, so only the
    // defect's store fails.
    const std::string otherPath = dir.File("nodefects.ovr");
    // This second file gets only the kKindMisc table, so a defect written to it has no table to go
    // to.
    CDBEngine other;
    ASSERT_EQ(other.Create(otherPath, 0), 0u);
    ASSERT_EQ(other.AddTable(kKindMisc), 0u);
    CDBEngine* engine = doc->GetDefectTable()->GetEngine();
    // Only the defect table is pointed at the other file. The user table still writes to the
    // project, so the new customer could be stored while the defect fails.
    doc->GetDefectTable()->SetEngine(&other);
    const uint32_t persons = doc->GetUserTable()->GetCount();
    EXPECT_FALSE(CreateDefectFromMail(*doc, Mail("From: New <new@example.org>\r\nSubject: Lost\r\n", "x")));
    // Put back before the project is closed, because from here on the table must work on its own
    // file again.
    doc->GetDefectTable()->SetEngine(engine);
    // The customer made for this mail has to be taken back in memory, and the reopened file below
    // must not hold it either.
    EXPECT_EQ(doc->GetUserTable()->GetCount(), persons);
    EXPECT_EQ(DefectCount(), 0u);
    EXPECT_TRUE(importMail.acks.empty());
    // Nor in the file.
    ASSERT_TRUE(doc->CloseProject());
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->OpenProject(dir.File("mail.ovr"), nullptr, nullptr));
    EXPECT_EQ(doc->GetUserTable()->GetCount(), persons);
}

TEST(MailHeadersTest, AddressFieldsAndNames)
{
    struct Case {
        const char* field;
        const char* name;
        const char* address;
    };
    // Quotes protect the comma and the brackets within a name. Where there are two addresses in
    // angle brackets, the last one counts, and an address without a name serves as the name too.
    const Case cases[] = {
        {"Ann Smith <ann@example.org>", "Ann Smith", "ann@example.org"},
        {"ann@example.org (Ann Smith)", "Ann Smith", "ann@example.org"},
        {"\"Smith, Ann (QA)\" <ann@example.org>", "Smith, Ann (QA)", "ann@example.org"},
        {"ann@example.org", "ann@example.org", "ann@example.org"},
        {"<old@example.org> <new@example.org>", "new@example.org", "new@example.org"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string name, address;
        SplitAddressField(c.field, name, address);
        EXPECT_EQ(name, c.name) << c.field;
        EXPECT_EQ(address, c.address) << c.field;
    }
    std::string first, last;
    // The word "Unknown" counts as no name at all, so both parts stay empty.
    SplitPersonName("Unknown", first, last);
    EXPECT_EQ(first + "|" + last, "|");
    // A comma means that the last name comes first.
    SplitPersonName("Smith, Ann", first, last);
    EXPECT_EQ(first + "|" + last, "Ann|Smith");
    // ParseDecimal moves the pointer past what it has read: the first call skips the blank and the
    // tab and gives 42, the second gives 7, and at the end of the text the result is 0.
    const char* text = " \t42 7";
    EXPECT_EQ(ParseDecimal(text), 42u);
    EXPECT_EQ(ParseDecimal(text), 7u);
    EXPECT_EQ(ParseDecimal(text), 0u);
}

// ---- the POP3 session against dovecot

class Pop3ImportTest : public MailImportTest {
protected:
    // Opens a project at once, since a session needs one. Tests that want another file or mode
    // call OpenNew again.
    void SetUp() override
    {
        MailImportTest::SetUp();
        OpenNew();
    }
    // Each call is a session of its own with a new client. The result is the number of mails that
    // became defects, so mails that were only deleted or left behind do not count.
    uint32_t Import(const std::string& address, const std::string& password = CPop3TestServer::kPassword,
                    const std::string& user = CPop3TestServer::kUser)
    {
        CPop3Client client;
        client.SetTimeouts(5000, 5000);
        return ImportPop3Mail(*doc, client, address, user, password);
    }
    // Between the client and the server on the port: each line of the
    // client through the rule (CFakeConnection::RelayTo).
    static CFakeServer::Script Relay(uint16_t port, std::function<std::string(const std::string&)> rule)
    {
        // Port and rule are copied into the script, which runs after this function has returned.
        return [port, rule](CFakeConnection& connection) { connection.RelayTo(port, rule); };
    }
    // Makes the server behind the relay look like one without UIDL. An empty answer lets the line
    // through to the real server.
    static std::string NoUidl(const std::string& line) { return line == "UIDL" ? "-ERR not here\r\n" : ""; }
};

TEST_F(Pop3ImportTest, EmptyMailboxImportsNothing)
{
    CPop3TestServer server;
    ASSERT_EQ(server.Error(), "");
    importMail.calls.clear();
    EXPECT_EQ(Import(server.Address()), 0u);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{});
    // Queued mail is delivered once even when the check brought nothing.
    EXPECT_EQ(importMail.calls, std::vector<std::string>{"Deliver"});
}

TEST_F(Pop3ImportTest, EachMailBecomesADefectAndLeavesTheMailbox)
{
    CPop3TestServer server;
    ASSERT_EQ(server.Error(), "");
    // POP3 doubles a leading dot on the wire. The expected comment still has both dots, so the
    // client must take away exactly the one that was added.
    server.AddMessage(Mail("From: Ann <ann@example.org>\r\nSubject: First\r\n", "one\r\n..dotted\r\n"));
    server.AddMessage(Mail("From: Bob <bob@example.org>\r\nSubject: Second\r\n", "two\r\n"));
    IListWindow* list = doc->ShowListWindow(kListDefects);
    ASSERT_NE(list, nullptr);
    auto& calls = static_cast<CRecordingListWindow*>(list)->calls;
    // Cleared after the window is opened, so only the calls of the import are compared.
    calls.clear();
    EXPECT_EQ(Import(server.Address()), 2u);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{});
    EXPECT_EQ(server.Mailbox().size(), 0u);
    EXPECT_EQ(calls, (std::vector<std::string>{"Add", "Add", "Refresh 1"})) << "each defect, then the refresh";
    ASSERT_NE(DefectBySummary("First"), nullptr);
    ASSERT_NE(DefectBySummary("Second"), nullptr);
    EXPECT_EQ(DefectBySummary("First")->GetReportedBy(1)->GetComments().GetString(), "one\r..dotted\r");
}

TEST_F(Pop3ImportTest, AFailedStoreKeepsThatMailAndEndsTheSession)
{
    CPop3TestServer server;
    ASSERT_EQ(server.Error(), "");
    server.AddMessage(Mail("From: Ann <ann@example.org>\r\nSubject: First\r\n", "one\r\n"));
    server.AddMessage(Mail("From: Bob <bob@example.org>\r\nSubject: Second\r\n", "two\r\n"));
    server.AddMessage(Mail("From: Cid <cid@example.org>\r\nSubject: Third\r\n", "three\r\n"));
    // Another instance holds the file after the first mail: the second
    // cannot be stored (the busy question is cancelled).
    OpenNew(1, "shared.ovr");
    // Lives outside the hook so that its lock lasts for the rest of the import.
    CDBEngine otherEngine;
    importMail.onAck = [&] {
        // Keeps a further acknowledgement from opening and locking the file a second time.
        if (!otherEngine.IsFileLockHeld()) {
            ASSERT_EQ(otherEngine.Open(dir.File("shared.ovr")), 0u);
            ASSERT_EQ(otherEngine.Lock(false), 0u);
        }
    };
    // One cancel is needed each time the busy question comes up; twenty are prepared so that the
    // test does not depend on how often it is asked.
    for (int i = 0; i < 20; ++i)
        ui.Answer(IDCANCEL);
    const uint32_t persons = doc->GetUserTable()->GetCount();
    EXPECT_EQ(Import(server.Address()), 1u);
    EXPECT_TRUE(ui.Saw("An error occured while talking to the POP3 server: 9 0"));
    ASSERT_EQ(DefectCount(), 1u);
    EXPECT_EQ(LastDefect()->GetSummary(), "First");
    EXPECT_EQ(doc->GetUserTable()->GetCount(), persons + 1) << "no customer left for the failed mail";
    // The session ends at the mail that could not be stored, so the third is still there as well,
    // although nothing was wrong with it. The first is gone, which shows that QUIT was still sent.
    const std::vector<std::string> left = server.Mailbox();
    ASSERT_EQ(left.size(), 2u) << "QUIT deleted the stored mail only";
    EXPECT_NE(left[0].find("Subject: Second"), std::string::npos);
    EXPECT_NE(left[1].find("Subject: Third"), std::string::npos);
}

// Files whose next flush fails once asked to.
class CFailingFlushFileSystem : public IFileSystem {
public:
    // An ordinary disk file that looks at a flag before each flush. The flag is held by reference,
    // so setting it later also reaches files that are already open.
    class CFile : public CDiskFile {
    public:
        CFile(const std::string& path, OpenMode mode, bool& failNext) : CDiskFile(path, mode), m_failNext(failNext) {}
        void Sync() override
        {
            // The flag is cleared before the throw, so exactly one flush fails and whatever is
            // written afterwards to undo the group works again.
            if (m_failNext) {
                m_failNext = false;
                throw CFileException(CFileException::hardIO, EIO, GetPath());
            }
            CDiskFile::Sync();
        }

    private:
        // Belongs to the file system object, which therefore has to outlive its files while they
        // can still be flushed.
        bool& m_failNext;
    };
    std::unique_ptr<CDiskFile> Open(const std::string& path, CDiskFile::OpenMode mode) override
    {
        // Each file opened through this object shares the one flag; whichever flushes first after
        // it is set takes the failure.
        return std::make_unique<CFile>(path, mode, failNext);
    }
    bool failNext = false;
};

TEST_F(Pop3ImportTest, AMailWhoseDefectTheDiskFailsToStoreStaysWithItsCustomerUnmade)
{
    CPop3TestServer server;
    ASSERT_EQ(server.Error(), "");
    server.AddMessage(Mail("From: Ann <ann@example.org>\r\nSubject: First\r\n", "one\r\n"));
    server.AddMessage(Mail("From: Bob <bob@example.org>\r\nSubject: Second\r\n", "two\r\n"));
    CFailingFlushFileSystem fs;
    // Only files opened from now on go through fs, so the project is closed and opened again
    // below.
    CServiceGuard fsGuard(SetFileSystem, &fs);
    ASSERT_TRUE(doc->CloseProject());
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->OpenProject(dir.File("mail.ovr"), nullptr, nullptr));
    // The document is a new object, so the settings the test depends on are set on it again.
    doc->MailImport().account = "bugs@example.com";
    doc->MailImport().acknowledge = 1;
    const uint32_t persons = doc->GetUserTable()->GetCount();
    // Once the first is stored and told of, the disk fails the next flush:
    // the second mail's customer, counters and defect go as one group.
    // (Without UIDL or Message-ID, no write remembers the first.)
    importMail.onAck = [&] { fs.failNext = true; };
    // The relay refuses UIDL and the mails carry no Message-ID, which leaves nothing to remember
    // the first mail by. The next flush after the first acknowledgement is thus the one for the
    // second mail.
    CFakeServer relay(Relay(server.Port(), NoUidl));
    EXPECT_EQ(Import(relay.Address()), 1u);
    // The acknowledgement may only be queued once the defect is safely on the disk.
    EXPECT_EQ(importMail.acks.size(), 1u) << "nothing is told of the lost defect";
    ASSERT_EQ(DefectCount(), 1u);
    EXPECT_EQ(LastDefect()->GetSummary(), "First");
    EXPECT_EQ(doc->GetUserTable()->GetCount(), persons + 1) << "no customer left for the failed mail";
    const std::vector<std::string> left = server.Mailbox();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0].find("Subject: Second"), std::string::npos);
    // The file holds what the tables hold.
    ASSERT_TRUE(doc->CloseProject());
    // Reopened to compare the file with the tables: a failed group must leave neither half a
    // defect nor its customer.
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->OpenProject(dir.File("mail.ovr"), nullptr, nullptr));
    EXPECT_EQ(DefectCount(), 1u);
    EXPECT_EQ(doc->GetUserTable()->GetCount(), persons + 1);
}

// A body longer than the comments hold is kept whole as the entry's text
// attachment before the mail leaves the mailbox; where the attachment
// cannot be stored, the mail stays and is named.
TEST_F(Pop3ImportTest, ALongMailIsStoredWholeBeforeItIsDeleted)
{
    // The text grows to at least 200 KiB of numbered lines, so a piece lost or repeated anywhere
    // changes it.
    std::string body;
    for (int i = 0; body.size() < 200 * 1024; ++i)
        body += "Line " + std::to_string(i) + " of a long report, with words enough to make it a line\r\n";
    // The same text in the form the comments use, with \r for each \r\n. It serves to check the
    // part that was kept in the comments.
    std::string stored = body;
    for (size_t at; (at = stored.find("\r\n")) != std::string::npos;)
        stored.replace(at, 2, "\r");

    CPop3TestServer server;
    ASSERT_EQ(server.Error(), "");
    server.AddMessage(Mail("From: Ann <ann@example.org>\r\nSubject: Long\r\n", body));
    // Attachments are to go to a folder that does not exist, so the whole text cannot be stored
    // and the first check must fail without leaving a trace.
    doc->SetAttachmentsInProjectFile(false);
    doc->SetAttachmentFolderName("missing");
    const uint32_t persons = doc->GetUserTable()->GetCount();
    EXPECT_EQ(Import(server.Address()), 0u);
    EXPECT_TRUE(ui.Saw("The mail \"Long\" from ann@example.org was not imported: its text is longer than a "
                       "defect's comments hold, and the whole text could not be stored as an attachment. " +
                       std::string(DBStatusText(dbCreateFailed))));
    EXPECT_EQ(DefectCount(), 0u);
    EXPECT_EQ(doc->GetUserTable()->GetCount(), persons) << "no customer left for it";
    ASSERT_EQ(server.Mailbox().size(), 1u);

    // The same mail is still in the mailbox, and the second check succeeds because the attachment
    // now goes into the project file.
    doc->SetAttachmentsInProjectFile(true);
    EXPECT_EQ(Import(server.Address()), 1u);
    EXPECT_EQ(server.Mailbox().size(), 0u);
    ASSERT_NE(DefectBySummary("Long"), nullptr);
    const CReportedBy* entry = DefectBySummary("Long")->GetReportedBy(1);
    const std::string comments = entry->GetComments().GetString();
    const std::string note = "\r\r[The whole text is in the attachment Message.txt.]";
    // Guards the subtraction below, which would wrap around if the comments were shorter than the
    // note.
    ASSERT_GT(comments.size(), note.size());
    EXPECT_EQ(comments.substr(comments.size() - note.size()), note);
    // What stands before the note must be the beginning of the text, unchanged. Only its length is
    // left open.
    EXPECT_EQ(stored.compare(0, comments.size() - note.size(), comments, 0, comments.size() - note.size()), 0);
    ASSERT_EQ(entry->GetAttachmentCount(), 1u);
    const CAttachment* whole = entry->GetAttachment(1);
    EXPECT_EQ(whole->GetFileName(), "Message.txt");
    std::vector<uint8_t> data;
    // Read from the engine by its storage reference, so the bytes compared are those in the file.
    ASSERT_EQ(doc->GetEngine()->ReadRecord(kKindAttachment, whole->GetStorageRef(), data), 0u);
    // The attachment keeps the \r\n of the mail, so it is compared with body and not with stored.
    // EXPECT_TRUE avoids printing two texts of 200 KiB on failure.
    EXPECT_TRUE(std::string(data.begin(), data.end()) == body) << "the whole body, " << data.size() << " bytes";
}

TEST_F(Pop3ImportTest, AnOverlongMailStaysWhileTheNextIsImported)
{
    CPop3TestServer server;
    ASSERT_EQ(server.Error(), "");
    // The mail is small as a whole but has a single line of 1500 characters.
    server.AddMessage(Mail("From: Ann <ann@example.org>\r\nSubject: Long\r\n", std::string(1500, 'a') + "\r\n"));
    server.AddMessage(Mail("From: Bob <bob@example.org>\r\nSubject: Fine\r\n", "fine\r\n"));
    // Unlike a failed store, a mail that cannot be taken does not end the session: it is passed
    // over and the next one is imported.
    EXPECT_EQ(Import(server.Address()), 1u);
    EXPECT_EQ(ui.Texts(),
              std::vector<std::string>{"1 messages were left in the mailbox because they are too large or malformed."});
    ASSERT_EQ(DefectCount(), 1u);
    EXPECT_EQ(LastDefect()->GetSummary(), "Fine");
    const std::vector<std::string> left = server.Mailbox();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0].find("Subject: Long"), std::string::npos);
}

// A mail the defect cannot hold whole stays and is named, check after
// check; one with headers and no body is a defect of its subject.
TEST_F(Pop3ImportTest, AMailWithANulByteStaysNamedAndOneWithoutABodyTakesItsSubject)
{
    CPop3TestServer server;
    ASSERT_EQ(server.Error(), "");
    // The length 9 is given because the literal holds a NUL, at which the constructor would
    // otherwise stop: two letters, the NUL, four letters and the line end.
    const std::string binary = Mail("From: Ann <ann@example.org>\r\nSubject: Binary\r\n", std::string("be\0fore\r\n", 9));
    server.AddMessage(binary);
    // Added without Mail, so there is no empty line after the headers.
    server.AddMessage("From: Bob <bob@example.org>\r\nSubject: Only a subject\r\n");
    for (int check = 1; check <= 2; ++check) {
        SCOPED_TRACE("check " + std::to_string(check));
        ui.Clear();
        // The first check imports Bob's mail. The second finds only the binary one, makes nothing
        // of it and names it again.
        EXPECT_EQ(Import(server.Address()), check == 1 ? 1u : 0u);
        EXPECT_EQ(ui.Texts(), std::vector<std::string>{"These mails were left in the mailbox: each holds a NUL byte, "
                                                       "which the text of a defect cannot hold.\n\"Binary\" from "
                                                       "ann@example.org"});
        // Still one defect after the second check.
        ASSERT_EQ(DefectCount(), 1u);
        const std::vector<std::string> left = server.Mailbox();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0], binary) << "kept as it came, NUL and all";
    }
    const CDefect* d = LastDefect();
    EXPECT_EQ(d->GetSummary(), "Only a subject");
    EXPECT_EQ(d->GetReportedBy(1)->GetComments().GetString(), "");
    EXPECT_EQ(Person(d->GetReportedBy(1)->GetReporter()), "Bob||bob@example.org|1|1");
}

// The mails of a check whose connection broke at DELE or QUIT are deleted
// by the next check once read, not made into defects again: known by UIDL
// and Message-ID, or by Message-ID where the server has no UIDL. A DELE
// lost on the way ends the session.
TEST_F(Pop3ImportTest, ADropAtDeleOrQuitImportsEachMailOnce)
{
    // dropAt is the client's line at which the relay cuts the connection, and uidl tells whether
    // the server answers UIDL. The second check reads both mails again in each case, even those it
    // only deletes.
    struct Case {
        const char* what;
        std::string dropAt;
        bool uidl;
        uint32_t first;  // defects the first check makes
        std::vector<std::string> firstTexts;
        std::vector<std::string> secondLines;  // after USER, PASS, STAT, UIDL
    };
    // With a drop at QUIT both mails are already defects when the line breaks. With a drop at
    // "DELE 1" only the first is, because the session ends before the second is read, which is why
    // that case makes one defect in the first check and one in the second.
    const std::vector<Case> cases = {
        {"a drop at QUIT", "QUIT", true, 2, {}, {"LIST 1", "RETR 1", "DELE 1", "LIST 2", "RETR 2", "DELE 2", "QUIT"}},
        {"a drop at QUIT, no UIDL", "QUIT", false, 2, {},
         {"LIST 1", "RETR 1", "DELE 1", "LIST 2", "RETR 2", "DELE 2", "QUIT"}},
        {"a drop at DELE", "DELE 1", true, 1,
         {"DELE failed: 1", "An error occured while talking to the POP3 server: 10 1"},
         {"LIST 1", "RETR 1", "DELE 1", "LIST 2", "RETR 2", "DELE 2", "QUIT"}},
    };
    // Gives every case a project file of its own, so nothing remembered in one case helps the
    // next.
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenNew(0, "drop" + std::to_string(++round) + ".ovr");
        CPop3TestServer server;
        ASSERT_EQ(server.Error(), "");
        server.AddMessage(Mail("From: Ann <ann@example.org>\r\nSubject: One\r\nMessage-ID: <one@example.org>\r\n", "1\r\n"));
        server.AddMessage(Mail("From: Bob <bob@example.org>\r\nSubject: Two\r\nMessage-ID: <two@example.org>\r\n", "2\r\n"));
        const auto relay = [&](bool drop) {
            // The flag is copied because it is a parameter of the outer lambda and gone when the
            // script runs. The server and the case are taken by reference and outlive the relay.
            return Relay(server.Port(), [&, drop](const std::string& line) -> std::string {
                if (!c.uidl && line == "UIDL")
                    return NoUidl(line);
                // Cuts the line in the first check only. The second runs with drop false and goes
                // through to the end.
                return drop && line == c.dropAt ? CFakeConnection::kDrop : "";
            });
        };
        // One port for both checks: the mails are remembered for the
        // mailbox behind it.
        CFakeServer relays({relay(true), relay(false)});
        ui.Clear();
        EXPECT_EQ(Import(relays.Address()), c.first);
        EXPECT_EQ(ui.Texts(), c.firstTexts);
        EXPECT_EQ(server.Mailbox().size(), 2u) << "the server deletes nothing without QUIT";
        ui.Clear();
        // The rest of the two: 0 after a drop at QUIT, 1 after the drop at DELE.
        EXPECT_EQ(Import(relays.Address()), 2u - c.first);
        // UIDL is sent even to a server that refuses it; the client learns of the refusal only
        // from the answer.
        std::vector<std::string> second = {"USER tester", "PASS s3cret", "STAT", "UIDL"};
        second.insert(second.end(), c.secondLines.begin(), c.secondLines.end());
        // The lines of both connections follow one another in one list, so the second check is its
        // tail, and the line before that tail is the last one of the first check.
        const std::vector<std::string> lines = relays.Lines();
        // Makes sure that there is a line before the tail to look at.
        ASSERT_GT(lines.size(), second.size());
        const size_t secondAt = lines.size() - second.size();
        EXPECT_EQ(lines[secondAt - 1], c.dropAt) << "nothing after the lost command";
        EXPECT_EQ(std::vector<std::string>(lines.begin() + long(secondAt), lines.end()), second);
        EXPECT_EQ(ui.Texts(), std::vector<std::string>{});
        EXPECT_EQ(server.Mailbox().size(), 0u);
        ASSERT_EQ(DefectCount(), 2u);
        EXPECT_NE(DefectBySummary("One"), nullptr);
        EXPECT_NE(DefectBySummary("Two"), nullptr);
        // Kept while another session may still list them.
        EXPECT_EQ(Claims(*doc->GetEngine()).size(), 2u);
    }
}

// A check that lost the connection at QUIT, a defect of it changed before
// the next check: the mail is still the one stored, deleted, not imported.
TEST_F(Pop3ImportTest, AMailLeftAtQuitStaysStoredWhenItsDefectChanges)
{
    OpenNew(1, "changed.ovr");
    CPop3TestServer server;
    ASSERT_EQ(server.Error(), "");
    server.AddMessage(Mail("From: Ann <ann@example.org>\r\nSubject: One\r\nMessage-ID: <one@example.org>\r\n", "1\r\n"));
    const auto relay = [&](bool drop) {
        // Every command passes until QUIT. The mail is then stored and its DELE accepted, but the
        // server keeps it since the session was not ended properly.
        return Relay(server.Port(), [drop](const std::string& line) -> std::string {
            return drop && line == "QUIT" ? CFakeConnection::kDrop : "";
        });
    };
    CFakeServer relays({relay(true), relay(false)});
    ASSERT_EQ(Import(relays.Address()), 1u);
    ASSERT_EQ(server.Mailbox().size(), 1u);
    CDefect* defect = DefectBySummary("One");
    ASSERT_NE(defect, nullptr);
    std::vector<uint8_t> image;
    // Reads the stored bytes and writes the same ones back. The content stays equal while the
    // record is written anew, so a claim that relied on the record being untouched would fail
    // here.
    ASSERT_EQ(doc->GetEngine()->ReadRecord(kKindDefect, defect->GetId(), image), dbOK);
    ASSERT_EQ(doc->GetEngine()->UpdateRecord(kKindDefect, defect->GetId(), image), dbOK);  // a new image
    ui.Clear();
    // No new defect, yet the mailbox is empty afterwards: the mail was recognised and deleted.
    EXPECT_EQ(Import(relays.Address()), 0u);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{});
    EXPECT_EQ(DefectCount(), 1u);
    EXPECT_EQ(server.Mailbox().size(), 0u);
}

// The claims of two copies on one file and of two mailboxes of one host:
// a claim holds its mail for its own mailbox only, while its defect is the
// one its group stored (edited or deleted since), never once that group
// was cut short; the record reads back as written.
TEST_F(MailImportTest, ClaimsOfTwoCopiesAndTwoMailboxesOnOneHost)
{
    OpenNew(1, "shared.ovr");
    CDBEngine other;
    ASSERT_EQ(other.Open(dir.File("shared.ovr")), 0u);
    ASSERT_EQ(other.SetLockingEnabled(1), 0u);
    // A host without a port and the same host with :110 name one mailbox, since 110 is the usual
    // POP3 port; 2110 makes it another. mine and theirs work on one file through two engines, as
    // two running copies would.
    CMailboxClaims mine(*doc->GetEngine(), "pop.example.org", "bugs");
    CMailboxClaims theirs(other, "pop.example.org:110", "bugs");
    CMailboxClaims otherPort(other, "pop.example.org:2110", "bugs");
    // All three load while there are no claims yet, so what Held finds later was added after the
    // load, by the other engine in the case of theirs.
    ASSERT_EQ(mine.Load(), dbOK);
    ASSERT_EQ(theirs.Load(), dbOK);
    ASSERT_EQ(otherPort.Load(), dbOK);
    // Stores a defect under the given key. A claim names both the id and the key of its defect, so
    // the two can be told to belong together.
    const auto stored = [&](const std::string& summary, uint32_t key) {
        auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
        defect->SetSummary(summary);
        defect->SetReservedNumber(key);
        EXPECT_EQ(doc->GetDefectTable()->AddRecord(defect), dbOK);
        return defect;
    };
    // Id and key of the claim match the defect, so this is the claim that holds its mail.
    CDefect* one = stored("One", 11);
    ASSERT_EQ(mine.Add("U:1", "<one@example.org>", one->GetId(), 11), dbOK);
    // The defect has key 22 but the claim says 99, so the record found under that id is not the
    // one the claim was made for.
    CDefect* two = stored("Two", 22);
    ASSERT_EQ(mine.Add("U:2", "<two@example.org>", two->GetId(), 99), dbOK);  // a later defect given the id
    // No defect was ever added under this id.
    ASSERT_EQ(mine.Add("M:<three@example.org>", "<three@example.org>", two->GetId() + 5, 33), dbOK);  // cut short
    struct Case {
        CMailboxClaims* claims;
        const char* id;
        const char* messageId;
        bool held;
    };
    const auto look = [&](const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.id) + " " + c.messageId);
            // Starts as the opposite of the expected value, so a call that leaves it unset fails
            // the check.
            bool held = !c.held;
            ASSERT_EQ(c.claims->Held(c.id, c.messageId, held), dbOK);
            EXPECT_EQ(held, c.held);
        }
    };
    // The same UIDL is not enough: with another Message-ID, or none, the mail counts as a
    // different one.
    look({{&theirs, "U:1", "<one@example.org>", true},
          {&otherPort, "U:1", "<one@example.org>", false},  // another mailbox of the host
          {&theirs, "U:1", "<another@example.org>", false},
          {&theirs, "U:1", "", false},
          {&theirs, "U:2", "<two@example.org>", false},
          {&theirs, "M:<three@example.org>", "<three@example.org>", false}});
    // Edited, deleted: the claim still holds its mail.
    one->SetReference("edited");
    // The change is stored with the record, and the claim must still accept the defect as its own.
    ASSERT_EQ(doc->GetDefectTable()->UpdateRecord(one), dbOK);
    look({{&theirs, "U:1", "<one@example.org>", true}});
    // Takes the record out of the table without freeing it; the test does that in the next
    // statement. The defect was really stored once, so its mail must not come back as a new one,
    // unlike the claim whose defect never existed.
    ASSERT_EQ(doc->GetDefectTable()->DeleteRecord(one, false), dbOK);
    delete one;
    look({{&theirs, "U:1", "<one@example.org>", true}});
    // The cut ones go with the next forget, the held one stays.
    ASSERT_EQ(theirs.Forget({}), dbOK);
    // Loaded again because the claims were removed through the other engine.
    ASSERT_EQ(mine.Load(), dbOK);
    EXPECT_EQ(mine.Loaded(), std::vector<std::string>{"U:1"});

    // The id of 300 characters is longer than a record keeps. The numbers differ from each other
    // and one is negative, so swapped fields or a lost sign would show.
    ImportClaim claim{kClaimFolderFile, "in", std::string(300, 'x'), 1, 2, -3, 4, 5, 6};
    ImportClaim back;
    ASSERT_TRUE(ReadImportClaim(WriteImportClaim(claim), back));
    // Cut to the 255 characters that are stored, so the whole claim can be compared with the one
    // read back.
    claim.id.resize(255);
    EXPECT_EQ(back, claim);
    // A record that lacks its last byte must be refused instead of being read in part.
    std::vector<uint8_t> image = WriteImportClaim(claim);
    image.pop_back();
    EXPECT_FALSE(ReadImportClaim(image, back));
    other.Close();
}

TEST_F(Pop3ImportTest, AWrongPasswordShowsTheServersTextAndStageFour)
{
    CPop3TestServer server;
    ASSERT_EQ(server.Error(), "");
    server.AddMessage(Mail("From: Ann <ann@example.org>\r\nSubject: Kept\r\n", "x\r\n"));
    // The second argument replaces only the password; the user stays the one the server knows.
    EXPECT_EQ(Import(server.Address(), "wrong"), 0u);
    // The server's own words come first, then the message that ends the session.
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{"ERR [AUTH] Authentication failed.",
                                                    "An error occured while talking to the POP3 server: 4 0"}));
    EXPECT_EQ(server.Mailbox().size(), 1u);
}

// ---- the POP3 session against a scripted server

namespace {

// Answers each command from the table; an answer without a final line end
// is sent and the connection closed. Lines not in it get "-ERR".
std::function<void(CFakeConnection&)> Pop3Script(std::vector<std::pair<std::string, std::string>> answers)
{
    // The script owns a copy of the table, so the caller's vector may be gone when a client
    // connects.
    return [answers](CFakeConnection& c) {
        c.Send("+OK ready\r\n");
        std::string line;
        while (c.ReadLine(line)) {
            std::string answer = "-ERR unknown\r\n";
            // There is no break, so of two entries for one command the later one is used. Commands
            // are compared as whole lines.
            for (const auto& [command, reply] : answers)
                if (line == command)
                    answer = reply;
            c.Send(answer);
            // An answer that does not end in a line end imitates a connection lost in mid-reply.
            // The size test comes first, since size() - 2 would wrap around for a shorter answer.
            if (line == "QUIT" || answer.size() < 2 || answer.compare(answer.size() - 2, 2, "\r\n") != 0)
                return;
        }
    };
}

}  // namespace

namespace {

// A mailbox of the given mails, UIDL "1", "2", ... as numbered; QUIT ends
// the connection unanswered when drop is set.
CFakeServer::Script Pop3Mailbox(std::shared_ptr<const std::vector<std::string>> mails, bool drop)
{
    // The shared pointer keeps the mails alive for as long as a script uses them.
    return [mails, drop](CFakeConnection& c) {
        c.Send("+OK ready\r\n");
        // Gives the number after the command, or 0 if it is missing or out of range. With 3 mails,
        // "DELE 4" gives 0 and is answered with -ERR; other results can be used as an index after
        // subtracting 1.
        const auto number = [&](const std::string& line, size_t from) {
            const unsigned long n = std::strtoul(line.c_str() + from, nullptr, 10);
            return n >= 1 && n <= mails->size() ? size_t(n) : size_t(0);
        };
        std::string line;
        while (c.ReadLine(line)) {
            if (line == "QUIT") {
                // Without the answer the client cannot know whether its deletions took effect.
                if (!drop)
                    c.Send("+OK bye\r\n");
                return;
            }
            if (line.rfind("USER ", 0) == 0 || line.rfind("PASS ", 0) == 0) {
                c.Send("+OK\r\n");
            } else if (line == "STAT") {
                // The total of 100 is fixed and not the sum of the mails; the size of each comes
                // from LIST.
                c.Send("+OK " + std::to_string(mails->size()) + " 100\r\n");
            } else if (line == "UIDL") {
                std::string listing = "+OK\r\n";
                // Every mailbox numbers its mails from 1, so two servers give out the same UIDLs
                // for different mails.
                for (size_t n = 1; n <= mails->size(); ++n)
                    listing += std::to_string(n) + " " + std::to_string(n) + "\r\n";
                c.Send(listing + ".\r\n");
            } else if (line.rfind("LIST ", 0) == 0 && number(line, 5)) {
                const size_t n = number(line, 5);
                c.Send("+OK " + std::to_string(n) + " " + std::to_string((*mails)[n - 1].size()) + "\r\n");
            } else if (line.rfind("RETR ", 0) == 0 && number(line, 5)) {
                // The mail must end with a line end for the dot to stand on a line of its own.
                // Leading dots are not doubled here, so no line of a mail may begin with one.
                c.Send("+OK\r\n" + (*mails)[number(line, 5) - 1] + ".\r\n");
            } else if (line.rfind("DELE ", 0) == 0 && number(line, 5)) {
                // Nothing is removed: the next connection offers the same mails unless its script
                // was given another list.
                c.Send("+OK\r\n");
            } else {
                c.Send("-ERR unknown\r\n");
            }
        }
    };
}

// Server name and number go into both the subject and the Message-ID, so mails with the same UIDL
// on two servers can be told apart. A count of 0 gives an empty mailbox.
std::shared_ptr<const std::vector<std::string>> NumberedMails(const std::string& server, size_t count)
{
    auto mails = std::make_shared<std::vector<std::string>>();
    for (size_t n = 1; n <= count; ++n)
        mails->push_back(Mail("From: Ann <ann@example.org>\r\nSubject: " + server + " " + std::to_string(n) +
                                  "\r\nMessage-ID: <" + std::to_string(n) + "@" + server + ">\r\n",
                              "text\r\n"));
    return mails;
}

// Counts the lines that begin with the prefix; rfind from position 0 does not match further along
// the line.
size_t Count(const std::vector<std::string>& lines, const std::string& prefix)
{
    return size_t(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

}  // namespace

// Two servers on one host behind two ports, one account name and the same
// UIDLs: the mails one remembers after a drop at QUIT are not the other's,
// which are read and imported; the first deletes its own once read.
TEST_F(Pop3ImportTest, TwoMailboxesOnOneHostKeepTheirOwnRememberedMails)
{
    const auto first = NumberedMails("first", 3), second = NumberedMails("second", 3);
    // One script for each connection in turn: a drop at QUIT, the same mails again, and then a
    // mailbox that lists none.
    CFakeServer one({Pop3Mailbox(first, true), Pop3Mailbox(first, false), Pop3Mailbox(NumberedMails("first", 0), false)});
    CFakeServer two(Pop3Mailbox(second, false));
    EXPECT_EQ(Import(one.Address(), "pw", "u"), 3u);
    // All three are imported even though the host, the account and the UIDLs are those the first
    // mailbox is remembered by.
    EXPECT_EQ(Import(two.Address(), "pw", "u"), 3u);
    const std::vector<std::string> lines = two.Lines();
    EXPECT_EQ(Count(lines, "RETR "), 3u);
    EXPECT_EQ(Count(lines, "DELE "), 3u);
    EXPECT_EQ(Import(one.Address(), "pw", "u"), 0u) << "its own, deleted once read";
    // Three from each server; the repeated check of the first added none.
    EXPECT_EQ(DefectCount(), 6u);
    EXPECT_NE(DefectBySummary("second 1"), nullptr);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{});
    // An hour on, a check whose listing lacks them forgets them.
    EXPECT_EQ(Claims(*doc->GetEngine()).size(), 6u);
    clock.SetLocal({2026, 1, 1, 13, 0, 0, 5});
    // Uses the third script, whose empty listing shows that the mails are really gone. The claims
    // then drop from 6 to the 3 of the other mailbox.
    EXPECT_EQ(Import(one.Address(), "pw", "u"), 0u);
    EXPECT_EQ(Claims(*doc->GetEngine()).size(), 3u) << "the other mailbox's stay";
}

// A check of more mails than are kept, then a drop at QUIT: the list keeps
// every one of them, and the next check imports none again.
TEST_F(Pop3ImportTest, AThousandAndTwoHundredMailsAndADropAtQuitImportEachOnce)
{
    OpenNew(1, "many.ovr");
    // Both connections share one list, so the second check meets the very mails the first has
    // stored.
    const auto mails = NumberedMails("many", 1200);
    CFakeServer server({Pop3Mailbox(mails, true), Pop3Mailbox(mails, false)});
    EXPECT_EQ(Import(server.Address(), "pw", "u"), 1200u);
    EXPECT_EQ(Import(server.Address(), "pw", "u"), 0u);
    EXPECT_EQ(DefectCount(), 1200u);
    const std::vector<std::string> lines = server.Lines();
    // 1200 in each of the two checks: the mails left by the drop are deleted in the second without
    // becoming defects.
    EXPECT_EQ(Count(lines, "DELE "), 2400u);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{});
    // A claim costs one small record: the file stays within a few times
    // its compacted size.
    const std::string path = doc->GetProjectPath();
    // Closed first so that the size on the disk is final and the file can be opened by an engine
    // of its own.
    ASSERT_TRUE(doc->CloseProject());
    const uintmax_t checked = std::filesystem::file_size(path);
    {
        // The block ends the life of the engine before the compacted size is taken.
        CDBEngine engine;
        ASSERT_EQ(engine.Open(path), dbOK);
        ASSERT_EQ(engine.CompactProjectFile(), dbOK);
    }
    const uintmax_t compacted = std::filesystem::file_size(path);
    std::printf("1200 mails: %ju bytes after the checks, %ju compacted\n", checked, compacted);
    EXPECT_LT(checked, 3 * compacted);
    // The project was closed for the measurement, so the fixture gets an open one again.
    OpenNew(0, "after.ovr");
}

TEST_F(Pop3ImportTest, SessionsWithAScriptedServer)
{
    // The replies most cases share. UIDL is in no table, so the script refuses it and the sessions
    // go on without it.
    const std::pair<std::string, std::string> user{"USER tester", "+OK\r\n"}, pass{"PASS pw", "+OK\r\n"},
        quit{"QUIT", "+OK bye\r\n"}, one{"STAT", "+OK 1 40\r\n"}, list{"LIST 1", "+OK 1 40\r\n"};
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> answers;
        std::string account;
        std::vector<std::string> lines;
        std::vector<std::string> texts;
    };
    // The expected lines are the complete conversation, so an extra command fails the case. After
    // a cut RETR there must be neither DELE nor QUIT, while a mail that is passed over still lets
    // the session end with QUIT. The account with a line end would otherwise reach the server as
    // two commands.
    const std::vector<Case> cases = {
        {"an empty mailbox: USER, PASS, STAT and QUIT only", {user, pass, {"STAT", "+OK 0 0\r\n"}, quit}, "tester",
         {"USER tester", "PASS pw", "STAT", "QUIT"}, {}},
        // Another copy's QUIT deleted it after this session's listing.
        {"a refused RETR passes the mail over quietly",
         {user, pass, one, list, {"RETR 1", "-ERR Message 1 expunged.\r\n"}, quit}, "tester",
         {"USER tester", "PASS pw", "STAT", "UIDL", "LIST 1", "RETR 1", "QUIT"}, {}},
        {"a refused LIST too", {user, pass, one, {"LIST 1", "-ERR Message 1 expunged.\r\n"}, quit}, "tester",
         {"USER tester", "PASS pw", "STAT", "UIDL", "LIST 1", "QUIT"}, {}},
        {"a disconnect in RETR keeps the mail",
         {user, pass, one, list, {"RETR 1", "+OK\r\nFrom: a@example.org\r\nSubject: cut"}}, "tester",
         {"USER tester", "PASS pw", "STAT", "UIDL", "LIST 1", "RETR 1"},
         {"ReceiveData failed: 3", "An error occured while talking to the POP3 server: 8 3"}},
        {"a size of 0 is neither retrieved nor deleted", {user, pass, one, {"LIST 1", "+OK 1 0\r\n"}, quit}, "tester",
         {"USER tester", "PASS pw", "STAT", "UIDL", "LIST 1", "QUIT"}, {}},
        {"a user name with a line end is never sent", {quit}, "tester\r\nDELE 1",
         {"QUIT"}, {"USER failed: 2", "An error occured while talking to the POP3 server: 3 2"}},
    };
    for (const Case& c : cases) {
        ui.Clear();
        // Each case gets a new server and a new client, so no state of a session carries over.
        CFakeServer server(Pop3Script(c.answers));
        CPop3Client client;
        client.SetTimeouts(2000, 2000);
        // None of these sessions may make a defect, so one expectation covers them all.
        EXPECT_EQ(ImportPop3Mail(*doc, client, server.Address(), c.account, "pw"), 0u) << c.what;
        EXPECT_EQ(server.Lines(), c.lines) << c.what;
        EXPECT_EQ(ui.Texts(), c.texts) << c.what;
        EXPECT_EQ(DefectCount(), 0u) << c.what;
    }
}

// The window's own check (the default client) over a server that stops
// answering after its greeting: every slice of the wait lets the window's
// events in, the status line counts the wait towards its limit, and the
// check gives up at the minute. Each slice passes ten seconds of the clock.
TEST_F(Pop3ImportTest, AServerThatStopsAnsweringIsGivenUpAtTheMinuteCountedOnTheStatusLine)
{
    // Moves the test clock forward whenever the client lets events in, so a minute of waiting
    // passes in a moment.
    class CWaitingUserInterface : public CRecordingUserInterface {
    public:
        explicit CWaitingUserInterface(CManualClock& clock) : m_clock(clock) {}
        void IdleAnswering() override
        {
            ++waits;
            // 10000 milliseconds are the ten seconds that the expected status texts count in.
            m_clock.Advance(10000);
        }
        int waits = 0;

    private:
        CManualClock& m_clock;
    } sink(clock);
    // Replaces the recorder of the fixture, so messages and status texts are read from sink here
    // and not from ui.
    CServiceGuard sinkGuard(SetUserInterface, &sink);
    CFakeServer server([](CFakeConnection& c) {
        c.Send("+OK ready\r\n");
        // Takes in what the client sends without answering it.
        c.Drain();
    });
    const std::string address = server.Address();
    // The overload without a client, so the time limits are the built-in ones and not those a test
    // sets.
    EXPECT_EQ(ImportPop3Mail(*doc, address, "bugs", "pw"), 0u);
    // Six slices of the stalled wait (a slow greeting may add some).
    EXPECT_GE(sink.waits, 6);
    EXPECT_EQ(server.Lines(), std::vector<std::string>{"USER bugs"});
    EXPECT_EQ(sink.Texts(), (std::vector<std::string>{"USER failed: 1",
                                                      "An error occured while talking to the POP3 server: 3 1"}));
    std::vector<std::string> counted;
    // Gives five texts, for 10 to 50 seconds. At 60 the check gives up, so there is no sixth.
    for (int seconds = 10; seconds <= 50; seconds += 10)
        counted.push_back("The mail server " + address + " has not answered for " + std::to_string(seconds) +
                          " seconds; the check gives up after 60.");
    // Also guards the step back of five from the end.
    ASSERT_GE(sink.statusTexts.size(), counted.size() + 1);
    EXPECT_EQ(sink.statusTexts.front(), "Checking for mail at " + address + "...");
    // Only the last five are compared, since a slow greeting may have put others in between.
    EXPECT_EQ(std::vector<std::string>(sink.statusTexts.end() - 5, sink.statusTexts.end()), counted);
    // The check has to end its long work after a failure too.
    EXPECT_FALSE(LongWorkRunning());
}

// A server that sends each reply a piece at a time, one piece for each
// slice of the client's wait (ten seconds of the clock): a greeting that
// drips a byte at a time is given up at the minute however long it goes on,
// while a mail that keeps coming at ten kilobytes a slice is taken whole.
TEST_F(Pop3ImportTest, AReplyThatComesInPiecesIsGivenUpAtTheMinuteUnlessItKeepsComing)
{
    // Ties the pace of the server to the client's waiting. Each slice the client waits adds one
    // credit, and the server's script spends one credit for each piece it sends.
    class CDrippingServer : public CRecordingUserInterface {
    public:
        explicit CDrippingServer(CManualClock& clock) : m_clock(clock) {}
        void IdleAnswering() override
        {
            ++waits;
            m_clock.Advance(10000);
            // The server's script uses the credits from another thread, so they are only touched
            // under the mutex. They add up if the server falls behind, and no slice is lost.
            std::lock_guard lock(m_mutex);
            ++m_credit;
            m_more.notify_one();
        }
        // Sends the text in pieces of the given size, a piece a slice.
        void Drip(CFakeConnection& c, const std::string& text, size_t piece)
        {
            for (size_t at = 0; at < text.size(); at += piece) {
                std::unique_lock lock(m_mutex);
                // The ten seconds are real time and keep the script from waiting for ever if no
                // credit comes. It stops in that case, and also when the client is done.
                if (!m_more.wait_for(lock, std::chrono::seconds(10), [this] { return m_credit > 0 || m_ended; }) ||
                    m_ended)
                    return;
                --m_credit;
                // Released before sending, so a slow send does not hold up the client in
                // IdleAnswering.
                lock.unlock();
                c.Send(text.substr(at, piece));
            }
        }
        // The client is done: the rest is never sent.
        void End(bool ended)
        {
            // Called with true to wake and stop a script that still waits in Drip, and with false
            // to make the object ready for the next server.
            std::lock_guard lock(m_mutex);
            m_ended = ended;
            // Credits left from the first server would let several pieces of the next one go out
            // at once.
            m_credit = 0;
            m_more.notify_one();
        }
        int waits = 0;

    private:
        CManualClock& m_clock;
        std::mutex m_mutex;
        std::condition_variable m_more;
        int m_credit = 0;
        bool m_ended = false;
    } sink(clock);
    CServiceGuard sinkGuard(SetUserInterface, &sink);

    CFakeServer greeting([&sink](CFakeConnection& c) {
        // The greeting has 66 bytes, 4 before the letters and 2 after them. At a byte for each ten
        // seconds it would take 660 seconds, far past the limit.
        sink.Drip(c, "+OK " + std::string(60, 'x') + "\r\n", 1);
        c.Drain();
    });
    EXPECT_EQ(ImportPop3Mail(*doc, greeting.Address(), "bugs", "pw"), 0u);
    // The script may still be waiting for credit, and no more will come from this client.
    sink.End(true);
    // Six slices make the minute, with one more allowed. A limit that started again with each byte
    // would let the whole greeting through.
    EXPECT_LE(sink.waits, 7) << "given up at the minute";
    EXPECT_EQ(sink.Texts(), std::vector<std::string>{"An error occured while talking to the POP3 server: 2 1"});
    EXPECT_EQ(greeting.Lines(), std::vector<std::string>{}) << "nothing sent after a greeting that never ended";
    EXPECT_EQ(DefectCount(), 0u);

    std::string body;
    // Lines of 72 bytes are added until the body reaches 200 KiB.
    while (body.size() < 200 * 1024)
        body += std::string(70, 'b') + "\r\n";
    const std::string mail = "From: Ann <ann@example.org>\r\nSubject: Long\r\n\r\n" + body;
    CFakeServer slow([&sink, &mail](CFakeConnection& c) {
        c.Send("+OK ready\r\n");
        std::string line;
        // Answers a session with one mail. Only the reply to RETR is sent in pieces, so the
        // waiting that is counted comes from the mail itself.
        while (c.ReadLine(line)) {
            if (line == "STAT")
                c.Send("+OK 1 " + std::to_string(mail.size()) + "\r\n");
            else if (line == "UIDL")
                c.Send("+OK\r\n1 long\r\n.\r\n");
            else if (line == "LIST 1")
                c.Send("+OK 1 " + std::to_string(mail.size()) + "\r\n");
            else if (line == "RETR 1")
                sink.Drip(c, "+OK\r\n" + mail + ".\r\n", 10 * 1024);
            else if (line == "QUIT")
                return c.Send("+OK bye\r\n");
            else
                c.Send("+OK\r\n");
        }
    });
    // Needed before the client connects, or Drip would return at once.
    sink.End(false);
    sink.waits = 0;
    EXPECT_EQ(ImportPop3Mail(*doc, slow.Address(), "bugs", "pw"), 1u);
    // At 10 KiB a piece the mail needs more than twenty pieces, which is over 200 seconds on the
    // clock. The minute must therefore not apply to the reply as a whole as long as enough of it
    // keeps arriving.
    EXPECT_GE(sink.waits, 20) << "longer than the minute";
    EXPECT_EQ(DefectCount(), 1u);
    const std::vector<std::string> lines = slow.Lines();
    // Taken whole and stored, the mail is deleted exactly once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "DELE 1"), 1);
}

TEST_F(Pop3ImportTest, NoServerGivesTheConnectWarning)
{
    // A loopback port on which nothing listens, so the connection is refused and the warning comes
    // without any session.
    const uint16_t port = FreeLoopbackPort();
    EXPECT_EQ(Import("127.0.0.1:" + std::to_string(port)), 0u);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Could not connect to POP3 server. Check the POP server address and "
                                                   "your TCP/IP network connection."});
}

// The document's own check, through the mail service's import, with the
// password the secret store keeps (never the project file).
TEST_F(Pop3ImportTest, TheDocumentsCheckUsesThePasswordOfTheSecretStore)
{
    CPop3TestServer server;
    ASSERT_EQ(server.Error(), "");
    server.AddMessage(Mail("From: Ann <ann@example.org>\r\nSubject: Checked\r\n", "x\r\n"));
    // The three strings are the address, the user and the password that CheckMailImport uses
    // later, as it takes no arguments.
    doc->SetPrefString1(server.Address());
    doc->SetPrefString2(CPop3TestServer::kUser);
    doc->SetPrefString3(CPop3TestServer::kPassword);
    ASSERT_EQ(doc->SaveSettings2(), 0u);
    // Closed so that the settings can be read straight from the file.
    ASSERT_TRUE(doc->CloseProject());
    const std::string path = dir.File("mail.ovr");
    const std::vector<uint8_t> item = Item(path, kKindMisc, kMiscMailImport);
    // The raw record of the import settings must not contain the password anywhere.
    EXPECT_EQ(std::string(item.begin(), item.end()).find(CPop3TestServer::kPassword), std::string::npos);

    doc = std::make_unique<CDBDoc>();
    // The new document knows only what was saved, so a login that works below must have got its
    // password from outside the file.
    ASSERT_TRUE(doc->OpenProject(path, nullptr, nullptr));
    // The document reaches the import through this registered function; it is taken out again
    // right after the check.
    SetPop3Import(&ImportPop3Mail);
    importMail.calls.clear();
    doc->CheckMailImport();
    SetPop3Import(nullptr);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{});
    ASSERT_EQ(DefectCount(), 1u);
    EXPECT_EQ(LastDefect()->GetSummary(), "Checked");
    EXPECT_EQ(server.Mailbox().size(), 0u);
    // The check acknowledges the mail just as a direct import does, and delivers the queued mail
    // once.
    EXPECT_EQ(importMail.acks.size(), 1u);
    EXPECT_EQ(importMail.calls, std::vector<std::string>{"Deliver"});
}
