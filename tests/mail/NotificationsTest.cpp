/*
 * Checks who gets mail about a defect, by which transport and with what text, by calling the
 * notification functions and reading what they queue. Most steps fill a queue, compare its
 * addresses and empty it again, because a message left behind would count in the next step. The
 * tests on MailToServerTest go further: CMailService sends through the system transports to an
 * SMTP test server, and the stored messages are read back. Document, users, preferences and clock
 * come from the MailDocTest base, so a test changes them in place before it calls the code under
 * test.
 */
#include "mail/Notifications.h"

#include "filters/Filter.h"
#include "filters/FilterTable.h"
#include "foundation/Dates.h"
#include "foundation/LongText.h"
#include "mail/MailService.h"
#include "mail/MailTemplates.h"
#include "mail/SystemMailTransports.h"
#include "model/ReportedBy.h"
#include "store/DBEngine.h"
#include "store/DBStatus.h"
#include "tests/mail/FakeTransports.h"
#include "tests/mail/MailServers.h"
#include "tests/mail/MailTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class NotificationsTest : public MailDocTest {
protected:
    // The old entry goes first, so a defect that already has a reporter changes to the given
    // person instead of gaining a second one; a later step of the recipients test relies on this.
    static void SetFoundBy(CDefect& defect, uint32_t person)
    {
        defect.DeleteReportedBy();
        auto entry = std::make_unique<CReportedBy>();
        entry->SetReporterId(person);
        defect.AddReportedBy(std::move(entry));
    }
    // The defect is built in memory and belongs to the caller; it is not added to the document
    // here, so its number is simply the one passed. Tests pass 0 as the assignee when the defect
    // is nobody's.
    std::unique_ptr<CDefect> Defect(uint32_t number, uint32_t assignedTo, uint32_t foundBy)
    {
        auto defect = std::make_unique<CDefect>(doc.get());
        defect->SetNumber(number);
        defect->SetSummary("Crash on save");
        defect->SetNumericField(kDefectAssignedTo, assignedTo);
        SetFoundBy(*defect, foundBy);
        return defect;
    }
};

