// Mail queued when the program is ended by SIGTERM or SIGHUP (a logout, a
// shutdown, a kill) is still there at the next start and sent once: the
// program itself as a child, a real SMTP server.
#include "app/AppPrefs.h"
#include "mail/MailQueue.h"
#include "platform/PrivateFiles.h"
#include "platform/SettingsStore.h"
#include "tests/mail/MailServers.h"
#include "tests/mail/MailTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

class QueueEndTest : public MailDocTest {
protected:
    void SetUp() override
    {
        MailDocTest::SetUp();
        home = dir.File("home");
        for (const char* sub : {"config", "cache", "runtime", "data", "state"})
            std::filesystem::create_directories(home + "/" + sub);
        std::filesystem::permissions(home + "/runtime", std::filesystem::perms::owner_all);
        state = home + "/state/orvantile";
        ASSERT_TRUE(doc->CloseProject());
        doc.reset();
        // Single-user: it opens with no logon to answer.
        project = dir.File("single.ovr");
        CDBDoc single;
        ASSERT_TRUE(single.NewProject(project, 0));
        ASSERT_TRUE(single.CloseProject());
    }

    // The program's preferences: SMTP to the server, in the background.
    void Prefs(bool smtp, const std::string& host)
    {
        CFileSettingsStore store(home + "/config/Quorbel Software/Orvantile.conf");
        CServiceGuard<ISettingsStore> guard(SetSettingsStore, &store);
        CAppPrefs p;
        p.m_mail.m_enableSMTP = smtp ? 1 : 0;
        p.m_mail.m_smtpHost = host;
        p.m_backgroundMail = 1;
        p.m_promptToBackupQueues = 1;  // asked at a close from the window, never on a signal
        ASSERT_TRUE(p.Save());
    }

    pid_t Start()
    {
        const pid_t child = ::fork();
        if (child == 0) {
            ::setenv("HOME", home.c_str(), 1);
            for (const auto& [name, folder] : {std::pair("XDG_CONFIG_HOME", "config"), std::pair("XDG_CACHE_HOME", "cache"),
                                               std::pair("XDG_RUNTIME_DIR", "runtime"), std::pair("XDG_DATA_HOME", "data"),
                                               std::pair("XDG_STATE_HOME", "state")})
                ::setenv(name, (home + "/" + folder).c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            ::execl(ORV_TEST_PROGRAM, ORV_TEST_PROGRAM, project.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return child;
    }

    // The program has opened the project and read its queues: it holds its
    // slot of the queue lock file.
    bool Opened() const
    {
        const int fd = ::open((state + "/ovmail.lock").c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0;
        lock.l_len = 1;
        const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
        ::close(fd);
        return held;
    }

    // Ended by the signal: true when it closed as from inside and exited 0
    // (SIGKILL: when it ended).
    ::testing::AssertionResult End(pid_t child, int signal)
    {
        ::kill(child, signal);
        int status = 0;
        if (!WaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 60s)) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return ::testing::AssertionFailure() << "the program did not end";
        }
        if (signal != SIGKILL && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
            return ::testing::AssertionFailure()
                   << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ", exit status "
                   << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return ::testing::AssertionSuccess();
    }

    // The messages of the SMTP queue file; -1 without one.
    int QueuedInFile() const
    {
        std::vector<uint8_t> bytes;
        std::string error;
        if (ReadPrivateFile(state + "/ovsmtp.dat", bytes, error) != PrivateRead::ok)
            return -1;
        CMailQueue queue("ovsmtp.dat");
        return queue.Read(bytes) ? int(queue.GetCount()) : -2;
    }

    std::string home, state, project;
};

// SIGTERM and SIGHUP close the program; SIGKILL cannot be caught, and
// the file kept since the open holds the mail all the same.
TEST_F(QueueEndTest, MailQueuedBeforeASignalIsKeptAndSentOnceAtTheNextStart)
{
    CSmtpTestServer server;
    ASSERT_EQ(server.Error(), "");
    for (const int signal : {SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        std::filesystem::remove_all(state);
        CMailQueue queued("ovsmtp.dat");
        queued.SetActive(true);
        auto message = std::make_unique<CMailMessage>();
        message->SetSender("Admin", "admin@example.org");
        message->SetSubject(std::string("Queued before ") + strsignal(signal));
        message->SetBody("Body");
        message->AddRecipient("Ann", "ann@example.org");
        queued.Append(std::move(message));
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(queued.Write(bytes));
        std::string error;
        ASSERT_TRUE(WritePrivateFile(state + "/ovsmtp.dat", bytes, error)) << error;
        const size_t before = server.Messages().size();

        // SMTP off: the message waits in the queue while the program runs.
        Prefs(false, server.Address());
        pid_t program = Start();
        ASSERT_GT(program, 0);
        EXPECT_TRUE(WaitFor([&] { return Opened(); }, 60s)) << "the project did not open";
        ASSERT_TRUE(End(program, signal));
        EXPECT_EQ(QueuedInFile(), 1) << "the queued message is gone";

        Prefs(true, server.Address());
        program = Start();
        ASSERT_GT(program, 0);
        EXPECT_TRUE(WaitFor([&] { return server.Messages().size() > before && QueuedInFile() == -1; }, 60s));
        ASSERT_TRUE(End(program, signal));
        EXPECT_EQ(server.Messages().size(), before + 1);
        EXPECT_EQ(QueuedInFile(), -1);
    }
}

}  // namespace
