// A scripted server on a test thread, for what real servers never do:
// odd greetings, silence, a connection closed in mid-reply. It accepts a
// connection for each script and runs the script on it; the lines it
// received are kept.
#pragma once

#include <arpa/inet.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class CFakeConnection {
public:
    explicit CFakeConnection(int fd) : m_fd(fd) {}
    void Send(const std::string& text) { [[maybe_unused]] ssize_t n = send(m_fd, text.data(), text.size(), MSG_NOSIGNAL); }
    // The next line without CR LF; false when the client closed (or after
    // 10 s, so a broken test cannot hang).
    bool ReadLine(std::string& line)
    {
        line.clear();
        for (;;) {
            const size_t lf = m_pending.find('\n');
            if (lf != std::string::npos) {
                line = m_pending.substr(0, lf);
                m_pending.erase(0, lf + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                m_lines.push_back(line);
                return true;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 10000) != 1)
                return false;
            char buffer[4096];
            const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            m_pending.append(buffer, size_t(n));
        }
    }
    // What a rule answers for a client's line to end the connection
    // without passing the line on.
    static constexpr const char* kDrop = "\x01drop";
    // Passes the bytes both ways between the client and the server on the
    // loopback port until either side closes; the client's lines are kept.
    // Each whole line of the client is first shown to the rule, which may
    // answer it in the server's place or end the connection (kDrop); an
    // empty answer passes it on.
    void RelayTo(uint16_t port, const std::function<std::string(const std::string& line)>& rule = nullptr)
    {
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            for (bool open = true; open;) {
                pollfd p[2] = {{m_fd, POLLIN, 0}, {server, POLLIN, 0}};
                if (poll(p, 2, 10000) <= 0)
                    break;
                char buffer[4096];
                const int from = p[0].revents ? m_fd : server;
                const ssize_t n = recv(from, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                if (from == server) {
                    [[maybe_unused]] ssize_t sent = send(m_fd, buffer, size_t(n), MSG_NOSIGNAL);
                    continue;
                }
                m_relayed.append(buffer, size_t(n));
                for (size_t lf; open && (lf = m_relayed.find('\n')) != std::string::npos;) {
                    const std::string bytes = m_relayed.substr(0, lf + 1);
                    m_relayed.erase(0, lf + 1);
                    std::string line = bytes.substr(0, lf);
                    if (!line.empty() && line.back() == '\r')
                        line.pop_back();
                    m_lines.push_back(line);
                    const std::string answer = rule ? rule(line) : std::string();
                    if (answer == kDrop) {
                        open = false;
                    } else if (!answer.empty()) {
                        Send(answer);
                    } else {
                        [[maybe_unused]] ssize_t sent = send(server, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                    }
                }
            }
        }
        close(server);
    }
    // Reads lines until the client closes.
    void Drain()
    {
        std::string line;
        while (ReadLine(line)) {
        }
    }
    void Close()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }
    const std::vector<std::string>& Lines() const { return m_lines; }

private:
    int m_fd;
    std::string m_pending;
    std::string m_relayed;
    std::vector<std::string> m_lines;
};

// A listening socket on a free loopback port.
inline int ListenOnLoopback(int backlog, uint16_t& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, backlog);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
    return fd;
}

class CFakeServer {
public:
    using Script = std::function<void(CFakeConnection&)>;
    explicit CFakeServer(Script script) : CFakeServer(std::vector<Script>{std::move(script)}) {}
    // One script for each connection in turn.
    explicit CFakeServer(std::vector<Script> scripts)
    {
        m_listen = ListenOnLoopback(1, m_port);
        m_thread = std::thread([this, scripts] {
            for (const Script& script : scripts) {
                pollfd p{m_listen, POLLIN, 0};
                if (poll(&p, 1, 10000) != 1)
                    return;
                CFakeConnection connection(accept(m_listen, nullptr, nullptr));
                script(connection);
                connection.Close();
                std::lock_guard lock(m_mutex);
                m_lines.insert(m_lines.end(), connection.Lines().begin(), connection.Lines().end());
                ++m_connections;
            }
        });
    }
    ~CFakeServer()
    {
        Join();
        close(m_listen);
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
    // Waits for the scripts to end; the lines they received, in turn.
    std::vector<std::string> Lines()
    {
        Join();
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    int Connections()
    {
        Join();
        std::lock_guard lock(m_mutex);
        return m_connections;
    }

private:
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    int m_listen = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    int m_connections = 0;
};