TEST_F(NotificationsTest, RecipientsByFlagsFiltersGroupsAndNotifyList)
{
    // Notify flags are bits: 4 asks for mail about new defects, 2 about changes and 1 about being
    // assigned; 16 narrows the changes to defects assigned to that person, and 8 leaves out what
    // the person did.
    admin->SetEmailAddress("admin@example.org");
    admin->SetNotifyFlags(4 | 8);  // not when I made the change myself
    CUser* added = AddPerson("Added", "added@example.org", 4);
    CUser* mine = AddPerson("Mine", "mine@example.org", 2 | 16);
    CUser* filtered = AddPerson("Filtered", "filtered@example.org", 4 | 2);
    // The filter passes no defect, so Filtered, despite flags 4 and 2, can be reached through the
    // notify list only.
    filtered->SetMailFilterId(AddFilter([](const CDefect&) { return false; }));
    CUser* deleted = AddPerson("Deleted", "deleted@example.org", 4 | 2);
    deleted->SetDeleted(true);
    CUser* ownOnly = AddPerson("OwnOnly", "own@example.org", 4 | 2);
    // This group shows its members just the defects they found, so flag 4 brings OwnOnly nothing
    // until the defect's reporter is changed further down.
    ownOnly->SetUserGroupId(AddGroup(1, 0)->GetId());
    CUser* hidden = AddPerson("Hidden", "hidden@example.org", 0);
    // The group's view leaves out number 7, which is the number of the defect built below.
    hidden->SetUserGroupId(AddGroup(0, AddFilter([](const CDefect& d) { return d.GetNumber() != 7; }))->GetId());
    CUser* customer = AddPerson("Customer", "customer@example.org", 0, 1, true);
    customer->SetUserGroupId(hidden->GetUserGroupId());  // groups do not limit customers
    CUser* changes = AddPerson("Changes", "changes@example.org", 2);

    auto defect = Defect(7, mine->GetId(), added->GetId());
    for (CUser* p : {added, customer, hidden, filtered, deleted})
        defect->AddToNotifyList(p->GetId());

    // Added: flag 4; the notify list bypasses flags and the mail filter but
    // neither deletion nor the group's view; each person once.
    NotifyNewDefect(*doc, *defect);
    // Those reached by flags come first, then the notify list in the order it was filled. Added is
    // on both and appears once. Hidden and Deleted drop out of the list, and the admin, who has
    // flag 4, is held back by flag 8 as the one acting.
    EXPECT_EQ(Addresses(SmtpQueue()), "added@example.org,customer@example.org,filtered@example.org");
    SmtpQueue().DeleteAll();

    // Changed: flag 2; flag 16 only while assigned to that person.
    NotifyDefectChanges(*doc, *defect, nullptr);
    // Changes and Mine come by flag 2, Mine because the defect is assigned to that person. Added
    // has flag 4 only and now comes through the notify list. Changes was created after Mine but
    // stands first, so the flagged people do not follow the order of creation.
    EXPECT_EQ(Addresses(SmtpQueue()),
              "changes@example.org,mine@example.org,added@example.org,customer@example.org,filtered@example.org");
    SmtpQueue().DeleteAll();
    // With the assignment moved away flag 16 silences Mine, and with the list emptied nobody comes
    // in by that road, which leaves flag 2 alone.
    defect->SetNumericField(kDefectAssignedTo, changes->GetId());
    defect->SetNotifyList({});
    NotifyDefectChanges(*doc, *defect, nullptr);
    EXPECT_EQ(Addresses(SmtpQueue()), "changes@example.org");
    SmtpQueue().DeleteAll();

    // The own-defects-only person hears of the defects it found.
    SetFoundBy(*defect, ownOnly->GetId());
    NotifyNewDefect(*doc, *defect);
    EXPECT_EQ(Addresses(SmtpQueue()), "added@example.org,own@example.org");
    SmtpQueue().DeleteAll();
    deleted->SetNotifyFlags(1);
    // The result is 0 although nothing is queued: being held back by the rules is not a failure to
    // send, so the queue count has to be checked as well.
    EXPECT_EQ(NotifyAssignedUser(*doc, deleted, *defect), 0);
    EXPECT_EQ(SmtpQueue().GetCount(), 0u);
}

// A person hears of a defect only as their own group lets them see it:
// without View Defects, or with a group that is gone, nothing
// comes by any road (flags, the notify list, the assignment); customers,
// whom groups do not limit, still do.
TEST_F(NotificationsTest, RecipientsWhoseGroupDeniesViewDefectsOrIsGoneGetNoMail)
{
    CUser* seeing = AddPerson("Seeing", "seeing@example.org", 4 | 1);
    CUser* denied = AddPerson("Denied", "denied@example.org", 4 | 1);
    CUserGroup* noDefects = AddGroup(0, 0);
    // Command 2 is View Defects; the group limits nothing else, so this command alone makes the
    // difference for its members.
    noDefects->SetDisabledCommands({2});
    denied->SetUserGroupId(noDefects->GetId());
    CUser* orphan = AddPerson("Orphan", "orphan@example.org", 4 | 1);
    orphan->SetUserGroupId(9999);  // a group nobody stores
    CUser* customer = AddPerson("Customer", "customer@example.org", 0, 1, true);
    customer->SetUserGroupId(noDefects->GetId());

    auto defect = Defect(5, 0, seeing->GetId());
    for (CUser* p : {denied, orphan, customer})
        defect->AddToNotifyList(p->GetId());
    NotifyNewDefect(*doc, *defect);
    // Denied and the customer share the group and are both on the list, yet only the customer gets
    // through. Seeing comes by flag 4.
    EXPECT_EQ(Addresses(SmtpQueue()), "seeing@example.org,customer@example.org");
    SmtpQueue().DeleteAll();
    for (CUser* p : {denied, orphan}) {
        SCOPED_TRACE(p == denied ? "View Defects denied" : "group gone");
        // The defect really is assigned to the person, and flag 1 is set, so only the group can
        // hold the mail back.
        defect->SetNumericField(kDefectAssignedTo, p->GetId());
        EXPECT_EQ(NotifyAssignedUser(*doc, p, *defect), 0);
        EXPECT_EQ(SmtpQueue().GetCount(), 0u);
    }
}

