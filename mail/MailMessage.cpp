#include "mail/MailMessage.h"

#include "foundation/Utf8.h"
#include "mail/QueueBytes.h"

namespace {

constexpr uint16_t kItemVersion = 256;

void CutToWidth(std::string& text, size_t width)
{
    if (text.size() > width)
        text.resize(Utf8CutLength(text.data(), text.size(), width));
}

}  // namespace

CMailRecipient::CMailRecipient(std::string_view name, std::string_view address, uint16_t kind)
    : m_name(Utf8Cut(name, kMaxText)), m_address(Utf8Cut(address, kMaxText)), m_kind(kind)
{
}

void CMailRecipient::Write(CQueueWriter& out) const
{
    out.U16(kItemVersion);
    out.String(m_name);
    out.String(m_address);
    out.U16(m_kind);
    out.U16(m_refused);
}

bool CMailRecipient::Read(CQueueReader& in)
{
    uint16_t version = 0;
    if (!in.U16(version) || version != kItemVersion)
        return false;
    if (!in.String(m_name) || !in.String(m_address) || !in.U16(m_kind) || !in.U16(m_refused))
        return false;
    // A file written by hand may hold longer texts than the fields.
    CutToWidth(m_name, kMaxText);
    CutToWidth(m_address, kMaxText);
    return true;
}

void CMailMessage::SetSubject(std::string_view subject) { m_subject = Utf8Cut(subject, kMaxSubject); }

void CMailMessage::SetBody(std::string_view body)
{
    // The body is a C text for the transports: it ends at its first NUL.
    m_body.assign(body.substr(0, body.find('\0')));
}

void CMailMessage::SetSender(std::string_view name, std::string_view address)
{
    m_senderName = Utf8Cut(name, kMaxSender);
    m_senderAddress = Utf8Cut(address, kMaxSender);
}

void CMailMessage::AddRecipient(std::string_view name, std::string_view address, uint16_t kind)
{
    m_recipients.emplace_back(name, address, kind);
}

bool CMailMessage::Write(CQueueWriter& out) const
{
    if (m_recipients.size() > kMaxRecipients || m_body.size() > UINT32_MAX)
        return false;
    out.U16(kItemVersion);
    out.String(m_senderAddress);
    out.String(m_senderName);
    out.String(m_subject);
    out.U32(uint32_t(m_body.size()));
    out.Bytes(m_body);
    out.U16(uint16_t(m_recipients.size()));
    for (const CMailRecipient& recipient : m_recipients)
        recipient.Write(out);
    return true;
}

bool CMailMessage::Read(CQueueReader& in)
{
    uint16_t version = 0;
    uint32_t bodyLength = 0;
    uint16_t count = 0;
    if (!in.U16(version) || version != kItemVersion)
        return false;
    if (!in.String(m_senderAddress) || !in.String(m_senderName) || !in.String(m_subject))
        return false;
    // The length is checked against the bytes left before anything is allocated.
    if (!in.U32(bodyLength) || !in.Bytes(m_body, bodyLength) || !in.U16(count))
        return false;
    CutToWidth(m_senderAddress, kMaxSender);
    CutToWidth(m_senderName, kMaxSender);
    CutToWidth(m_subject, kMaxSubject);
    if (const size_t nul = m_body.find('\0'); nul != std::string::npos)
        m_body.resize(nul);
    m_recipients.clear();
    // Each recipient takes at least 10 bytes (version, two empty texts,
    // kind, refused flag): a count beyond that is damage.
    if (size_t(count) * 10 > in.Left())
        return false;
    m_recipients.resize(count);
    for (CMailRecipient& recipient : m_recipients)
        if (!recipient.Read(in))
            return false;
    return true;
}
