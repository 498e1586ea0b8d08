/*
 * Puts blocking calls with time limits over a non-blocking socket. Connect, Receive and SendAll
 * sleep in Wait, which polls the socket together with a wake pipe that Shutdown writes to. Write
 * gathers bytes in m_out, Flush sends them and restarts the reply clock, and Receive measures its
 * limit from that clock. A failed transfer sets m_failed, which refuses further ones until Close
 * or a new Connect clears it.
 */
#include "platform/TcpClient.h"

#include "platform/Clock.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

bool SplitHostPort(const std::string& server, uint16_t defaultPort, std::string& host, uint16_t& port)
{
    // The outputs are written as parsing goes on, so after a false return they may hold part of a
    // result.
    host.clear();
    port = defaultPort;
    std::string rest;
    // "[::1]:25" gives the host "::1" and the rest ":25"; after the bracket only a colon may
    // follow.
    if (!server.empty() && server[0] == '[') {
        const size_t close = server.find(']');
        if (close == std::string::npos)
            return false;
        host = server.substr(1, close - 1);
        rest = server.substr(close + 1);
        if (!rest.empty() && rest[0] != ':')
            return false;
    } else {
        const size_t colon = server.find(':');
        // More than one colon: a bare IPv6 literal without a port.
        if (colon != std::string::npos && server.find(':', colon + 1) == std::string::npos) {
            host = server.substr(0, colon);
            rest = server.substr(colon);
        } else {
            host = server;
        }
    }
    if (!rest.empty()) {
        const std::string digits = rest.substr(1);
        // Five digits at most keep stoul within range; values such as 0 or 70000 still get this
        // far and are refused below. "host:" fails here for want of digits.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const unsigned long value = std::stoul(digits);
        if (value == 0 || value > 65535)
            return false;
        port = uint16_t(value);
    }
    return !host.empty();
}

std::string LocalHostName()
{
    char name[129] = {};
    // gethostname need not terminate a name it cuts, so it is told one byte less than the zeroed
    // buffer holds.
    if (gethostname(name, sizeof name - 1) != 0)
        return std::string();
    return std::string(name, strnlen(name, sizeof name - 1));
}

CTcpClient::CTcpClient()
{
    // With both ends at -1, Wait polls the socket alone and Shutdown only sets its flag.
    if (pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0)
        m_wake[0] = m_wake[1] = -1;
}

CTcpClient::~CTcpClient()
{
    Close();
    for (int fd : m_wake)
        if (fd >= 0)
            ::close(fd);
}

uint64_t CTcpClient::Now() const
{
    using namespace std::chrono;
    // Without a hook the wait may run on any thread: the system's clock.
    return m_idle ? Clock().MonotonicMs()
                  : uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool CTcpClient::Wait(short events, uint64_t start, uint64_t limitMs)
{
    for (;;) {
        if (m_shutdown.load())
            return false;
        const uint64_t waited = Now() - start;
        // Past the limit one look is still taken: bytes already there count.
        const uint64_t left = waited >= limitMs ? 0 : limitMs - waited;
        // With a hook the wait is cut into slices: a limit of 250 ms polls for about 100, 100 and
        // 50 ms, calling the hook after each, then takes a last look with no delay.
        const uint64_t slice = m_idle ? std::min<uint64_t>(left, kIdleSliceMs) : left;
        pollfd fds[2] = {{m_fd, events, 0}, {m_wake[0], POLLIN, 0}};
        const int n = poll(fds, m_wake[0] >= 0 ? 2 : 1, int(std::min<uint64_t>(slice, INT_MAX)));
        // A signal does not lengthen the wait, since the time left is worked out again from start.
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 && left == 0)
            return false;
        if (n == 0 && m_idle) {
            m_idle(uint32_t(std::min<uint64_t>(Now() - start, UINT32_MAX)),
                   uint32_t(std::min<uint64_t>(limitMs, UINT32_MAX)));
            continue;
        }
        // The wake byte is never read out of the pipe, so a single Shutdown also ends the waits
        // that begin later.
        if (n <= 0 || (fds[1].revents & POLLIN) || m_shutdown.load())
            return false;
        // An error or hang-up is left to the call that follows to read.
        if (fds[0].revents)
            return true;
    }
}