// No group limits a customer, so the flags alone mail a customer only
// about the defects they reported; the notify list still reaches them.
TEST_F(NotificationsTest, ACustomersFlagsCoverOnlyTheDefectsTheyReported)
{
    CUser* customer = AddPerson("Customer", "customer@example.org", 4 | 2, 1, true);
    CUser* other = AddPerson("Other", "other@example.org", 0, 1, true);
    struct Row {
        const char* name;
        bool reported, listed;
        const char* mailed;
    };
    // The customer has flags 4 and 2, so each row must give the same answer for a new and for a
    // changed defect. An empty address text means that nobody is mailed.
    const Row rows[] = {
        {"another customer's defect", false, false, ""},
        {"one they reported", true, false, "customer@example.org"},
        {"on the notify list", false, true, "customer@example.org"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto defect = Defect(3, 0, r.reported ? customer->GetId() : other->GetId());
        if (r.listed)
            defect->AddToNotifyList(customer->GetId());
        NotifyNewDefect(*doc, *defect);
        EXPECT_EQ(Addresses(SmtpQueue()), r.mailed);
        SmtpQueue().DeleteAll();
        NotifyDefectChanges(*doc, *defect, nullptr);
        EXPECT_EQ(Addresses(SmtpQueue()), r.mailed);
        SmtpQueue().DeleteAll();
    }
}

TEST_F(NotificationsTest, AssignedUserNeedsFlagOneAndPassesTheSameTests)
{
    CUser* assignee = AddPerson("Assignee", "assignee@example.org", 1);
    auto defect = Defect(3, assignee->GetId(), admin->GetId());
    EXPECT_EQ(NotifyAssignedUser(*doc, assignee, *defect), 0);
    ASSERT_EQ(SmtpQueue().GetCount(), 1u);
    SmtpQueue().SetActive(true);
    auto message = SmtpQueue().TakeFirst();
    EXPECT_EQ(message->GetSubject(), "Defect 3 has been assigned to you");
    // The 50 characters are 45 for the sentence, two \r and the first three letters of the summary
    // line, which shows that the body uses \r alone as its line end.
    EXPECT_EQ(message->GetBody().substr(0, 50), "Defect 3 was assigned to you on Mar 07, 2026.\r\rSum");

    assignee->SetNotifyFlags(2);
    EXPECT_EQ(NotifyAssignedUser(*doc, assignee, *defect), 0);
    // Flag 1 is set again so that the filter alone is left to stop the mail. In the same way the
    // admin below has flag 1 and is stopped by flag 8. The queue was emptied by TakeFirst, so the
    // one count at the end covers all three calls.
    assignee->SetNotifyFlags(1);
    assignee->SetMailFilterId(AddFilter([](const CDefect&) { return false; }));
    EXPECT_EQ(NotifyAssignedUser(*doc, assignee, *defect), 0);
    admin->SetNotifyFlags(1 | 8);
    EXPECT_EQ(NotifyAssignedUser(*doc, admin, *defect), 0);
    EXPECT_EQ(SmtpQueue().GetCount(), 0u);
}

TEST_F(NotificationsTest, RoutingByMailTypeAndTransports)
{
    // Result 0 means queued, 1 that no transport is on, 2 that the person could not be reached.
    // With both transports on, type 1 takes SMTP; with MAPI alone its address gets the prefix
    // "SMTP:". Types 6 and 7 append a domain, so "member" becomes a full address, while 2 and 8
    // need MAPI. Types 3 and 9 are refused even with a well-formed address. The address holding
    // \r\n is refused because its second half would become a command line of its own in the SMTP
    // dialogue.
    struct Case {
        uint16_t type;
        const char* address;
        bool mapi, smtp;
        const char* mapiQueue;
        const char* smtpQueue;
        uint16_t result;
    } cases[] = {
        {1, "a@example.org", false, false, "", "", 1},
        {1, "a@example.org", true, true, "", "a@example.org", 0},
        {1, "a@example.org", true, false, "SMTP:a@example.org", "", 0},
        {1, "nobody", false, true, "", "", 2},
        {1, "two@@example.org", false, true, "", "", 2},
        {2, "Office Box", true, true, "", "", 2},  // a blank is never handed on
        {2, "OfficeBox", true, true, "OfficeBox", "", 0},
        {2, "OfficeBox", false, true, "", "", 2},
        {3, "q@example.org", true, true, "", "", 2},
        {6, "member", false, true, "", "member@aol.com", 0},
        {7, "12345", true, false, "SMTP:12345@compuserve.com", "", 0},
        {8, "exchange", true, true, "exchange", "", 0},
        {1, "", true, true, "", "", 2},
        {1, "a@example.org>\r\nRCPT TO:<b@example.org", false, true, "", "", 2},
        {9, "a@example.org", true, true, "", "", 2},
    };
    for (const Case& c : cases) {
        prefs->m_mail.m_enableMAPI = c.mapi;
        prefs->m_mail.m_enableSMTP = c.smtp;
        CUser* person = AddPerson("P", c.address, 0, c.type);
        std::vector<CUser*> notSent;
        EXPECT_EQ(SendNotificationMail("s", "b", {person}, admin, &notSent), c.result) << c.type << c.address;
        EXPECT_EQ(Addresses(MapiQueue()), c.mapiQueue) << c.type << c.address;
        EXPECT_EQ(Addresses(SmtpQueue()), c.smtpQueue) << c.type << c.address;
        // The person is listed only for result 2; with no transport on, result 1 says it for the
        // whole call and the list stays empty.
        EXPECT_EQ(notSent.size(), c.result == 2 ? 1u : 0u);
        MapiQueue().DeleteAll();
        SmtpQueue().DeleteAll();
    }
}

TEST_F(NotificationsTest, MessageCarriesSenderSubjectAndBody)
{
    CUser* to = AddPerson("Ann", "ann@example.org");
    admin->SetEmailAddress("admin@example.org");
    ASSERT_EQ(SendNotificationMail("Hello", "Line 1\rLine 2", {to}, admin, nullptr), 0);
    prefs->m_mail.m_eMailReturnAddress = "robot@example.org";
    // Without a sending user the name stays empty and the return address from the preferences is
    // used, as the second message shows.
    ASSERT_EQ(SendNotificationMail("Anonymous", "x", {to}, nullptr, nullptr), 0);
    SmtpQueue().SetActive(true);
    auto first = SmtpQueue().TakeFirst();
    EXPECT_EQ(first->GetSenderName(), "Project Admin");
    EXPECT_EQ(first->GetSenderAddress(), "admin@example.org");
    EXPECT_EQ(first->GetSubject(), "Hello");
    EXPECT_EQ(first->GetBody(), "Line 1\rLine 2");
    EXPECT_EQ(first->Recipients()[0].GetName(), "Ann Tester");
    EXPECT_EQ(first->Recipients()[0].GetKind(), 1);
    auto second = SmtpQueue().TakeFirst();
    EXPECT_EQ(second->GetSenderName(), "");
    EXPECT_EQ(second->GetSenderAddress(), "robot@example.org");
}

TEST_F(NotificationsTest, TemplatesFallBackToBuiltInUntilTheProjectHasItsOwn)
{
    CLongText subject;
    CLongText body;
    ASSERT_TRUE(LoadMailTemplate(*doc, kTemplateMerged, subject, body));
    EXPECT_EQ(subject.GetString(), "Defects merged into #%DNUM%");
    EXPECT_EQ(body.GetString().substr(0, 8), "%CHNG%\r-");
    // Ids start at 1, and each up to kMailTemplateCount has a built-in text in a project that has
    // saved none; 7 lies beyond the last.
    for (uint32_t id = 1; id <= kMailTemplateCount; ++id)
        EXPECT_TRUE(LoadMailTemplate(*doc, id, subject, body)) << id;
    EXPECT_FALSE(LoadMailTemplate(*doc, 7, subject, body));

    ASSERT_TRUE(SaveMailTemplate(*doc, kTemplateChanged, CLongText("Changed: %DNUM%"),
                                 CLongText("%CHNG%\rby %SUMM%")));
    // Through a fresh engine on the same file.
    const std::string path = doc->GetProjectPath();
    // The document that saved the template goes before the file is opened again, so the text read
    // below can come only from the file.
    doc.reset();
    doc = std::make_unique<CDBDoc>();
    auto engine = std::make_unique<CDBEngine>();
    ASSERT_EQ(engine->Open(path), 0u);
    doc->SetEngine(std::move(engine));
    ASSERT_TRUE(LoadMailTemplate(*doc, kTemplateChanged, subject, body));
    EXPECT_EQ(subject.GetString(), "Changed: %DNUM%");

    // The change text stands for %CHNG%; a summary holding "%CHNG%" stays.
    CDefect defect(doc.get());
    defect.SetNumber(12);
    defect.SetSummary("text %CHNG% here");
    const std::string changes = "Status changed";
    TemplateMarkers markers;
    // The markers hold a pointer to the text, not a copy, so the string must live until the mail
    // is composed.
    markers.changes = &changes;
    // The template body is "%CHNG%\rby %SUMM%". The first marker becomes "Status changed" and the
    // second the summary; text put in is not searched for markers again, so the %CHNG% inside the
    // summary is kept.
    const ComposedMail mail = ComposeTemplateMail(*doc, kTemplateChanged, &defect, markers);
    EXPECT_EQ(mail.subject, "Changed: 12");
    EXPECT_EQ(mail.body, "Status changed\rby text %CHNG% here");
}

TEST_F(NotificationsTest, MailAcknowledgementGoesToTheReporterWithReferenceAndQuote)
{
    CUser* reporter = AddPerson("Ann", "ann@example.org", 0, 1, true);
    CDefect defect(doc.get());
    defect.SetSummary("Crash on start");
    CMailService service;
    service.QueueMailAcknowledgement(*doc, defect, *reporter, "4711", "> It crashes.");
    SmtpQueue().SetActive(true);
    auto message = SmtpQueue().TakeFirst();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->Recipients()[0].GetAddress(), "ann@example.org");
    EXPECT_NE(message->GetBody().find("Reference No. 4711\r"), std::string::npos);
    EXPECT_NE(message->GetBody().find("> It crashes.\r"), std::string::npos);
    // Neither the summary nor the quote contains a percent sign, so one found here would be a
    // marker that was not filled in.
    EXPECT_EQ(message->GetBody().find('%'), std::string::npos);
    EXPECT_EQ(SmtpQueue().TakeFirst(), nullptr);
}

