// A blocking TCP client for the mail transports: every wait is a poll with
// a time limit, so a silent server never hangs the caller, and Shutdown
// from another thread ends any wait at once. The limit of a reply runs from
// what it answers (the connect, the last Flush) and holds for the whole
// reply, however it comes in pieces.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// "host" or "host:port" (an IPv6 literal as "[addr]:port"); the default
// port when none is given. False for an empty host or a bad port.
bool SplitHostPort(const std::string& server, uint16_t defaultPort, std::string& host, uint16_t& port);

// The local host name (at most 128 bytes); empty when it cannot be had.
std::string LocalHostName();

class CTcpClient {
public:
    static constexpr uint32_t kConnectTimeoutMs = 30000;
    static constexpr uint32_t kIoTimeoutMs = 120000;

    CTcpClient();
    ~CTcpClient();
    CTcpClient(const CTcpClient&) = delete;
    CTcpClient& operator=(const CTcpClient&) = delete;

    // Tries every address of the host in turn.
    bool Connect(const std::string& host, uint16_t port);
    bool IsConnected() const { return m_fd >= 0; }
    // An error, a time-out or a shutdown broke the connection.
    bool HasFailed() const { return m_failed; }
    // Up to size bytes; 0 when the peer closed the connection; -1 on an
    // error, a time-out or a shutdown.
    long Receive(void* buffer, size_t size);
    // More time for the reply in hand: one that brings a long message.
    void ExtendReply(uint32_t ms) { m_replyExtraMs += ms; }
    // Buffered; Flush sends what is held. False once the connection failed.
    bool Write(const void* data, size_t size);
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }
    bool Flush();
    void Close();
    // Ends every wait of this client, from any thread, also one that has
    // not begun: the client fails every later call for good.
    void Shutdown();

    // The local address of the connection as an address literal for HELO
    // ("[127.0.0.1]", "[IPv6:::1]"); empty when not connected.
    std::string LocalAddressLiteral() const;

    void SetTimeouts(uint32_t connectMs, uint32_t ioMs)
    {
        m_connectTimeoutMs = connectMs;
        m_ioTimeoutMs = ioMs;
    }
    bool IsShutDown() const { return m_shutdown.load(); }

    // For a client of the interface thread: called at least every
    // kIdleSliceMs while a wait lasts, with the time waited and the wait's
    // limit, so that the window keeps answering. The wait's time is then
    // measured by the platform's clock.
    static constexpr uint32_t kIdleSliceMs = 100;
    using IdleHook = std::function<void(uint32_t waitedMs, uint32_t limitMs)>;
    void SetIdle(IdleHook idle)
    {
        m_idle = std::move(idle);
        m_replyStart = Now();  // on the clock the waits now use
    }

private:
    // Waits for events on the socket until limitMs after start; false on a
    // time-out, an error or a shutdown.
    bool Wait(short events, uint64_t start, uint64_t limitMs);
    uint64_t Now() const;
    // The next reply's limit runs from now.
    void StartReply();
    bool SendAll(const char* data, size_t size);

    int m_fd = -1;
    int m_wake[2] = {-1, -1};  // Shutdown writes a byte to end a poll
    std::atomic<bool> m_shutdown{false};
    bool m_failed = false;
    uint32_t m_connectTimeoutMs = kConnectTimeoutMs;
    uint32_t m_ioTimeoutMs = kIoTimeoutMs;
    std::vector<char> m_out;
    IdleHook m_idle;
    uint64_t m_replyStart = 0;
    uint64_t m_replyExtraMs = 0;
};