bool CTcpClient::Connect(const std::string& host, uint16_t port)
{
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    // Stops at the first address that connects. Each address gets the full connect limit, so a
    // host with several can take a multiple of it.
    for (addrinfo* a = found; a && m_fd < 0 && !m_shutdown.load(); a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        // Wait polls m_fd, so it is set before the outcome is known; a failed try puts it back to
        // -1, which lets the loop go on.
        m_fd = fd;
        bool ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        if (!ok && errno == EINPROGRESS && Wait(POLLOUT, Now(), m_connectTimeoutMs)) {
            // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
            int error = 0;
            socklen_t length = sizeof error;
            ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        if (!ok) {
            ::close(fd);
            m_fd = -1;
        }
    }
    freeaddrinfo(found);
    m_failed = m_fd < 0;
    StartReply();  // the greeting
    return m_fd >= 0;
}

long CTcpClient::Receive(void* buffer, size_t size)
{
    if (m_fd < 0 || m_failed)
        return -1;
    for (;;) {
        // Every piece of a reply counts from the same start: with a limit of 120000 ms and an
        // extension of 60000, the whole reply has 180000 ms.
        if (!Wait(POLLIN, m_replyStart, uint64_t(m_ioTimeoutMs) + m_replyExtraMs)) {
            m_failed = true;
            return -1;
        }
        const ssize_t n = recv(m_fd, buffer, size, 0);
        if (n >= 0)
            return long(n);
        // A socket reported ready may still have nothing to give; these errors go back to waiting
        // under the same limit.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            m_failed = true;
            return -1;
        }
    }
}

bool CTcpClient::SendAll(const char* data, size_t size)
{
    // One limit for the whole, so a peer that takes a byte at a time ends
    // at it too.
    const uint64_t start = Now();
    while (size > 0) {
        if (m_fd < 0 || m_failed || m_shutdown.load())
            return false;
        // MSG_NOSIGNAL makes a connection closed by the peer an ordinary error instead of a
        // SIGPIPE, which by default ends the process. The call may take only part of the data, so
        // the loop advances by what went out.
        const ssize_t n = send(m_fd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!Wait(POLLOUT, start, m_ioTimeoutMs))
                m_failed = true;
        } else {
            m_failed = true;
        }
    }
    return true;
}

bool CTcpClient::Write(const void* data, size_t size)
{
    if (m_fd < 0 || m_failed)
        return false;
    const char* bytes = static_cast<const char*>(data);
    // With 8000 bytes held, 100 more just wait, while 200 more make 8200 and send everything.
    m_out.insert(m_out.end(), bytes, bytes + size);
    // Whole pieces go out as they fill; the rest waits for Flush.
    if (m_out.size() >= 8192)
        return Flush();
    return true;
}

bool CTcpClient::Flush()
{
    const bool ok = SendAll(m_out.data(), m_out.size());
    // Emptied even when sending failed: part may have gone out already, and sending it again would
    // repeat it.
    m_out.clear();
    StartReply();  // to what was sent
    return ok;
}

void CTcpClient::StartReply()
{
    m_replyStart = Now();
    m_replyExtraMs = 0;
}

void CTcpClient::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_out.clear();
    // m_shutdown is left as it is, so a client that was shut down cannot be connected again.
    m_failed = false;
}

void CTcpClient::Shutdown()
{
    // The flag is set before the byte is written, so a thread woken by the byte finds it set.
    m_shutdown = true;
    if (m_wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = write(m_wake[1], &byte, 1);
    }
}

std::string CTcpClient::LocalAddressLiteral() const
{
    if (m_fd < 0)
        return std::string();
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return std::string();
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof text);
        return "[" + std::string(text) + "]";
    }
    if (address.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
        return "[IPv6:" + std::string(text) + "]";
    }
    return std::string();
}
