/*
 * Runs aiosmtpd and dovecot as child processes for the tests. A server's constructor makes a
 * scratch folder, picks a port, starts the process and waits for its greeting; what goes wrong is
 * kept as an error text for the test to check. Messages are exchanged with the servers as plain
 * files in that folder. The process helper also starts a watchdog, joined to the test by a pipe,
 * which cleans up if the test process ends without stopping its server.
 */
#include "tests/mail/MailServers.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

uint16_t FreeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    uint16_t port = 0;
    // With port 0 in the address the kernel picks an unused port, and getsockname reads it back.
    // The result is 0 if either call fails.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

namespace {

std::string MakeScratchDir(const char* prefix)
{
    // The test run gives itself a temporary folder and looks in it for
    // what a test left behind.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    // mkdtemp replaces the six X in place, so pattern then holds the real path. An empty result
    // means that no folder was made.
    if (!mkdtemp(pattern.data()))
        return std::string();
    chmod(pattern.c_str(), 0755);  // dovecot's own users read below it
    return pattern;
}

// The first line a server sends on 127.0.0.1:port, waited for up to 10 s
// while the process runs.
std::string WaitForBanner(uint16_t port, CServerProcess& process)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Connections are refused until the server listens, hence the retry every 20 ms. Running ends
    // the wait early when the process has died, and the empty result then fails the callers'
    // prefix test.
    while (std::chrono::steady_clock::now() < until && process.Running()) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            pollfd p{fd, POLLIN, 0};
            char buffer[256] = {};
            if (poll(&p, 1, 2000) == 1) {
                const ssize_t n = recv(fd, buffer, sizeof buffer - 1, 0);
                close(fd);
                if (n > 0)
                    return std::string(buffer, size_t(n));
            } else {
                close(fd);
            }
        } else {
            close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::string();
}

std::vector<std::string> ReadFiles(const std::vector<std::string>& folders)
{
    std::vector<std::pair<std::string, std::string>> found;
    for (const std::string& folder : folders) {
        std::error_code ec;
        // With ec a missing folder gives no entries instead of an exception.
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            found.emplace_back(entry.path().filename().string(), bytes.str());
        }
    }
    // Sorted by file name across all folders, so messages keep one order even when some lie in
    // new/ and others in cur/.
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found)
        out.push_back(std::move(f.second));
    return out;
}

void WriteText(const std::string& path, const std::string& text, mode_t mode)
{
    // The temporary stream is closed at the end of this statement, so the whole text is in the
    // file before its mode changes or a caller renames it.
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

}  // namespace

// True means that the fork worked, not that the server runs: a failed exec ends the child with
// 127, which shows up later in Running.
bool CServerProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::string& folder)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int watch[2];
    // Close-on-exec keeps the server from inheriting the write end. If it held a copy, the
    // watchdog would not see the end of the pipe while the server lives.
    if (pipe2(watch, O_CLOEXEC) != 0)
        return false;
    m_pid = fork();
    if (m_pid < 0) {
        close(watch[0]);
        close(watch[1]);
        return false;
    }
    if (m_pid == 0) {
        // Makes the child the leader of a new process group whose number is its pid, which is what
        // the kills of -m_pid and -group rely on.
        setsid();
        for (const std::string& e : env)
            putenv(const_cast<char*>(e.c_str()));
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        execv(args[0], args.data());
        _exit(127);
    }
    // Everything the watchdog needs is made before the fork: after it, in a
    // process that may run threads, only async-signal-safe calls.
    const pid_t group = m_pid;
    const std::string rm = "/bin/rm";
    std::vector<char*> remove = {const_cast<char*>(rm.c_str()), const_cast<char*>("-rf"),
                                 const_cast<char*>("--"), const_cast<char*>(folder.c_str()), nullptr};
    const pid_t middle = fork();
    if (middle == 0) {
        // Out of the test's session and, through the second fork, out of
        // its process tree: a runner that ends the test's group or tree
        // does not end the watchdog with it.
        setsid();
        if (fork() != 0)
            _exit(0);
        dup2(watch[0], 3);
        // This also closes the watchdog's own copy of the write end, which would keep the pipe
        // open for ever. The read end was moved to 3 just before and survives.
        close_range(4, ~0U, 0);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2)
            close(null);
        signal(SIGTERM, SIG_IGN);
        signal(SIGINT, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
        char said = 0;
        ssize_t n;
        while ((n = read(3, &said, 1)) < 0 && errno == EINTR) {
        }
        // A byte: Stop ended the server itself. The end of the pipe
        // without one: the test process is gone.
        if (n == 1)
            _exit(0);
        kill(-group, SIGTERM);
        // 300 million nanoseconds, so the group has 0.3 s to end by itself before SIGKILL.
        const timespec grace{0, 300 * 1000 * 1000};
        nanosleep(&grace, nullptr);
        kill(-group, SIGKILL);
        if (!folder.empty())
            execv(remove[0], remove.data());
        _exit(0);
    }
    close(watch[0]);
    if (middle > 0) {
        int status = 0;
        // The middle process exits as soon as it has forked, so this wait is short and leaves no
        // zombie.
        waitpid(middle, &status, 0);
        m_watch = watch[1];
    } else {
        close(watch[1]);
    }
    return true;
}

