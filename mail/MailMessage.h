// One outgoing mail: sender, subject, body and recipients, and its form in
// the queue files (big-endian; strings as a u16 length and the bytes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CQueueReader;
class CQueueWriter;

class CMailRecipient {
public:
    static constexpr uint16_t kTo = 1;
    static constexpr size_t kMaxText = 63;

    CMailRecipient() = default;
    // Name and address are cut to 63 bytes at a character boundary.
    CMailRecipient(std::string_view name, std::string_view address, uint16_t kind = kTo);

    const std::string& GetName() const { return m_name; }
    const std::string& GetAddress() const { return m_address; }
    uint16_t GetKind() const { return m_kind; }
    // Set by the SMTP client when the server refuses this recipient.
    bool IsRefused() const { return m_refused != 0; }
    void SetRefused(bool refused) { m_refused = refused ? 1 : 0; }

    void Write(CQueueWriter& out) const;
    bool Read(CQueueReader& in);

private:
    std::string m_name;
    std::string m_address;
    uint16_t m_kind = kTo;
    uint16_t m_refused = 0;
};

class CMailMessage {
public:
    static constexpr size_t kMaxSender = 63;
    static constexpr size_t kMaxSubject = 255;
    // A message holds at most this many recipients (the file's count is 16 bits).
    static constexpr size_t kMaxRecipients = 65535;

    // Texts are cut at character boundaries to their widths.
    void SetSubject(std::string_view subject);
    // Lines end with CR alone; the transports convert.
    void SetBody(std::string_view body);
    void SetSender(std::string_view name, std::string_view address);
    void AddRecipient(std::string_view name, std::string_view address, uint16_t kind = CMailRecipient::kTo);

    const std::string& GetSubject() const { return m_subject; }
    const std::string& GetBody() const { return m_body; }
    const std::string& GetSenderName() const { return m_senderName; }
    const std::string& GetSenderAddress() const { return m_senderAddress; }
    size_t GetRecipientCount() const { return m_recipients.size(); }
    std::vector<CMailRecipient>& Recipients() { return m_recipients; }
    const std::vector<CMailRecipient>& Recipients() const { return m_recipients; }

    // false: more recipients than the file can count.
    bool Write(CQueueWriter& out) const;
    bool Read(CQueueReader& in);

private:
    std::string m_senderAddress;
    std::string m_senderName;
    std::string m_body;
    std::string m_subject;
    std::vector<CMailRecipient> m_recipients;
};
