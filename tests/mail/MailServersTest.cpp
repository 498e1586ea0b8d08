// The test servers end with the test process that started them, however
// it ends, and a child forked from it leaves them running.
#include "tests/mail/MailServers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>

namespace {

bool GroupAlive(pid_t group) { return ::kill(-group, 0) == 0 || errno == EPERM; }
bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// True once the group and the folder are gone, waited for up to 10 s.
bool GoneWithin(pid_t group, const std::string& dir)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (!GroupAlive(group) && !Exists(dir))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

TEST(MailServers, AKilledTestTakesItsServersAndFoldersWithIt)
{
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        CSmtpTestServer smtp;
        CPop3TestServer pop3;
        if (!smtp.Error().empty() || !pop3.Error().empty())
            ::_exit(2);
        char line[512];
        const int n = std::snprintf(line, sizeof line, "%d %s\n%d %s\n", int(smtp.Pid()), smtp.Dir().c_str(),
                                    int(pop3.Pid()), pop3.Dir().c_str());
        if (::write(report[1], line, size_t(n)) != n)
            ::_exit(3);
        ::pause();  // until killed: no destructor runs
        ::_exit(4);
    }
    ::close(report[1]);
    FILE* in = ::fdopen(report[0], "r");
    ASSERT_NE(in, nullptr);
    int pids[2] = {};
    char dirs[2][256] = {};
    const int got = std::fscanf(in, "%d %255s %d %255s", &pids[0], dirs[0], &pids[1], dirs[1]);
    std::fclose(in);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(got, 4) << "the servers did not start in the child";
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(GoneWithin(pids[i], dirs[i])) << dirs[i] << " (process group " << pids[i] << ") outlived its test";
}

TEST(MailServers, AForkedChildLeavesTheParentsServersRunning)
{
    CSmtpTestServer smtp;
    CPop3TestServer pop3;
    ASSERT_EQ(smtp.Error(), "");
    ASSERT_EQ(pop3.Error(), "");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As a child that ends through its destructors (a static server, a
        // return through the test's scopes) would.
        smtp.~CSmtpTestServer();
        pop3.~CPop3TestServer();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // past the watchdog's grace
    for (const auto& [group, dir] : {std::pair(smtp.Pid(), smtp.Dir()), std::pair(pop3.Pid(), pop3.Dir())}) {
        EXPECT_TRUE(GroupAlive(group)) << dir;
        EXPECT_TRUE(Exists(dir)) << dir;
    }
}