// ---- to a real server, through the sender loop and its real client

class MailToServerTest : public NotificationsTest {
protected:
    // Send Mail's dialog, with Send pressed on what it was given.
    class CPressSend : public IMailDialogs {
    public:
        // Only the subject is replaced; recipients and body stay as the service passed them.
        // Returning true stands for Send.
        bool RunSendMail(CDBDoc&, std::vector<uint32_t>&, std::string& subject, std::string&) override
        {
            subject = next;
            return true;
        }
        void RunTemplates(CDBDoc&) override {}
        std::string next;
    };

    // The base comes first because it prepares the preferences changed here. The server is a
    // member and has been started by its constructor, so its error is checked before its address
    // is used.
    void SetUp() override
    {
        NotificationsTest::SetUp();
        ASSERT_EQ(server.Error(), "");
        prefs->m_mail.m_smtpHost = server.Address();
        service.SetDialogs(&dialogs);
        // As a project opened: nothing told yet.
        ForgetToldSenderAddresses();
    }
    // The tests read the server straight after this call, so SendMail delivers by itself, whereas
    // the Notify functions leave their mail in the queue until SendQueuedMail.
    void SendMail(CUser* to, const std::string& subject)
    {
        dialogs.next = subject;
        service.SendMail(*doc, {to->GetId()}, "", "Hello");
    }
    // One line of each stored message: the envelope's sender, or the
    // header named (its value).
    std::vector<std::string> Stored(const std::string& header)
    {
        // A stored message is the envelope lines, an empty line, then the mail itself. The
        // envelope ends its lines with \n and the mail with \r\n, hence two forms of the key. The
        // \r\n put in front of the mail lets the first header match too. For "\r\nSubject:
        // first\r\n" the key is found at 0 and is 11 long, the line ends at 16, and the 5
        // characters between are "first". A message without the header adds an empty text, so the
        // result keeps one entry per message.
        std::vector<std::string> out;
        for (const std::string& stored : server.Messages()) {
            const std::string key = header == "MAIL FROM:" ? "\n" + header : "\r\n" + header + ": ";
            const std::string text = header == "MAIL FROM:" ? stored : "\r\n" + stored.substr(stored.find("\n\n") + 2);
            const size_t at = text.find(key);
            const size_t end = text.find_first_of("\r\n", at + key.size());
            out.push_back(at == std::string::npos ? "" : text.substr(at + key.size(), end - at - key.size()));
        }
        return out;
    }

