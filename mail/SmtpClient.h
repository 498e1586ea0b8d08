// The SMTP transport: one connection per sender-loop run, the classic
// dialogue (HELO, MAIL FROM, RCPT TO, DATA, QUIT) over the platform's TCP
// client, whose time limits keep a silent server from hanging the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mail/MailTransport.h"
#include "platform/TcpClient.h"

// How long the client waits for each whole reply, and for each piece of the
// message to go out: at least what RFC 5321 (4.5.3.2) gives the server.
// One that gives up on the reply to the final dot sooner may see the
// message delivered and send it again.
struct SmtpWaits {
    uint32_t connectMs = CTcpClient::kConnectTimeoutMs;
    uint32_t greetingMs = 5 * 60 * 1000;
    uint32_t commandMs = 5 * 60 * 1000;  // HELO, MAIL, RCPT, RSET
    uint32_t dataMs = 2 * 60 * 1000;     // the 354 to DATA
    uint32_t blockMs = 3 * 60 * 1000;    // each piece of the message sent
    uint32_t endMs = 10 * 60 * 1000;     // the reply to the final dot
};

class CSmtpClient : public ISmtpClient {
public:
    explicit CSmtpClient(IMailWarnings& warnings);
    ~CSmtpClient() override;

    // host may end in ":port", which then replaces port. True once the
    // server greeted with 220 and answered HELO with 2xx; otherwise QUIT
    // is sent when the server still listens, the connection is closed and
    // the reason shown.
    bool Connect(const std::string& host, uint16_t port) override;
    // Reconnects first, to the host of the last Connect, when the
    // connection was lost.
    MailSendResult Send(CMailMessage& message) override;
    bool Quit() override;
    void ShutDown() override { m_socket.Shutdown(); }
    void SetIdle(IdleHook idle) override { m_socket.SetIdle(std::move(idle)); }

    bool IsConnected() const { return m_socket.IsConnected(); }
    // Every wait but the connect's the same (the tests' short limits).
    void SetTimeouts(uint32_t connectMs, uint32_t ioMs)
    {
        m_waits = {connectMs, ioMs, ioMs, ioMs, ioMs, ioMs};
    }
    void SetWaits(const SmtpWaits& waits) { m_waits = waits; }
    const SmtpWaits& Waits() const { return m_waits; }

private:
    struct Reply {
        int code = 0;
        std::string text;
    };
    // Why the dialogue broke off.
    enum class Lost { closed, failed, unreadable };

    // The time limit of the socket's next waits.
    void WaitUpTo(uint32_t ms) { m_socket.SetTimeouts(m_waits.connectMs, ms); }
    bool Command(const std::string& line);
    // Sends the line and reads the whole reply; false when the connection
    // broke or the reply cannot be read (why in m_lost), and the
    // connection is then closed. A 421 reply closes it as well.
    bool Ask(const std::string& line, Reply& reply);
    // The same for a reply to what was sent before.
    bool Await(Reply& reply);
    // A whole reply: the code and text of its last line. False on a socket
    // error, a time-out, a closed connection or a reply without a code.
    bool ReadReply(Reply& reply);
    // One byte into the reply parser; true when a reply is complete.
    bool ParseReply(char c, Reply& reply);
    // "To:" names the recipients at the indexes given.
    bool SendHeader(const CMailMessage& message, const std::vector<size_t>& accepted, bool mime);
    bool SendBody(const std::string& body);
    // After a failed transaction; a failed RSET closes the connection.
    void Reset();
    // Resets a transaction that the connection still carries; shows the
    // text.
    MailSendResult Fail(MailSendResult result, const std::string& text);
    // A reply that refuses what (the message, the sender...): 4xx puts it
    // off, 5xx refuses it; any other breaks the dialogue off.
    MailSendResult Answered(int code, const std::string& text, const std::string& what);
    // Shows why the dialogue broke off; the next Send reconnects.
    MailSendResult Broken();
    std::string LostText() const;
    std::string ServerName() const;

    IMailWarnings& m_warnings;
    CTcpClient m_socket;
    SmtpWaits m_waits;
    // What the last Connect was given, for a reconnect.
    std::string m_server;
    uint16_t m_defaultPort = 25;
    std::string m_host;
    uint16_t m_port = 25;
    Lost m_lost = Lost::closed;
    // Reply parser state: 0 start of line, 1 code, 2 text, 3 after CR.
    int m_state = 0;
    char m_code[3] = {};
    int m_codeCount = 0;
    bool m_continued = false;
    std::string m_lineText;
    std::string m_pending;  // received bytes behind the last reply
};
