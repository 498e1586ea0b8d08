// Real mail servers for the tests, each a child process on a free
// 127.0.0.1 port with every file in a scratch folder ($TMPDIR, else /tmp),
// started on first use and stopped (SIGTERM, waitpid) when the fixture
// goes. A missing server fails the test and names its package. A test
// process that ends without its destructors (a crash, a kill, a timeout)
// takes its servers and their folders with it.
#pragma once

#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

// A free port: bound to port 0 and let go.
uint16_t FreeLoopbackPort();

// Child process helper: a process group of its own, stopped as a group.
// Beside it a watchdog outside the test's process tree waits on a pipe
// only this process writes: at its end (the process gone, however it
// ended) the watchdog ends the group and removes folder. Only the process
// that started the server stops it or removes its folder, not a child
// forked from it.
class CServerProcess {
public:
    ~CServerProcess() { Stop(); }
    // False when it could not be started.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& folder);
    // True while it runs.
    bool Running();
    void Stop();
    // This process started it (not a forked child).
    bool Owned() const { return m_owner == ::getpid(); }
    // The server's process, and its process group's number.
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    pid_t m_owner = ::getpid();
    int m_watch = -1;  // the watchdog pipe's write end
};

// aiosmtpd with the tests' handler: each message lands in Dir()/new/.
class CSmtpTestServer {
public:
    CSmtpTestServer();
    ~CSmtpTestServer();
    // Empty when it runs; else what went wrong (the package to install).
    const std::string& Error() const { return m_error; }
    uint16_t Port() const { return m_port; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
    // The stored messages, oldest first.
    std::vector<std::string> Messages() const;
    const std::string& Dir() const { return m_dir; }
    pid_t Pid() const { return m_process.Pid(); }

private:
    std::string m_dir;
    uint16_t m_port = 0;
    std::string m_error;
    CServerProcess m_process;
};

// dovecot serving one mailbox over POP3.
class CPop3TestServer {
public:
    static constexpr const char* kUser = "tester";
    static constexpr const char* kPassword = "s3cret";

    CPop3TestServer();
    ~CPop3TestServer();
    const std::string& Error() const { return m_error; }
    uint16_t Port() const { return m_port; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
    // Puts a message into the mailbox (through tmp/ into new/).
    void AddMessage(const std::string& bytes);
    // The messages the mailbox holds (new/ and cur/), sorted by name.
    std::vector<std::string> Mailbox() const;
    const std::string& Dir() const { return m_dir; }
    pid_t Pid() const { return m_process.Pid(); }

private:
    std::string m_dir;
    std::string m_maildir;
    uint16_t m_port = 0;
    std::string m_error;
    uid_t m_mailUid = 0;
    gid_t m_mailGid = 0;
    int m_added = 0;
    CServerProcess m_process;
};
