// One real mailbox checked by two programs on one shared project at the
// same moment, and checks killed at each write they make to the file:
// every mail becomes one defect and leaves the mailbox once stored.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "app/ProjectSettings.h"
#include "mail/MailImport.h"
#include "mail/Pop3Client.h"
#include "mail/UndeletedMails.h"
#include "model/DefectTable.h"
#include "platform/FileSystem.h"
#include "store/DBEngine.h"
#include "tests/mail/MailServers.h"
#include "tests/mail/MailTestSupport.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/CrashFileSystem.h"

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
        auto* bob = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        bob->SetLogin("bob");
        bob->SetFirstName("Bob");
        bob->SetUserGroupId(admin->GetUserGroupId());
        ASSERT_TRUE(bob->SetPassword("pw"));
        ASSERT_EQ(doc->GetUserTable()->AddRecord(bob), dbOK);
        ASSERT_TRUE(doc->CloseProject());
        doc.reset();
    }

    // Mails from seven senders that both sides share.
    static void FillMailbox(CPop3TestServer& pop3, uint32_t count)
    {
        for (uint32_t i = 1; i <= count; ++i)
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

    // "" when every mail 1..count is held by one defect and no other is.
    std::string EachOnce(uint32_t count)
    {
        const std::map<std::string, int> subjects = Subjects();
        for (const auto& [subject, held] : subjects)
            if (held != 1)
                return "\"" + subject + "\" is held by " + std::to_string(held) + " defects";
        for (uint32_t i = 1; i <= count; ++i)
            if (!subjects.count("Mail " + std::to_string(i)))
                return "\"Mail " + std::to_string(i) + "\" is missing";
        if (subjects.size() != count)
            return std::to_string(subjects.size()) + " defects";
        return "";
    }

    CPop3TestServer server;
    std::string path;
};

}  // namespace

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

// A check ended at every write it makes to the file, the next check after
// it: each mail once, none lost, the mailbox emptied.
TEST_F(MailboxClaimsTest, ACheckKilledAtAnyWriteLeavesEachMailForOneDefect)
{
    constexpr uint32_t kCount = 3;
    const std::string seed = path + ".seed";
    std::filesystem::copy_file(path, seed);
    uint64_t writes = 0;
    {
        FillMailbox(server, kCount);
        CCrashFileSystem counter;
        CServiceGuard fsGuard(SetFileSystem, &counter);
        CDBDoc d;
        ASSERT_TRUE(d.OpenProject(path, "admin", ""));
        const uint64_t before = counter.Writes();
        ASSERT_EQ(Check(d, server), kCount);
        writes = counter.Writes() - before;
        (void)d.CloseProject();
        ASSERT_EQ(EachOnce(kCount), "");
    }
    ASSERT_GT(writes, 0u);
    uint32_t killed = 0;
    for (uint64_t at = 1; at <= writes; ++at) {
        SCOPED_TRACE("killed at write " + std::to_string(at));
        std::filesystem::copy_file(seed, path, std::filesystem::copy_options::overwrite_existing);
        CPop3TestServer pop3;
        ASSERT_EQ(pop3.Error(), "");
        FillMailbox(pop3, kCount);
        killed += RunKilledAtWrite(path, at, [&](CDBDoc& d) { (void)Check(d, pop3); });
        {
            CDBDoc d;
            ASSERT_TRUE(d.OpenProject(path, "admin", ""));
            (void)Check(d, pop3);
            (void)d.CloseProject();
        }
        EXPECT_EQ(EachOnce(kCount), "");
        EXPECT_EQ(pop3.Mailbox().size(), 0u);
    }
    std::printf("%u checks killed at a write of theirs: each mail held once after the next check\n", killed);
    EXPECT_GT(killed, 0u);
}
