// One real mailbox checked by two programs on one shared project at the
// same moment, and checks killed at each write they make to the file:
// every mail becomes one defect and leaves the mailbox once stored.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <condition_variable>
#include <random>
#include <set>
#include <signal.h>
#include <ctime>

#include "app/ProjectSettings.h"
#include "model/Defect.h"
#include "mail/MailImport.h"
#include "mail/Pop3Client.h"
#include "model/DefectTable.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "store/DBEngine.h"
#include "tests/mail/FakeServer.h"
#include "tests/mail/MailServers.h"
#include "tests/mail/MailTestSupport.h"
#include "tests/support/ActsBetween.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/CrashFileSystem.h"
#include "tests/support/ServiceGuard.h"

namespace {

// Mails for a run, or more when a run by hand asks (ORV_MAILBOX_MAILS).
uint32_t Mails(uint32_t own)
{
    const char* asked = std::getenv("ORV_MAILBOX_MAILS");
    return asked && std::atoi(asked) > 0 ? uint32_t(std::atoi(asked)) : own;
}

class MailboxClaimsTest : public MailDocTest {
protected:
    void SetUp() override
    {
        MailDocTest::SetUp();
        ASSERT_EQ(server.Error(), "");
        path = doc->GetProjectPath();
        for (const char* login : {"bob", "carol"}) {
            auto* person = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
            person->SetLogin(login);
            person->SetFirstName(login);
            person->SetUserGroupId(admin->GetUserGroupId());
            ASSERT_TRUE(person->SetPassword("pw"));
            ASSERT_EQ(doc->GetUserTable()->AddRecord(person), dbOK);
        }
        ASSERT_TRUE(doc->CloseProject());
        doc.reset();
    }

    // Mails from seven senders that both sides share.
    static void FillMailbox(CPop3TestServer& pop3, uint32_t count, uint32_t from = 1)
    {
        for (uint32_t i = from; i < from + count; ++i)
            pop3.AddMessage("From: Sender " + std::to_string(i % 7) + " <s" + std::to_string(i % 7) +
                              "@example.org>\r\nSubject: Mail " + std::to_string(i) + "\r\nMessage-ID: <m" +
                              std::to_string(i) + "@example.org>\r\n\r\nIt broke.\r\n");
    }

    static uint32_t Check(CDBDoc& d, const CPop3TestServer& pop3)
    {
        CPop3Client client;
        client.SetTimeouts(10000, 10000);
        return ImportPop3Mail(d, client, pop3.Address(), CPop3TestServer::kUser, CPop3TestServer::kPassword);
    }

    // The next check, as the administrator: the test reads what it stored
    // from the file.
    void CheckAsAdmin(const CPop3TestServer& pop3)
    {
        CDBDoc d;
        ASSERT_TRUE(d.OpenProject(path, "admin", ""));
        (void)Check(d, pop3);
        (void)d.CloseProject();
    }

    // Keeps the project as it is at seed, then counts the writes that a
    // check of count mails makes to the file.
    void CountWritesOfACheck(uint32_t count, const std::string& seed, uint64_t& writes)
    {
        std::filesystem::copy_file(path, seed);
        FillMailbox(server, count);
        CCrashFileSystem counter;
        CServiceGuard fsGuard(SetFileSystem, &counter);
        CDBDoc d;
        ASSERT_TRUE(d.OpenProject(path, "admin", ""));
        const uint64_t before = counter.Writes();
        ASSERT_EQ(Check(d, server), count);
        writes = counter.Writes() - before;
        (void)d.CloseProject();
    }

    // How many defects of a fresh open hold each subject.
    std::map<std::string, int> Subjects()
    {
        std::map<std::string, int> subjects;
        CDBDoc d;
        EXPECT_TRUE(d.OpenProject(path, "admin", ""));
        for (uint32_t i = 1; i <= d.GetDefectTable()->GetCount(); ++i)
            ++subjects[static_cast<CDefect*>(d.GetDefectTable()->RecordAt(i))->GetSummary()];
        (void)d.CloseProject();  // nothing was changed
        return subjects;
    }