bool CServerProcess::Running()
{
    if (m_pid <= 0 || !Owned())
        return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        // The process has been reaped, and its number may be given to another one. With -1 Stop no
        // longer signals it.
        m_pid = -1;
        return false;
    }
    return true;
}

void CServerProcess::Stop()
{
    // A forked child's copy of the object leaves the parent's server alone.
    if (!Owned())
        return;
    if (m_pid > 0) {
        kill(-m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    // Done even when the server had already ended by itself: closing the pipe without the byte
    // would make the watchdog kill the group and remove the folder.
    if (m_watch >= 0) {
        const char stopped = 's';
        (void)!write(m_watch, &stopped, 1);  // a watchdog already gone needs no word
        close(m_watch);
        m_watch = -1;
    }
}

CSmtpTestServer::CSmtpTestServer()
{
    if (access("/usr/bin/python3", X_OK) != 0 ||
        system("/usr/bin/python3 -c 'import aiosmtpd' >/dev/null 2>&1") != 0) {
        m_error = "the SMTP test server is missing: install python3-aiosmtpd";
        return;
    }
    m_dir = MakeScratchDir("orv-smtp-");
    m_port = FreeLoopbackPort();
    // The folder is handed to the StoreRaw handler, whose module is found through PYTHONPATH.
    m_process.Start({"/usr/bin/python3", "-m", "aiosmtpd", "-n", "-l", Address(), "-c", "orvtest_smtpd.StoreRaw",
                     m_dir},
                    {std::string("PYTHONPATH=") + ORV_TEST_MAIL_SERVERS_DIR}, m_dir);
    if (WaitForBanner(m_port, m_process).rfind("220", 0) != 0)
        m_error = "aiosmtpd did not answer on " + Address();
}

CSmtpTestServer::~CSmtpTestServer()
{
    // A forked child destroys its copy too, and must not remove the folder the parent's server is
    // using.
    if (!m_process.Owned())
        return;
    m_process.Stop();
    if (!m_dir.empty()) {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
}

std::vector<std::string> CSmtpTestServer::Messages() const
{
    return ReadFiles({m_dir + "/new"});
}

CPop3TestServer::CPop3TestServer()
{
    if (access("/usr/sbin/dovecot", X_OK) != 0 || access("/usr/lib/dovecot/pop3", X_OK) != 0) {
        m_error = "the POP3 test server is missing: install dovecot-pop3d";
        return;
    }
    m_dir = MakeScratchDir("orv-pop3-");
    m_port = FreeLoopbackPort();
    const bool root = getuid() == 0;
    // As root the mail user is nobody; otherwise every dovecot process runs
    // as the current user.
    m_mailUid = root ? 65534 : getuid();
    m_mailGid = root ? 65534 : getgid();
    const std::string home = m_dir + "/home/" + kUser;
    m_maildir = home + "/Maildir";
    // Parents come before their children, because mkdir makes one level at a time.
    for (const std::string& d : {m_dir + "/home", home, m_maildir, m_maildir + "/tmp", m_maildir + "/new",
                                 m_maildir + "/cur"}) {
        mkdir(d.c_str(), 0755);
        if (root && d != m_dir + "/home")
            [[maybe_unused]] int rc = chown(d.c_str(), m_mailUid, m_mailGid);
    }
    WriteText(m_dir + "/passwd", std::string(kUser) + ":{PLAIN}" + kPassword + "\n", 0644);

    std::string user;
    if (!root) {
        const passwd* pw = getpwuid(getuid());
        user = pw ? pw->pw_name : "";
    }
    // Without root a process cannot chroot, so the empty setting overrides dovecot's default for
    // the login and anvil services.
    const std::string chroot = root ? "" : "  chroot =\n";
    std::string conf;
    conf += "base_dir = " + m_dir + "/run\n";
    conf += "state_dir = " + m_dir + "/state\n";
    conf += "log_path = " + m_dir + "/dovecot.log\n";
    conf += "instance_name = orv-pop3-" + std::to_string(m_port) + "\n";
    conf += "protocols = pop3\nlisten = 127.0.0.1\nssl = no\ndisable_plaintext_auth = no\n";
    conf += "auth_mechanisms = plain\nauth_failure_delay = 0\n";
    if (!root) {
        conf += "default_internal_user = " + user + "\ndefault_internal_group = " + user + "\n";
        conf += "default_login_user = " + user + "\n";
        // dovecot refuses mail users below its first valid uid, so the limit is set to the current
        // user's own number.
        conf += "first_valid_uid = " + std::to_string(getuid()) + "\nfirst_valid_gid = " + std::to_string(getgid()) +
                "\n";
    }
    conf += "mail_location = maildir:" + m_dir + "/home/%u/Maildir\npop3_uidl_format = %f\n";
    conf += "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + m_dir + "/passwd\n}\n";
    conf += "userdb {\n  driver = static\n  args = uid=" + std::to_string(m_mailUid) +
            " gid=" + std::to_string(m_mailGid) + " home=" + m_dir + "/home/%u\n}\n";
    conf += "service anvil {\n" + chroot + "  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n";
    // Port 0 switches the pop3s listener off, so only the chosen port is opened.
    conf += "service pop3-login {\n" + chroot + "  inet_listener pop3 {\n    address = 127.0.0.1\n    port = " +
            std::to_string(m_port) + "\n  }\n  inet_listener pop3s {\n    port = 0\n  }\n}\n";
    WriteText(m_dir + "/dovecot.conf", conf, 0644);

    // -F keeps dovecot in the foreground, so the forked process stays the master that Running and
    // Stop deal with.
    m_process.Start({"/usr/sbin/dovecot", "-F", "-c", m_dir + "/dovecot.conf"}, {}, m_dir);
    if (WaitForBanner(m_port, m_process).rfind("+OK", 0) != 0)
        m_error = "dovecot did not answer on " + Address() + " (see " + m_dir + "/dovecot.log)";
}

CPop3TestServer::~CPop3TestServer()
{
    if (!m_process.Owned())
        return;
    m_process.Stop();
    // After an error the folder is kept, since the error text refers to the log inside it.
    if (!m_dir.empty() && m_error.empty()) {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
}

void CPop3TestServer::AddMessage(const std::string& bytes)
{
    // Names sort in the order added, and so does dovecot's numbering.
    char name[64];
    ++m_added;
    // The first message is named 1000000001.M1P1.orvtest and the second 1000000002.M2P1.orvtest;
    // with ten digits in each, text order is number order.
    std::snprintf(name, sizeof name, "%010d.M%dP1.orvtest", 1000000000 + m_added, m_added);
    const std::string tmp = m_maildir + "/tmp/" + name;
    WriteText(tmp, bytes, 0644);
    if (getuid() == 0)
        [[maybe_unused]] int rc = chown(tmp.c_str(), m_mailUid, m_mailGid);
    // The rename comes last, after the content and owner are set, so dovecot never finds a
    // half-written message in new/.
    rename(tmp.c_str(), (m_maildir + "/new/" + name).c_str());
}

std::vector<std::string> CPop3TestServer::Mailbox() const
{
    // dovecot moves messages it has seen from new/ to cur/, so both are read.
    return ReadFiles({m_maildir + "/new", m_maildir + "/cur"});
}
