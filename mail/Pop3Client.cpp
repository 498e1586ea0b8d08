/*
 * Turns the byte stream of a POP3 connection into lines, and these into status replies or whole
 * messages. Every read goes through ReadLine, which leaves the bytes behind a line in m_pending
 * for the next call, so replies must be read in the order they arrive. Connect comes first and
 * empties that buffer.
 */
#include "mail/Pop3Client.h"

bool CPop3Client::Connect(const std::string& server, uint16_t port)
{
    std::string host;
    m_pending.clear();
    return SplitHostPort(server, port, host, port) && m_socket.Connect(host, port);
}

bool CPop3Client::ReadLine(std::string& line, size_t limit, bool& tooLong)
{
    line.clear();
    tooLong = false;
    for (;;) {
        const size_t lf = m_pending.find('\n');
        const size_t take = lf == std::string::npos ? m_pending.size() : lf;
        // What a line holds beyond the limit is dropped as it arrives, so a
        // server cannot make us keep an endless line.
        const size_t room = line.size() < limit + 1 ? limit + 1 - line.size() : 0;
        line.append(m_pending, 0, take < room ? take : room);
        if (take > room)
            tooLong = true;
        if (lf != std::string::npos) {
            m_pending.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.size() > limit) {
                tooLong = true;
                line.resize(limit);
            }
            return true;
        }
        m_pending.clear();
        char buffer[4096];
        const long n = m_socket.Receive(buffer, sizeof buffer);
        if (n <= 0)
            return false;
        m_pending.assign(buffer, size_t(n));
        // A message may take longer than a status line, but only while it
        // keeps coming at a useful rate.
        if (m_granting)
            for (m_ungranted += size_t(n); m_ungranted >= kGrantBytes; m_ungranted -= kGrantBytes)
                m_socket.ExtendReply(kGrantMs);
    }
}

int CPop3Client::ReadStatus(bool& ok, std::string& text)
{
    ok = false;
    text.clear();
    std::string line;
    bool tooLong = false;
    if (!ReadLine(line, 1024, tooLong))
        return kReceiveError;
    ok = !line.empty() && line[0] == '+';
    // Drops the first character whatever it is: "+OK ready" gives "OK ready".
    size_t start = line.empty() ? 0 : 1;
    while (start < line.size() && line[start] == ' ')
        ++start;
    text = line.substr(start, 254);
    return kOk;
}

int CPop3Client::SendCommand(const std::string& line, bool& ok, std::string& text)
{
    ok = false;
    text.clear();
    // The length of 3 is needed for the NUL to be searched for too. A line break inside the text
    // would start a second command.
    if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return kSendError;
    if (!m_socket.Write(line + "\r\n") || !m_socket.Flush())
        return kSendError;
    return ReadStatus(ok, text);
}

int CPop3Client::ReceiveMessage(std::string& message, bool keep, bool& malformed)
{
    message.clear();
    malformed = false;
    std::string line;
    m_granting = true;
    // Bytes that came in with the status line count towards the first grant: 500 pending and 1600
    // received make 2100, so two grants with 52 left over.
    m_ungranted = m_pending.size();
    struct Ungrant {
        bool& granting;
        ~Ungrant() { granting = false; }
    } ungrant{m_granting};
    for (;;) {
        bool tooLong = false;
        if (!ReadLine(line, kMaxLine, tooLong))
            return kSocketError;
        if (line == ".")
            break;
        if (tooLong)
            malformed = true;
        // Reading goes on to the final "." although nothing is kept, so the next command's reply
        // is not mixed up with leftover message lines.
        if (!keep || malformed) {
            message.clear();
            continue;
        }
        message.append(line.size() >= 2 && line[0] == '.' && line[1] == '.' ? line.substr(1) : line);
        message += "\r\n";
        if (message.size() > kMaxMessage) {
            malformed = true;
            message.clear();
        }
    }
    return kOk;
}
