/*
 * Turns SIGTERM and SIGHUP into bytes on a pipe, so that the reaction runs in ordinary code rather
 * than in a signal handler. InstallEndSignals gives the read end to watch, and ReadEndSignals
 * drains it.
 */
#include "platform/EndSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<bool> g_ending{false};

void OnEndSignal(int signal)
{
    // The interrupted code may be about to look at errno, which write can change.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal for the loop to read.
    (void)!::write(g_pipe[1], &number, 1);
    errno = saved;
}

}  // namespace

int InstallEndSignals()
{
    if (g_pipe[0] >= 0)
        return g_pipe[0];
    // Non-blocking at both ends: the handler cannot stall on a full pipe, and ReadEndSignals stops
    // once it is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return -1;
    }
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGHUP, &action, nullptr) != 0)
        return -1;
    return g_pipe[0];
}

int ReadEndSignals(int fd)
{
    int last = 0;
    unsigned char number = 0;
    while (::read(fd, &number, 1) == 1)
        last = number;
    return last;
}

bool EndingUnattended() { return g_ending.load(); }
void SetEndingUnattended(bool ending) { g_ending.store(ending); }