    // "" when every mail 1..count but those deleted is held by one defect
    // and no other is (but one with the summary besides, if any).
    std::string EachOnce(uint32_t count, const std::set<std::string>& deleted = {}, const std::string& besides = "")
    {
        std::map<std::string, int> subjects = Subjects();
        if (const auto other = subjects.find(besides); !besides.empty() && other != subjects.end()) {
            if (other->second != 1)
                return "\"" + besides + "\" is held by " + std::to_string(other->second) + " defects";
            subjects.erase(other);
        }
        for (const auto& [subject, held] : subjects) {
            if (deleted.count(subject))
                return "\"" + subject + "\" came back after its delete";
            if (held != 1)
                return "\"" + subject + "\" is held by " + std::to_string(held) + " defects";
        }
        for (uint32_t i = 1; i <= count; ++i)
            if (const std::string subject = "Mail " + std::to_string(i); !subjects.count(subject) && !deleted.count(subject))
                return "\"" + subject + "\" is missing";
        if (subjects.size() + deleted.size() != count)
            return std::to_string(subjects.size()) + " defects";
        return "";
    }

    CPop3TestServer server;
    std::string path;
};

// A mailbox whose sessions each keep the listing of their start, as a
// server may after another session's QUIT: a mail deleted since is still
// read, and its DELE refused. The first session's first RETR may be held
// until the test lets it go, or until another session quits; with
// keepAll, a QUIT deletes nothing (a maildrop whose updates do not take).
class CKeptListingServer {
public:
    enum class Hold { none, untilReleased, untilAnotherQuits };
    CKeptListingServer(std::vector<std::string> mails, Hold hold, bool keepAll = false)
        : m_mails(std::move(mails)), m_hold(hold), m_keepAll(keepAll)
    {
        m_listen = ListenOnLoopback(8, m_port);
        m_accepting = std::thread([this] {
            for (;;) {
                pollfd p{m_listen, POLLIN, 0};
                if (poll(&p, 1, 100) != 1) {
                    std::lock_guard lock(m_mutex);
                    if (m_stop)
                        return;
                    continue;
                }
                const int fd = accept(m_listen, nullptr, nullptr);
                std::lock_guard lock(m_mutex);
                m_sessions.emplace_back([this, fd] { Session(fd); });
            }
        });
    }
    ~CKeptListingServer()
    {
        Release();
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_accepting.join();
        for (std::thread& t : m_sessions)
            t.join();
        close(m_listen);
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
    // Whether the held RETR came within 30 s.
    bool WaitHeld()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_waiting; });
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    size_t Left()
    {
        std::lock_guard lock(m_mutex);
        return size_t(std::count(m_gone.begin(), m_gone.end(), false));
    }
    // Whether the held RETR was answered once let go, not at its time limit.
    bool Delayed()
    {
        std::lock_guard lock(m_mutex);
        return m_delayed;
    }

private:
    void Session(int fd)
    {
        CFakeConnection c(fd);
        c.Send("+OK ready\r\n");
        std::vector<bool> marked(m_mails.size()), listed(m_mails.size());
        bool holds = false;
        {
            std::lock_guard lock(m_mutex);
            for (size_t i = 0; i < listed.size(); ++i)
                listed[i] = !m_gone[i];
            holds = m_hold != Hold::none && m_sessionCount++ == 0;
        }
        const auto number = [&](const std::string& line) {
            const unsigned long n = std::strtoul(line.c_str() + 5, nullptr, 10);
            return n >= 1 && n <= m_mails.size() && listed[n - 1] ? size_t(n) : size_t(0);
        };
        std::string line;
        while (c.ReadLine(line)) {
            if (line == "QUIT") {
                std::lock_guard lock(m_mutex);
                for (size_t i = 0; i < marked.size(); ++i)
                    if (marked[i] && !m_keepAll)
                        m_gone[i] = true;
                if (m_hold == Hold::untilAnotherQuits && !holds) {
                    m_released = true;
                    m_changed.notify_all();
                }
                c.Send("+OK bye\r\n");
                break;
            }
            if (line.rfind("USER ", 0) == 0 || line.rfind("PASS ", 0) == 0) {
                c.Send("+OK\r\n");
            } else if (line == "STAT") {
                c.Send("+OK " + std::to_string(std::count(listed.begin(), listed.end(), true)) + " 100\r\n");
            } else if (line == "UIDL") {
                std::string listing = "+OK\r\n";
                for (size_t n = 1; n <= m_mails.size(); ++n)
                    if (listed[n - 1])
                        listing += std::to_string(n) + " u" + std::to_string(n) + "\r\n";
                c.Send(listing + ".\r\n");
            } else if (line.rfind("LIST ", 0) == 0 && number(line)) {
                c.Send("+OK " + line.substr(5) + " " + std::to_string(m_mails[number(line) - 1].size()) + "\r\n");
            } else if (line.rfind("RETR ", 0) == 0 && number(line)) {
                if (holds) {
                    holds = false;
                    std::unique_lock lock(m_mutex);
                    m_waiting = true;
                    m_changed.notify_all();
                    m_delayed = m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_released; });
                }
                c.Send("+OK\r\n" + m_mails[number(line) - 1] + ".\r\n");
            } else if (line.rfind("DELE ", 0) == 0 && number(line)) {
                std::lock_guard lock(m_mutex);
                const size_t n = number(line);
                if (m_gone[n - 1]) {
                    c.Send("-ERR Message " + std::to_string(n) + " expunged.\r\n");
                } else {
                    marked[n - 1] = true;
                    c.Send("+OK\r\n");
                }
            } else {
                c.Send("-ERR unknown\r\n");
            }
        }
        c.Close();
    }

    std::vector<std::string> m_mails;
    const Hold m_hold;
    const bool m_keepAll;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::thread m_accepting;
    std::vector<std::thread> m_sessions;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<bool> m_gone = std::vector<bool>(m_mails.size());
    int m_sessionCount = 0;
    bool m_waiting = false;
    bool m_released = false;
    bool m_delayed = false;
    bool m_stop = false;
};

