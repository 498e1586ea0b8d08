/*
 * Talks to an SMTP server over one socket: Connect reads the greeting and sends HELO, Send runs
 * one transaction from MAIL FROM to the final dot, and Quit ends the session. Commands that need
 * an answer go through Ask, then Await, ReadReply and ParseReply. When the dialogue breaks, the
 * socket is closed and the reason left in m_lost, from which LostText words the warning. A step
 * the server turns down goes to Answered, which sorts it by the first digit of the code.
 */
#include "mail/SmtpClient.h"

#include <algorithm>
#include <ctime>

#include "app/OptionsSheet.h"
#include "mail/MailEncoding.h"
#include "mail/MailMessage.h"

namespace {

constexpr size_t kReplyText = 256;
// The server ends the session after it.
constexpr int kClosing = 421;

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

const char* const kTryAgainConnects = " Try Again connects again.";

}  // namespace

CSmtpClient::CSmtpClient(IMailWarnings& warnings) : m_warnings(warnings) {}

CSmtpClient::~CSmtpClient()
{
    m_socket.Close();
}

std::string CSmtpClient::ServerName() const
{
    return "The SMTP server " + m_host + " (port " + std::to_string(m_port) + ")";
}

std::string CSmtpClient::LostText() const
{
    switch (m_lost) {
    case Lost::closed: return "closed the connection.";
    case Lost::failed: return "did not answer in time, or the connection to it failed.";
    case Lost::unreadable: break;
    }
    return "sent a reply that cannot be read.";
}

// "450 Mailbox busy": the server's own words with their code.
static std::string Shown(int code, const std::string& text)
{
    return text.empty() ? std::to_string(code) : std::to_string(code) + " " + text;
}

bool CSmtpClient::Connect(const std::string& server, uint16_t port)
{
    // Kept before anything can fail, so that a later Send can try the same server again. Send
    // passes m_server itself as server, which this assignment leaves as it is. Bytes and parser
    // state of an earlier connection are dropped, or they would be read as part of the new
    // greeting.
    m_server = server;
    m_defaultPort = port;
    m_pending.clear();
    m_state = 0;
    m_socket.Close();
    if (server.empty()) {
        m_warnings.Warning("No SMTP host is set. Enter one in Options, on the Send Mail page.");
        return false;
    }
    if (!SplitHostPort(server, port, m_host, m_port)) {
        m_warnings.Warning(SmtpHostProblem(server));
        return false;
    }
    WaitUpTo(m_waits.greetingMs);
    if (!m_socket.Connect(m_host, m_port)) {
        m_warnings.Warning(ServerName() + " cannot be reached.");
        return false;
    }
    Reply reply;
    if (!Await(reply)) {
        m_warnings.Warning(ServerName() + " " + LostText());
        return false;
    }
    if (reply.code != 220) {
        // The server will not talk: leave politely. The connection closes
        // whether or not QUIT gets through.
        if (m_socket.IsConnected())
            (void)Command("QUIT");
        m_socket.Close();
        m_warnings.Warning(ServerName() + " does not take mail (" + Shown(reply.code, reply.text) + ").");
        return false;
    }
    std::string name = LocalHostName();
    if (!IsDomainName(name))
        name = m_socket.LocalAddressLiteral();
    WaitUpTo(m_waits.commandMs);
    if (!Ask("HELO " + name, reply)) {
        m_warnings.Warning(ServerName() + " " + LostText());
        return false;
    }
    if (reply.code / 100 != 2) {
        if (m_socket.IsConnected())
            (void)Command("QUIT");  // as above
        m_socket.Close();
        m_warnings.Warning(ServerName() + " refused the greeting HELO " + name + " (" +
                           Shown(reply.code, reply.text) + ").");
        return false;
    }
    return true;
}

bool CSmtpClient::Command(const std::string& line)
{
    return m_socket.Write(line + "\r\n") && m_socket.Flush();
}

bool CSmtpClient::Ask(const std::string& line, Reply& reply)
{
    reply = Reply();
    if (!Command(line)) {
        m_lost = Lost::failed;
        m_socket.Close();
        return false;
    }
    return Await(reply);
}

bool CSmtpClient::Await(Reply& reply)
{
    if (!ReadReply(reply)) {
        m_socket.Close();
        return false;
    }
    // Still true, since the reply is whole and the caller needs its code for the warning. A caller
    // that wants to send more must test the connection first.
    if (reply.code == kClosing)
        m_socket.Close();
    return true;
}

