// The SMTP transport: one connection per sender-loop run, the classic
// dialogue (HELO, MAIL FROM, RCPT TO, DATA, QUIT) over the platform's TCP
// client, whose time limits keep a silent server from hanging the run.
#pragma once

#include <cstdint>
#include <string>

#include "mail/MailTransport.h"
#include "platform/TcpClient.h"

class CSmtpClient : public ISmtpClient {
public:
    explicit CSmtpClient(IMailWarnings& warnings);
    ~CSmtpClient() override;

    // host may end in ":port", which then replaces port. False when the
    // connection fails or the greeting is not 220 (QUIT is sent, the
    // connection closed).
    bool Connect(const std::string& host, uint16_t port) override;
    bool Send(CMailMessage& message) override;
    bool Quit() override;
    void ShutDown() override { m_socket.Shutdown(); }

    bool IsConnected() const { return m_socket.IsConnected(); }
    void SetTimeouts(uint32_t connectMs, uint32_t ioMs) { m_socket.SetTimeouts(connectMs, ioMs); }

private:
    bool Helo();
    bool MailFrom(const std::string& address);
    bool RcptTo(const std::string& address);
    bool DataCommand();
    bool QuitCommand();
    bool Command(const std::string& line);
    // A whole reply: the code and text of its last line. False on a socket
    // error, a time-out or a closed connection.
    bool ReadReply(int& code, std::string* text, size_t textSize);
    // One byte into the reply parser; true when a reply is complete.
    bool ParseReply(char c, int& code, std::string* text, size_t textSize);
    bool SendHeader(const CMailMessage& message, bool mime);
    bool SendBody(const std::string& body);
    // After a failed transaction; a failed RSET closes the connection.
    void Reset();

    IMailWarnings& m_warnings;
    CTcpClient m_socket;
    // Reply parser state: 0 start of line, 1 code, 2 text, 3 after CR.
    int m_state = 0;
    char m_code[3] = {};
    int m_codeCount = 0;
    bool m_continued = false;
    std::string m_lineText;
    std::string m_pending;  // received bytes behind the last reply
};
