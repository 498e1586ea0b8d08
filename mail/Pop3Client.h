// The POP3 side of the mail import: status lines, commands and messages
// over the platform's TCP client.
#pragma once

#include <cstdint>
#include <string>

#include "platform/TcpClient.h"

class CPop3Client {
public:
    // Results of SendCommand and ReceiveMessage.
    static constexpr int kOk = 0;
    static constexpr int kReceiveError = 1;
    static constexpr int kSendError = 2;
    static constexpr int kSocketError = 3;
    // A line longer than this marks the message malformed.
    static constexpr size_t kMaxLine = 1000;
    // A message is never kept beyond this, whatever LIST said of its size.
    static constexpr size_t kMaxMessage = 10u * 1024 * 1024;

    // What the client waits for a whole reply before it gives the check
    // up: a server that answers at all answers within it, and the check's
    // status text counts it down to the user. A message or listing gets
    // kGrantMs more for each kGrantBytes received.
    static constexpr uint32_t kReplyWaitMs = 60 * 1000;
    static constexpr size_t kGrantBytes = 1024;
    static constexpr uint32_t kGrantMs = 1000;

    CPop3Client() { m_socket.SetTimeouts(CTcpClient::kConnectTimeoutMs, kReplyWaitMs); }
    virtual ~CPop3Client() = default;

    // host may end in ":port", which then replaces port.
    bool Connect(const std::string& host, uint16_t port);
    // 0 read, 1 receive error. ok: the line began with '+'; text: the rest
    // of the line without leading blanks (at most 254 characters).
    int ReadStatus(bool& ok, std::string& text);
    // The line gets CR LF; a line holding CR, LF or NUL is never sent (2).
    int SendCommand(const std::string& line, bool& ok, std::string& text);
    // After the ok status of RETR: the message with CR LF line ends and
    // dot-stuffing undone, up to its final ".". keep false reads it through
    // without keeping it. malformed: a line was longer than kMaxLine or the
    // message longer than kMaxMessage (it is then read through and not
    // kept). 0 or 3.
    int ReceiveMessage(std::string& message, bool keep, bool& malformed);
    void Close() { m_socket.Close(); }
    bool IsConnected() const { return m_socket.IsConnected(); }
    void ShutDown() { m_socket.Shutdown(); }
    void SetTimeouts(uint32_t connectMs, uint32_t ioMs) { m_socket.SetTimeouts(connectMs, ioMs); }
    void SetIdle(CTcpClient::IdleHook idle) { m_socket.SetIdle(std::move(idle)); }
    // ShutDown was called: every failure since is the stop, not the server's.
    bool WasShutDown() const { return m_socket.IsShutDown(); }

private:
    // The next line (without its line end) from the pending bytes and the
    // socket; false on an error or a closed connection. A line longer than
    // limit is cut there and flagged.
    bool ReadLine(std::string& line, size_t limit, bool& tooLong);

    CTcpClient m_socket;
    std::string m_pending;  // received bytes behind the last line
    bool m_granting = false;  // inside a message
    size_t m_ungranted = 0;
};
