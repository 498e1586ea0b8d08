#include "mail/SmtpClient.h"

#include <ctime>

#include "mail/MailEncoding.h"
#include "mail/MailMessage.h"

namespace {

constexpr size_t kReplyText = 256;

// A HELO name: the host name when it is a plain domain name.
bool IsDomainName(const std::string& name)
{
    if (name.empty() || name.size() > 128)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;
    return true;
}

}  // namespace

CSmtpClient::CSmtpClient(IMailWarnings& warnings) : m_warnings(warnings) {}

CSmtpClient::~CSmtpClient()
{
    m_socket.Close();
}

bool CSmtpClient::Connect(const std::string& server, uint16_t port)
{
    std::string host;
    m_pending.clear();
    m_state = 0;
    if (!SplitHostPort(server, port, host, port) || !m_socket.Connect(host, port))
        return false;
    int code = 0;
    if (!ReadReply(code, nullptr, 0)) {
        m_socket.Close();
        return false;
    }
    if (code != 220) {
        // The server will not talk: leave politely.
        QuitCommand();
        m_socket.Close();
        return false;
    }
    if (!Helo() && m_socket.HasFailed()) {
        m_socket.Close();
        return false;
    }
    return m_socket.IsConnected();
}

bool CSmtpClient::Command(const std::string& line)
{
    return m_socket.Write(line + "\r\n") && m_socket.Flush();
}

bool CSmtpClient::Helo()
{
    std::string name = LocalHostName();
    if (!IsDomainName(name))
        name = m_socket.LocalAddressLiteral();
    if (!Command("HELO " + name))
        return false;
    int code = 0;
    std::string text;
    if (!ReadReply(code, &text, kReplyText)) {
        m_warnings.Warning("SMTP server returned reply " + std::to_string(code));
        return false;
    }
    if (code != 250)
        m_warnings.Warning(text);
    return true;
}

bool CSmtpClient::MailFrom(const std::string& address) { return Command("MAIL FROM:<" + address + ">"); }
bool CSmtpClient::RcptTo(const std::string& address) { return Command("RCPT TO:<" + address + ">"); }
bool CSmtpClient::DataCommand() { return Command("DATA"); }
bool CSmtpClient::QuitCommand() { return Command("QUIT"); }

bool CSmtpClient::ParseReply(char c, int& code, std::string* text, size_t textSize)
{
    switch (m_state) {
    case 0:
        m_codeCount = 0;
        m_lineText.clear();
        m_continued = false;
        m_state = 1;
        [[fallthrough]];
    case 1:
        if (m_codeCount < 3) {
            m_code[m_codeCount++] = c;
            return false;
        }
        m_continued = c == '-';
        m_state = 2;
        if (c == '\r') {
            m_state = 3;
            return false;
        }
        if (c == ' ' || c == '-')
            return false;
        [[fallthrough]];
    case 2:
        if (c == '\r') {
            m_state = 3;
        } else if (c == '\n') {
            // A bare LF ends the line as well.
            break;
        } else if (!(m_lineText.empty() && c == ' ') && m_lineText.size() + 1 < textSize) {
            m_lineText += c;
        }
        return false;
    case 3:
        if (c != '\n') {
            m_state = 2;  // a stray character after CR is dropped
            return false;
        }
        break;
    }
    // The line is complete.
    m_state = 0;
    int value = 0;
    for (int i = 0; i < m_codeCount; ++i)
        value = m_code[i] >= '0' && m_code[i] <= '9' ? value * 10 + (m_code[i] - '0') : value * 10;
    code = value;
    if (text)
        *text = m_lineText;
    return !m_continued;
}

bool CSmtpClient::ReadReply(int& code, std::string* text, size_t textSize)
{
    code = 0;
    if (text)
        text->clear();
    for (;;) {
        while (!m_pending.empty()) {
            const char c = m_pending.front();
            m_pending.erase(0, 1);
            if (ParseReply(c, code, text, textSize))
                return true;
        }
        char buffer[255];
        const long n = m_socket.Receive(buffer, sizeof buffer);
        if (n <= 0)
            return false;
        m_pending.assign(buffer, size_t(n));
    }
}

void CSmtpClient::Reset()
{
    int code = 0;
    if (!Command("RSET") || !ReadReply(code, nullptr, 0) || code != 250) {
        // The server's state is unknown: no further message may go out on it.
        m_socket.Close();
    }
}

bool CSmtpClient::SendHeader(const CMailMessage& message, bool mime)
{
    std::string header = "Date: " + RfcDate(time(nullptr)) + "\r\n";
    header += "To: ";
    bool first = true;
    for (const CMailRecipient& r : message.Recipients()) {
        if (r.IsRefused())
            continue;
        header += (first ? "<" : ", <") + r.GetAddress() + ">";
        first = false;
    }
    header += "\r\n";
    header += "X-Mailer: Orvantile SMTP\r\n";
    header += "From: " + MailboxText(message.GetSenderName(), message.GetSenderAddress()) + "\r\n";
    header += FoldedHeader("Subject", message.GetSubject()) + "\r\n";
    if (mime)
        header += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                  "Content-Transfer-Encoding: quoted-printable\r\n";
    header += "\r\n";
    return m_socket.Write(header);
}

bool CSmtpClient::SendBody(const std::string& body)
{
    return m_socket.Write(DotStuffed(body)) && m_socket.Write("\r\n.\r\n") && m_socket.Flush();
}

bool CSmtpClient::Send(CMailMessage& message)
{
    if (!m_socket.IsConnected())
        return false;
    // Addresses that could change the dialogue never go out.
    for (CMailRecipient& r : message.Recipients())
        if (!IsSendableAddress(r.GetAddress()))
            r.SetRefused(true);
    const std::string& sender = message.GetSenderAddress();
    if (!sender.empty() && !IsSendableAddress(sender)) {
        m_warnings.Warning("The sender address \"" + HeaderSafeText(sender) + "\" cannot be used.");
        return false;
    }

    int code = 0;
    std::string text;
    auto fail = [&](const std::string& shown) {
        m_warnings.Warning(shown.empty() ? "SMTP server returned reply " + std::to_string(code) : shown);
        if (m_socket.IsConnected())
            Reset();
        return false;
    };
    if (!MailFrom(sender) || !ReadReply(code, &text, kReplyText) || code != 250)
        return fail(text);
    bool accepted = false;
    for (CMailRecipient& r : message.Recipients()) {
        if (r.IsRefused())
            continue;
        if (!RcptTo(r.GetAddress()) || !ReadReply(code, &text, kReplyText))
            return fail(text);
        if (code == 250 || code == 251)
            accepted = true;
        else
            r.SetRefused(true);
    }
    if (!accepted)
        return fail(text);
    if (!DataCommand() || !ReadReply(code, &text, kReplyText) || code != 354)
        return fail(text);

    std::string body = WithCrLfLineEnds(message.GetBody());
    const bool mime = !IsPlainSevenBit(body);
    if (mime)
        body = QuotedPrintable(body);
    SendHeader(message, mime);
    if (!SendBody(body))
        return fail("Sending SMTP body failed.");
    if (!ReadReply(code, &text, kReplyText) || code != 250)
        return fail(text);
    return true;
}

bool CSmtpClient::Quit()
{
    if (m_socket.IsConnected())
        QuitCommand();
    m_socket.Close();
    return true;
}
