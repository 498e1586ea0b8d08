// Programs on one project file as real child processes: two opened as two
// users and let go at the same moment, or one ended by the crash double
// at a chosen write.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "app/DBDoc.h"
#include "platform/FileSystem.h"
#include "tests/support/CrashFileSystem.h"

// Runs body in two children, one logged on as the administrator (side 0),
// one as bob with password "pw" (side 1), let go together once both are
// open. Each exits 0 when body says it did all it was given.
inline void RunTwoPrograms(const std::string& path, const std::function<bool(CDBDoc&, int side)>& body)
{
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t children[2];
    for (int side = 0; side < 2; ++side) {
        children[side] = ::fork();
        ASSERT_GE(children[side], 0);
        if (children[side] == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            CDBDoc own;
            if (!own.OpenProject(path, side ? "bob" : "admin", side ? "pw" : ""))
                ::_exit(2);
            char c = 1;
            if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 0)
                ::_exit(3);
            const bool all = body(own, side);
            own.CloseProject();
            ::_exit(all ? 0 : 1);
        }
    }
    ::close(ready[1]);
    ::close(go[0]);
    char c = 0;
    int opened = 0;
    while (opened < 2 && ::read(ready[0], &c, 1) == 1)
        ++opened;
    ::close(go[1]);  // both read the end at once
    ::close(ready[0]);
    EXPECT_EQ(opened, 2);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a side did not do all it was given";
    }
}

// Runs body in a child on the project opened as the administrator, ended
// before the at-th write it makes after the open (or as mode says); true
// when it was ended there (false when body finished first).
inline bool RunKilledAtWrite(const std::string& path, uint64_t at, const std::function<void(CDBDoc&)>& body,
                             CCrashFileSystem::Mode mode = CCrashFileSystem::Mode::stop)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        CCrashFileSystem fs;
        SetFileSystem(&fs);
        CDBDoc d;
        if (!d.OpenProject(path, "admin", ""))
            ::_exit(2);
        fs.Arm(mode, fs.Writes() + at);
        body(d);
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return false;
    EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == CCrashFileSystem::kCrashExit));
    return WIFEXITED(status) && WEXITSTATUS(status) == CCrashFileSystem::kCrashExit;
}