    // Members are destroyed from the last to the first: the guards go while front and transports
    // still exist, and the service goes before the dialogs it points to. Keep this order when
    // adding one.
    CSmtpTestServer server;
    CPressSend dialogs;
    CScriptedMailFront front;
    CSystemMailTransports transports;
    CMailService service;
    CServiceGuard<IMailFront> frontGuard{SetMailFront, &front};
    CServiceGuard<IMailTransportFactory> transportsGuard{SetMailTransports, &transports};
};

TEST_F(MailToServerTest, ASenderWithoutAnAddressIsToldOnceWhereToSetIt)
{
    CUser* ann = AddPerson("Ann", "ann@example.org");
    // A shared project: the user's own address, which the return address
    // does not stand in for.
    prefs->m_mail.m_eMailReturnAddress = "robot@example.org";
    SendMail(ann, "first");
    SendMail(ann, "second");
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{
                              "Your mail goes out without a return address: your user record (Project Admin) has no "
                              "e-mail address, and many mail servers refuse such mail. Enter one on the Info page of "
                              "your user record (View > Users)."}));
    ui.Clear();

    // A single-user project, where nobody logs in: the return address, and
    // when it too is missing, where to set it.
    doc.reset();
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->NewProject(dir.File("single.ovr"), 0));
    // The earlier Ann belonged to the document just dropped, so the person is created again and
    // the pointer replaced.
    ann = AddPerson("Ann", "ann@example.org");
    SendMail(ann, "third");
    EXPECT_TRUE(ui.Texts().empty());
    // From here on nothing supplies a sender address. The hint given for the shared project does
    // not hold this one back, and the fifth mail, like the second, brings no further hint.
    prefs->m_mail.m_eMailReturnAddress.clear();
    SendMail(ann, "fourth");
    SendMail(ann, "fifth");
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{
                              "Mail goes out without a return address, and many mail servers refuse such mail. Enter "
                              "one in Options, on the Send Mail page, under \"Return address for single-user project "
                              "files\"."}));

    // All five mails go out; the hints stop none. Without an address the envelope has <>, while
    // the From header still names the user in the shared project and nobody in the single-user
    // one.
    EXPECT_EQ(Stored("Subject"), (std::vector<std::string>{"first", "second", "third", "fourth", "fifth"}));
    EXPECT_EQ(Stored("MAIL FROM:"), (std::vector<std::string>{"<>", "<>", "robot@example.org", "<>", "<>"}));
    EXPECT_EQ(Stored("From"),
              (std::vector<std::string>{"\"Project Admin\" <>", "\"Project Admin\" <>", "\"\" <robot@example.org>",
                                        "\"\" <>", "\"\" <>"}));
    EXPECT_TRUE(front.warnings.empty());
}