bool CSmtpClient::ParseReply(char c, Reply& reply)
{
    // The place in the reply is held in m_state between calls, so a reply may arrive in pieces of
    // any size. For "250-SIZE", CR LF, "250 OK", CR LF the first line ends with m_continued set
    // and gives false; the second overwrites code and text and gives true with 250 and "OK".
    switch (m_state) {
    case 0:
        m_codeCount = 0;
        m_lineText.clear();
        m_continued = false;
        m_state = 1;
        [[fallthrough]];
    case 1:
        // Takes three characters whatever they are; they are checked once the line is complete.
        if (m_codeCount < 3) {
            m_code[m_codeCount++] = c;
            return false;
        }
        // The fourth character: '-' announces more lines, CR ends a line without text, and
        // anything else but a blank falls through to become the first character of the text.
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
        } else if (!(m_lineText.empty() && c == ' ') && m_lineText.size() + 1 < kReplyText) {
            // Leading blanks are skipped and at most 255 characters kept; the rest of a longer
            // line is still read up to its end, so that the next reply starts in the right place.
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
    // The line is complete. A code that is not three digits reads as -1.
    m_state = 0;
    // One character that is no digit makes the value -1 and ends the loop, so "2x0" gives -1 and
    // not 20.
    int value = 0;
    for (int i = 0; i < m_codeCount && value >= 0; ++i)
        value = m_code[i] >= '0' && m_code[i] <= '9' ? value * 10 + (m_code[i] - '0') : -1;
    reply.code = m_codeCount == 3 ? value : -1;
    reply.text = m_lineText;
    return !m_continued;
}

bool CSmtpClient::ReadReply(Reply& reply)
{
    reply = Reply();
    for (;;) {
        // Used up before the socket is read, as one receive may bring the end of one reply and the
        // start of the next. The string is empty when this loop ends, so the assign below loses
        // nothing.
        while (!m_pending.empty()) {
            const char c = m_pending.front();
            m_pending.erase(0, 1);
            if (!ParseReply(c, reply))
                continue;
            // Tested on the last line's code alone; the -1 of a malformed line fails here too.
            if (reply.code >= 200 && reply.code <= 599)
                return true;
            m_lost = Lost::unreadable;
            return false;
        }
        char buffer[255];
        const long n = m_socket.Receive(buffer, sizeof buffer);
        if (n <= 0) {
            m_lost = n == 0 ? Lost::closed : Lost::failed;
            return false;
        }
        m_pending.assign(buffer, size_t(n));
    }
}

void CSmtpClient::Reset()
{
    WaitUpTo(m_waits.commandMs);
    Reply reply;
    if (Ask("RSET", reply) && reply.code != 250) {
        // The server's state is unknown: no further message may go out on
        // it; the next one connects again.
        m_socket.Close();
    }
}

bool CSmtpClient::SendHeader(const CMailMessage& message, const std::vector<size_t>& accepted, bool mime)
{
    std::string header = "Date: " + RfcDate(time(nullptr)) + "\r\n";
    header += "To: ";
    bool first = true;
    for (size_t i : accepted) {
        header += (first ? "<" : ", <") + message.Recipients()[i].GetAddress() + ">";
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
    // The stuffing keeps a body line that is a lone dot from ending the message early. The end
    // mark brings its own CR LF, so that its dot starts a line even when the body's last line is
    // unfinished.
    return m_socket.Write(DotStuffed(body)) && m_socket.Write("\r\n.\r\n") && m_socket.Flush();
}

MailSendResult CSmtpClient::Fail(MailSendResult result, const std::string& text)
{
    // Before the box, which may stay open longer than the server waits.
    if (m_socket.IsConnected())
        Reset();
    m_warnings.Warning(text);
    return result;
}

MailSendResult CSmtpClient::Broken()
{
    m_warnings.Warning(ServerName() + " " + LostText() + kTryAgainConnects);
    return MailSendResult::temporary;
}

MailSendResult CSmtpClient::Answered(int code, const std::string& text, const std::string& what)
{
    // The first digit decides: 451 / 100 is 4 and keeps the message for another try, 550 / 100 is
    // 5 and gives it up.
    if (code / 100 == 4)
        return Fail(MailSendResult::temporary, ServerName() + " cannot take " + what + " now (" + Shown(code, text) +
                                                   "). The message stays queued: Try Again sends it again.");
    if (code / 100 == 5)
        return Fail(MailSendResult::permanent, ServerName() + " refused " + what + " (" + Shown(code, text) + ").");
    // A reply out of step with the dialogue: nothing more can be trusted
    // on this connection.
    m_socket.Close();
    m_lost = Lost::unreadable;
    return Broken();
}

MailSendResult CSmtpClient::Send(CMailMessage& message)
{
    // Addresses that could change the dialogue never go out.
    std::vector<CMailRecipient>& recipients = message.Recipients();
    // The mark is set in the message's own list, so later tries skip these recipients too; a 5xx
    // reply to RCPT TO has the same effect.
    for (CMailRecipient& r : recipients)
        if (!IsSendableAddress(r.GetAddress()))
            r.SetRefused(true);
    const std::string& sender = message.GetSenderAddress();
    if (!sender.empty() && !IsSendableAddress(sender)) {
        m_warnings.Warning("The sender address \"" + HeaderSafeText(sender) + "\" cannot be used.");
        return MailSendResult::permanent;
    }
    // Also true for an empty list, so a message without recipients ends here. Past this point at
    // least one recipient is left to ask.
    if (std::all_of(recipients.begin(), recipients.end(), [](const CMailRecipient& r) { return r.IsRefused(); })) {
        m_warnings.Warning("No recipient of the message can be sent to: the SMTP server refused them, or their "
                           "addresses cannot be used.");
        return MailSendResult::permanent;
    }
    if (!m_socket.IsConnected() && !Connect(m_server, m_defaultPort))
        return MailSendResult::temporary;

    Reply reply;
    WaitUpTo(m_waits.commandMs);
    if (!Ask("MAIL FROM:<" + sender + ">", reply))
        return Broken();
    if (reply.code / 100 != 2)
        return Answered(reply.code, reply.text, "the sender address <" + sender + ">");
    // Indexes into recipients, in ascending order. At the end they are erased from the back, so
    // that removing one does not shift those still to come.
    std::vector<size_t> accepted;
    std::vector<std::string> deferredTo;
    Reply deferred;
    Reply refused;
    for (size_t i = 0; i < recipients.size(); ++i) {
        CMailRecipient& r = recipients[i];
        if (r.IsRefused())
            continue;
        if (!Ask("RCPT TO:<" + r.GetAddress() + ">", reply))
            return Broken();
        switch (reply.code / 100) {
        case 2: accepted.push_back(i); break;
        // Put off, not refused: the next try asks again.
        case 4:
            deferred = reply;
            deferredTo.push_back(r.GetAddress());
            break;
        case 5:
            r.SetRefused(true);
            refused = reply;
            break;
        default: return Answered(reply.code, reply.text, "");
        }
        // A 421 has been counted as put off above, but Await closed the socket, so the remaining
        // recipients cannot be asked.
        if (!m_socket.IsConnected())
            return Answered(reply.code, reply.text, "the message");
    }
    // One recipient put off outweighs the refused ones, as it still needs another try: with one
    // 450 and two 550 the result is temporary. If none was put off, at least one was refused in
    // this loop, so refused holds a real reply.
    if (accepted.empty())
        return deferredTo.empty() ? Answered(refused.code, refused.text, "every recipient of the message")
                                  : Answered(deferred.code, deferred.text, "the message");
    WaitUpTo(m_waits.dataMs);
    if (!Ask("DATA", reply))
        return Broken();
    if (reply.code / 100 != 3)
        return Answered(reply.code, reply.text, "the message");

    std::string body = WithCrLfLineEnds(message.GetBody());
    const bool mime = !IsPlainSevenBit(body);
    if (mime)
        body = QuotedPrintable(body);
    WaitUpTo(m_waits.blockMs);
    // After its go-ahead the server takes whatever arrives as message text, so RSET cannot undo
    // half a message; the connection has to be closed.
    if (!SendHeader(message, accepted, mime) || !SendBody(body)) {
        m_lost = Lost::failed;
        m_socket.Close();
        m_warnings.Warning("Sending SMTP body failed. " + ServerName() + " " + LostText() + kTryAgainConnects);
        return MailSendResult::temporary;
    }
    WaitUpTo(m_waits.endMs);
    if (!Await(reply))
        return Broken();
    if (reply.code / 100 != 2)
        return Answered(reply.code, reply.text, "the message");
    // Recipients refused on the way do not change this: the message counts as sent once nobody is
    // left to try again.
    if (deferredTo.empty())
        return MailSendResult::sent;

    // It went to the accepted recipients: only those put off stay.
    for (auto i = accepted.rbegin(); i != accepted.rend(); ++i)
        recipients.erase(recipients.begin() + long(*i));
    std::string names;
    for (const std::string& address : deferredTo)
        names += (names.empty() ? "<" : ", <") + address + ">";
    m_warnings.Warning(ServerName() + " cannot take the message for " + names + " now (" +
                       Shown(deferred.code, deferred.text) +
                       "). It went to the other recipients and stays queued for these: Try Again sends it again.");
    return MailSendResult::temporary;
}

bool CSmtpClient::Quit()
{
    // No reply is awaited: the connection closes either way.
    WaitUpTo(m_waits.commandMs);
    if (m_socket.IsConnected())
        (void)Command("QUIT");
    m_socket.Close();
    return true;
}