std::vector<std::string> NumberedMails(uint32_t count)
{
    std::vector<std::string> mails;
    for (uint32_t i = 1; i <= count; ++i)
        mails.push_back("From: Ann <ann@example.org>\r\nSubject: Mail " + std::to_string(i) + "\r\nMessage-ID: <m" +
                        std::to_string(i) + "@example.org>\r\n\r\nIt broke.\r\n");
    return mails;
}

// The wall clock moved on by some seconds, the rest as the system's.
class CLaterClock : public IClock {
public:
    explicit CLaterClock(int64_t ahead) : m_ahead(ahead) {}
    uint64_t MonotonicMs() override { return m_real.MonotonicMs(); }
    void SleepMs(uint32_t ms) override { m_real.SleepMs(ms); }
    LocalTimeFields LocalNow() override { return Fields(false); }
    LocalTimeFields UtcNow() override { return Fields(true); }

private:
    LocalTimeFields Fields(bool utc) const
    {
        const std::time_t now = std::time(nullptr) + m_ahead;
        std::tm tm{};
        if (utc)
            gmtime_r(&now, &tm);
        else
            localtime_r(&now, &tm);
        return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday + 1};
    }
    IClock& m_real = Clock();
    int64_t m_ahead;
};

// The zone of the process for a while (TZ as POSIX writes it).
class CZone {
public:
    explicit CZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        m_had = std::getenv("TZ") != nullptr;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~CZone()
    {
        if (m_had)
            ::setenv("TZ", m_old.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

}  // namespace

// A copy that read a mail before another copy's QUIT deleted it finds it
// claimed: one defect, and no error for either.
TEST_F(MailboxClaimsTest, AMailReadBeforeAnotherCopysQuitIsStoredOnce)
{
    CKeptListingServer pop3(NumberedMails(1), CKeptListingServer::Hold::untilAnotherQuits);
    RunTwoPrograms(path, [&](CDBDoc& own, int) {
        ui.Clear();
        CPop3Client client;
        client.SetTimeouts(30000, 30000);
        (void)ImportPop3Mail(own, client, pop3.Address(), "tester", "pw");
        for (const std::string& text : ui.Texts())
            std::printf("told: %s\n", text.c_str());
        std::fflush(stdout);  // the child ends without flushing
        return ui.Texts().empty();
    });
    EXPECT_TRUE(pop3.Delayed()) << "the late RETR was answered after the other's QUIT";
    EXPECT_EQ(EachOnce(1), "");
    EXPECT_EQ(pop3.Left(), 0u);
}

TEST_F(MailboxClaimsTest, TwoProgramsCheckingOneMailboxAtOnceStoreEachMailOnce)
{
    const uint32_t count = Mails(60);
    FillMailbox(server, count);
    RunTwoPrograms(path, [&](CDBDoc& own, int side) {
        std::printf("side %d stored %u defects\n", side, Check(own, server));
        std::fflush(stdout);  // the child ends without flushing
        return true;
    });
    EXPECT_EQ(EachOnce(count), "");
    std::printf("%u mails checked by two programs at once: %zu left on the server\n", count,
                server.Mailbox().size());
    EXPECT_EQ(server.Mailbox().size(), 0u);
}

// A check ended at every write it makes to the file, then an edit, a
// delete, a compaction, a backup put back or a defect added by hand (taking
// the next id), deleted and compacted, then the next check; and a check
// that lost any one write to a power loss that kept the rest of its flush
// interval: each mail once, none lost, a deleted one not back, the mailbox
// emptied.
TEST_F(MailboxClaimsTest, ACheckKilledAtAnyWriteLeavesEachMailForOneDefect)
{
    constexpr uint32_t kCount = 3;
    const std::string seed = path + ".seed";
    uint64_t writes = 0;
    ASSERT_NO_FATAL_FAILURE(CountWritesOfACheck(kCount, seed, writes));
    ASSERT_EQ(EachOnce(kCount), "");
    ASSERT_GT(writes, 0u);
    uint32_t killed = 0;
    for (const auto& [mode, between] : KilledRows()) {
        for (uint64_t at = 1; at <= writes; ++at) {
            SCOPED_TRACE(std::string(mode == CCrashFileSystem::Mode::stop ? "killed at" : "power lost after losing") +
                         " write " + std::to_string(at) + ", then " + ActName(between));
            std::filesystem::copy_file(seed, path, std::filesystem::copy_options::overwrite_existing);
            CPop3TestServer pop3;
            ASSERT_EQ(pop3.Error(), "");
            FillMailbox(pop3, kCount);
            killed += RunKilledAtWrite(path, at, [&](CDBDoc& d) { (void)Check(d, pop3); }, mode);
            const std::set<std::string> deleted = Act(between, path);
            ASSERT_NO_FATAL_FAILURE(CheckAsAdmin(pop3));
            EXPECT_EQ(EachOnce(kCount, deleted), "");
            EXPECT_EQ(pop3.Mailbox().size(), 0u);
        }
    }
    std::printf("%u checks killed at a write of theirs: each mail held once after the next check\n", killed);
    EXPECT_GT(killed, 0u);
}

// A check ended at every write it makes to the file, then a defect added
// by hand, which takes the next id that a cut check's claim may name, under
// a power loss that lost any one write of the add and kept the rest of its
// flush interval; then the next check: the mail once, the mailbox emptied.
TEST_F(MailboxClaimsTest, AnAddByHandCutByAPowerLossLeavesNoClaimStanding)
{
    constexpr uint32_t kCount = 1;
    const std::string byHand = "Added by hand";
    const std::string seed = path + ".seed";
    uint64_t writes = 0;
    ASSERT_NO_FATAL_FAILURE(CountWritesOfACheck(kCount, seed, writes));
    ASSERT_GT(writes, 0u);
    const auto addByHand = [&](CDBDoc& d) {
        CDefectTable* defects = d.GetDefectTable();
        auto* defect = static_cast<CDefect*>(defects->NewRecord());
        defect->SetSummary(byHand);
        (void)defects->AddRecord(defect);  // the power loss decides what of it stays
    };
    uint32_t lost = 0;
    for (uint64_t at = 1; at <= writes; ++at) {
        for (uint64_t write = 1;; ++write) {
            SCOPED_TRACE("check killed at write " + std::to_string(at) + ", then the add's write " +
                         std::to_string(write) + " lost");
            std::filesystem::copy_file(seed, path, std::filesystem::copy_options::overwrite_existing);
            CPop3TestServer pop3;
            ASSERT_EQ(pop3.Error(), "");
            FillMailbox(pop3, kCount);
            ASSERT_TRUE(RunKilledAtWrite(path, at, [&](CDBDoc& d) { (void)Check(d, pop3); }));
            if (!RunKilledAtWrite(path, write, addByHand, CCrashFileSystem::Mode::dropThenStop))
                break;  // no flush came after that write: past the add's last one
            ++lost;
            ASSERT_NO_FATAL_FAILURE(CheckAsAdmin(pop3));
            EXPECT_EQ(EachOnce(kCount, {}, byHand), "");
            EXPECT_EQ(pop3.Mailbox().size(), 0u);
        }
    }
    std::printf("%u adds by hand after a killed check, each losing one write to a power loss\n", lost);
    EXPECT_GT(lost, 0u);
}

// Checks of a mailbox whose sessions keep the listing of their start: one
// listed the mails before another copy stored and deleted them; then a copy
// in a zone five hours ahead, whose clock reads ten minutes on and whose
// listing lacks them, ends its check; then the first reads them. The
// claims' hour runs on a clock every copy shares: each mail is stored once.
TEST_F(MailboxClaimsTest, ClaimsOfACopyInAnotherZoneStandTheirHourForAnOlderListing)
{
    constexpr uint32_t kCount = 3;
    CKeptListingServer pop3(NumberedMails(kCount), CKeptListingServer::Hold::untilReleased);
    const auto check = [&](CDBDoc& d) {
        CPop3Client client;
        client.SetTimeouts(60000, 60000);
        return ImportPop3Mail(d, client, pop3.Address(), "tester", "pw");
    };
    const pid_t early = ::fork();
    ASSERT_GE(early, 0);
    if (early == 0) {
        CDBDoc own;
        if (!own.OpenProject(path, "bob", "pw"))
            ::_exit(2);
        (void)check(own);
        (void)own.CloseProject();
        ::_exit(0);
    }
    ASSERT_TRUE(pop3.WaitHeld());
    {
        CZone zone("UTC0");
        CLaterClock now(0);
        CServiceGuard<IClock> clockGuard(SetClock, &now);
        CDBDoc d;
        ASSERT_TRUE(d.OpenProject(path, "admin", ""));
        EXPECT_EQ(check(d), kCount);
        (void)d.CloseProject();
    }
    {
        CZone zone("AHEAD-5");
        CLaterClock later(600);
        CServiceGuard<IClock> clockGuard(SetClock, &later);
        CDBDoc d;
        ASSERT_TRUE(d.OpenProject(path, "carol", "pw"));
        EXPECT_EQ(check(d), 0u);
        (void)d.CloseProject();
    }
    pop3.Release();
    int status = 0;
    ASSERT_EQ(::waitpid(early, &status, 0), early);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(EachOnce(kCount), "");
    EXPECT_EQ(pop3.Left(), 0u);
}

// A maildrop whose deletes do not take: the claims of the mails it still
// lists stay past their hour, and no later check stores those mails again.
TEST_F(MailboxClaimsTest, ClaimsOfMailsStillListedStayPastTheirHour)
{
    constexpr uint32_t kCount = 3;
    CKeptListingServer pop3(NumberedMails(kCount), CKeptListingServer::Hold::none, true);
    const auto check = [&](int64_t ahead) {
        CLaterClock later(ahead);
        CServiceGuard<IClock> clockGuard(SetClock, &later);
        CDBDoc d;
        EXPECT_TRUE(d.OpenProject(path, "admin", ""));
        CPop3Client client;
        client.SetTimeouts(10000, 10000);
        const uint32_t stored = ImportPop3Mail(d, client, pop3.Address(), "tester", "pw");
        (void)d.CloseProject();
        return stored;
    };
    EXPECT_EQ(check(0), kCount);
    EXPECT_EQ(check(2 * 3600), 0u);
    EXPECT_EQ(check(2 * 3600 + 60), 0u);
    EXPECT_EQ(EachOnce(kCount), "");
}

// A file whose last check was made by a build that kept its claims in the
// settings item: the mails whose defects it stored are deleted, not stored
// again; one whose defect never reached the file is stored, also when a
// later defect took the id its claim names; the item goes.
TEST_F(MailboxClaimsTest, ClaimsAnEarlierBuildKeptInTheSettingsAreTakenOverOnce)
{
    enum class Claim { stored, cutBeforeItsId, cutAndItsIdTaken };
    const Claim claims[] = {Claim::stored, Claim::stored, Claim::cutBeforeItsId, Claim::cutAndItsIdTaken};
    constexpr uint32_t kCount = std::size(claims);
    CKeptListingServer pop3(NumberedMails(kCount), CKeptListingServer::Hold::none);
    const std::string address = pop3.Address();
    const std::string mailbox = address + "\ntester";
    {
        CDBDoc d;
        ASSERT_TRUE(d.OpenProject(path, "admin", ""));
        std::vector<uint8_t> item = {0, 1, 0, uint8_t(kCount)};
        std::vector<uint8_t> bound = {'D', 'F', 'C', 'T'};
        for (uint32_t i = 1; i <= kCount; ++i) {
            const std::string id = "U:u" + std::to_string(i) + "\nM:<m" + std::to_string(i) + "@example.org>";
            for (const std::string& text : {mailbox, id}) {
                item.push_back(uint8_t(text.size()));
                item.insert(item.end(), text.begin(), text.end());
            }
            uint32_t defect = 900, at = 12345;  // where a cut claim's image was to go
            if (claims[i - 1] != Claim::cutBeforeItsId) {
                auto* made = static_cast<CDefect*>(d.GetDefectTable()->NewRecord());
                made->SetSummary(claims[i - 1] == Claim::stored ? "Mail " + std::to_string(i) : "Added later");
                ASSERT_EQ(d.GetDefectTable()->AddRecord(made), dbOK);
                defect = made->GetId();
                std::vector<uint8_t> image;
                uint32_t lies = 0;
                ASSERT_EQ(d.GetEngine()->ReadRecord(kKindDefect, defect, image, &lies), dbOK);
                if (claims[i - 1] == Claim::stored)
                    at = lies;
                else
                    ASSERT_NE(lies, at);
            }
            for (uint32_t word : {defect, at})
                for (int shift = 24; shift >= 0; shift -= 8)
                    bound.push_back(uint8_t(word >> shift));
        }
        item.insert(item.end(), bound.begin(), bound.end());
        CDBEngine& e = *d.GetEngine();
        ASSERT_EQ(e.Lock(true), dbOK);
        ASSERT_EQ(e.WriteRecord(kKindMisc, item.data(), uint32_t(item.size()), kMiscUndeletedMails, dbWriteReplace),
                  dbOK);
        ASSERT_EQ(e.Unlock(true), dbOK);
        ASSERT_TRUE(d.CloseProject());
    }
    for (const uint32_t stored : {2u, 0u}) {
        CDBDoc d;
        ASSERT_TRUE(d.OpenProject(path, "admin", ""));
        CPop3Client client;
        client.SetTimeouts(10000, 10000);
        EXPECT_EQ(ImportPop3Mail(d, client, address, "tester", "pw"), stored);
        std::vector<uint8_t> item;
        EXPECT_EQ(d.GetEngine()->ReadRecord(kKindMisc, kMiscUndeletedMails, item), dbNoRecord);
        (void)d.CloseProject();
    }
    const std::map<std::string, int> each = {
        {"Added later", 1}, {"Mail 1", 1}, {"Mail 2", 1}, {"Mail 3", 1}, {"Mail 4", 1}};
    EXPECT_EQ(Subjects(), each);
    EXPECT_EQ(pop3.Left(), 0u);
}

// By hand (ORV_MAILBOX_SOAK=rounds, ORV_MAILBOX_COPIES=2 or 3): copies of the
// program checking one mailbox at once, started a moment apart, one of them
// now and then killed at a random moment; between rounds an edit, a delete
// or a compaction. At the end each mail is held by one defect or was deleted
// by the user, and the mailbox is empty: none left the server unstored.
TEST_F(MailboxClaimsTest, SoakOfCopiesOnOneMailbox)
{
    const char* asked = std::getenv("ORV_MAILBOX_SOAK");
    if (!asked || std::atoi(asked) <= 0)
        GTEST_SKIP() << "ORV_MAILBOX_SOAK not set";
    const int rounds = std::atoi(asked);
    const char* copiesAsked = std::getenv("ORV_MAILBOX_COPIES");
    const int copies = copiesAsked && std::atoi(copiesAsked) == 3 ? 3 : 2;
    std::mt19937 random(uint32_t(rounds * 7 + copies));
    std::set<std::string> deleted;
    uint32_t mails = 0, kills = 0, acts[5] = {};
    for (int round = 0; round < rounds; ++round) {
        const uint32_t added = 20 + random() % 30;
        FillMailbox(server, added, mails + 1);
        mails += added;
        std::vector<pid_t> children;
        for (int copy = 0; copy < copies; ++copy) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                CDBDoc own;
                const char* login = copy == 0 ? "admin" : copy == 1 ? "bob" : "carol";
                if (!own.OpenProject(path, login, copy ? "pw" : ""))
                    ::_exit(2);
                (void)Check(own, server);
                own.CloseProject();
                ::_exit(0);
            }
            children.push_back(child);
            ::usleep(useconds_t(random() % 300000));
        }
        if (random() % 3 == 0) {
            ::usleep(useconds_t(random() % 400000));
            ::kill(children[random() % children.size()], SIGKILL);
            ++kills;
        }
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
        }
        const ActBetween act = kActsBetween[random() % 4];  // a backup put back would undo the server's deletes
        ++acts[int(act)];
        if (act == ActBetween::remove) {
            // A few of the defects, not all.
            CDBDoc d;
            ASSERT_TRUE(d.OpenProject(path, "admin", ""));
            CDefectTable* defects = d.GetDefectTable();
            for (uint32_t i = defects->GetCount(); i >= 1; --i)
                if (random() % 8 == 0) {
                    auto* defect = static_cast<CDefect*>(defects->RecordAt(i));
                    deleted.insert(defect->GetSummary());
                    ASSERT_EQ(defects->DeleteRecord(defect, false), dbOK);
                    delete defect;
                }
            ASSERT_TRUE(d.CloseProject());
        } else {
            (void)Act(act, path);
        }
    }
    ASSERT_NO_FATAL_FAILURE(CheckAsAdmin(server));
    std::printf("%d rounds of %d copies, %u mails, %u kills, %u edits, %u deletes of %zu defects, %u compactions\n",
                rounds, copies, mails, kills, acts[int(ActBetween::edit)], acts[int(ActBetween::remove)],
                deleted.size(), acts[int(ActBetween::compact)]);
    EXPECT_EQ(EachOnce(mails, deleted), "");
    EXPECT_EQ(server.Mailbox().size(), 0u);
}
