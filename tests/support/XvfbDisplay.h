// An X server of the test's own (Xvfb on a display it picks), and the
// tools the tests drive it with; ended with the object. A missing tool is
// a failure: ./run test installs them.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

class CXvfbDisplay {
public:
    CXvfbDisplay()
    {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool"})
            if (::access(tool, X_OK) != 0) {
                m_error = std::string(tool) + " is missing: install xvfb and xdotool";
                return;
            }
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            m_error = "no pipe";
            return;
        }
        // The server writes its display's number to fd 3 once it takes
        // connections; it ends with the test's process, a crash's too.
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_WRONLY);
            const bool on3 = ready[1] == 3 ? ::fcntl(3, F_SETFD, 0) == 0 : ::dup2(ready[1], 3) == 3;
            if (!on3 || null < 0 || ::dup2(null, 1) != 1 || ::dup2(null, 2) != 2)
                ::_exit(127);
            ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "640x480x24",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        if (m_pid < 0) {
            m_pid = 0;
            ::close(ready[0]);
            m_error = "Xvfb did not start";
            return;
        }
        std::string number;
        for (;;) {
            pollfd p = {ready[0], POLLIN, 0};
            const int n = ::poll(&p, 1, 20000);
            if (n < 0 && errno == EINTR)
                continue;
            char c = 0;
            if (n <= 0 || ::read(ready[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(ready[0]);
        if (number.empty())
            m_error = "Xvfb named no display within 20 seconds";
        else
            m_name = ":" + number;
    }
    ~CXvfbDisplay()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            (void)::waitpid(m_pid, &status, 0);  // the server's end is all the test needs
        }
    }
    CXvfbDisplay(const CXvfbDisplay&) = delete;
    CXvfbDisplay& operator=(const CXvfbDisplay&) = delete;

    // Empty when the server runs; else why it does not.
    const std::string& Error() const { return m_error; }
    // ":N", for DISPLAY.
    const std::string& Name() const { return m_name; }

    // Runs this test binary again on the display, on the one test given,
    // its role in ORV_X_CHILD, with the xcb platform; its exit code (-1 when
    // it did not end in time, and it is killed), its output in output.
    int RunChild(const std::string& test, const std::string& role, int seconds, std::string& output) const
    {
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            return -1;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(m_name));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("ORV_X_CHILD", QString::fromStdString(role));
        env.remove("WAYLAND_DISPLAY");
        // Off any session bus: without one, the bus library would start one
        // for the test's server through it (and leak what it read).
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orv-no-bus");
        // The xcb platform's keymap reader strndup()s a buffer that is not
        // NUL-ended, which is allowed; strict string checks take it for an
        // overflow inside the system library.
        if (env.contains("ASAN_OPTIONS"))
            env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":strict_string_checks=0");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QString::fromUtf8(self, int(n)), {QString::fromStdString("--gtest_filter=" + test)});
        const bool ended = child.waitForFinished(seconds * 1000);
        if (!ended) {
            child.kill();
            (void)child.waitForFinished(5000);  // killed: its output is what is told
        }
        output = child.readAll().toStdString();
        return ended && child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    }

private:
    pid_t m_pid = 0;
    std::string m_name;
    std::string m_error;
};
