// What several benchmarks ask of the system: a program run without a
// shell, and a file read whole (the floor a load is measured against).
#pragma once

#include "bench/support/BenchStats.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

// True when the program exits with 0.
inline bool BenchRun(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The whole file in one read into a new buffer, timed.
inline double BenchReadWhole(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    BenchCheck(fd >= 0, "open file");
    struct stat st {};
    BenchCheck(::fstat(fd, &st) == 0, "stat");
    const size_t size = size_t(st.st_size);
    std::unique_ptr<uint8_t[]> buffer;
    const double t = BenchTimed([&] {
        buffer = std::make_unique_for_overwrite<uint8_t[]>(size);
        size_t got = 0;
        while (got < size) {
            const ssize_t n = ::pread(fd, buffer.get() + got, size - got, off_t(got));
            BenchCheck(n > 0, "pread");
            got += size_t(n);
        }
    });
    ::close(fd);
    return t;
}