// "Date Entered: Today" passes what was entered on the day each mail is
// composed: the defect of ten days ago was news then, and is no longer.
TEST_F(MailToServerTest, ARelativeDateMailFilterFollowsTheDay)
{
    auto* filter = new CFilter(doc.get());
    filter->SetName("Entered today");
    FilterDate& entered = filter->Restrictions().dates[kFilterDateEntered];
    entered.mode = kFilterDatePeriod;
    entered.period = 1;  // Today
    ASSERT_EQ(doc->GetFilterTable()->AddRecord(filter), dbOK);
    admin->SetEmailAddress("admin@example.org");
    CUser* assignee = AddPerson("Assignee", "assignee@example.org", 1);
    CUser* changes = AddPerson("Changes", "changes@example.org", 2);
    CUser* listed = AddPerson("Listed", "listed@example.org", 0);
    for (CUser* person : {assignee, changes, listed})
        person->SetMailFilterId(filter->GetId());

    // The last number is the weekday counted from Sunday as 1: this day is a Wednesday, 4, and
    // March 7, ten days later, a Saturday, 7.
    clock.SetLocal({2026, 2, 25, 9, 30, 0, 4});
    auto old = Defect(1, assignee->GetId(), admin->GetId());
    old->SetDateEntered(GetCurrentDateTime());
    NotifyDefectChanges(*doc, *old, nullptr);

    clock.SetLocal({2026, 3, 7, 9, 30, 0, 7});
    auto today = Defect(2, assignee->GetId(), admin->GetId());
    today->SetDateEntered(GetCurrentDateTime());
    for (CDefect* defect : {old.get(), today.get()}) {
        NotifyDefectChanges(*doc, *defect, nullptr);
        EXPECT_EQ(NotifyAssignedUser(*doc, assignee, *defect), 0);
        // Added only after the two calls above, so the listed person gets nothing about changes
        // and is first reached by the renumbering.
        defect->AddToNotifyList(listed->GetId());
    }
    // The notify list hears of a renumbering through the filter; those who
    // hear of every change, without it.
    NotifyDefectsRenumbered(*doc, {{old.get(), 11}});
    NotifyDefectsRenumbered(*doc, {{today.get(), 12}});
    // Nothing has reached the server before this call, so the messages are stored in the order in
    // which they were queued.
    service.SendQueuedMail();

    // Defect 1 was mailed once, on its own day; on March 7 the filter drops both its change and
    // its assignment, while defect 2 passes for both. Each renumbering gives one message: the
    // first goes to Changes alone because the filter drops defect 1 for Listed, the second goes to
    // both in one To line.
    EXPECT_EQ(Stored("Subject"),
              (std::vector<std::string>{"Defect 1 has changed", "Defect 2 has changed",
                                        "Defect 2 has been assigned to you", "Defects were renumbered",
                                        "Defects were renumbered"}));
    EXPECT_EQ(Stored("To"), (std::vector<std::string>{"<changes@example.org>", "<changes@example.org>",
                                                      "<assignee@example.org>", "<changes@example.org>",
                                                      "<changes@example.org>, <listed@example.org>"}));
    EXPECT_EQ(SmtpQueue().GetCount(), 0u);
}

}  // namespace
