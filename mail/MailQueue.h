// One of the two outgoing queues (MAPI and SMTP): the messages in order,
// oldest first, and whether the queue may be sent. Both threads use it;
// every operation takes the queue's lock, which is never held while a
// message is sent or a box is shown.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mail/MailMessage.h"

class CQueueReader;

class CMailQueue {
public:
    // The queue file counts messages and recipients in 16 bits.
    static constexpr size_t kMaxMessages = 65535;

    explicit CMailQueue(std::string fileName) : m_fileName(std::move(fileName)) {}

    void Append(std::unique_ptr<CMailMessage> message);
    // The oldest message; none when the queue is empty or paused.
    std::unique_ptr<CMailMessage> TakeFirst();
    void PutBackFirst(std::unique_ptr<CMailMessage> message);
    void DeleteAll();

    bool IsActive() const;
    void SetActive(bool active);
    uint32_t GetCount() const;
    // Active and not empty.
    bool HasWork() const;
    const std::string& GetFileName() const { return m_fileName; }

    // The queue file's bytes; false (nothing written) when a count does not
    // fit its 16 bits.
    bool Write(std::vector<uint8_t>& bytes) const;
    // Appends the messages of the bytes in order and takes the active flag.
    // false when the bytes could not be read whole: the messages before the
    // damage stay.
    bool Read(const std::vector<uint8_t>& bytes);
    bool Read(CQueueReader& in);

private:
    mutable std::mutex m_lock;
    std::deque<std::unique_ptr<CMailMessage>> m_messages;
    bool m_active = false;
    std::string m_fileName;
};

// The two queues of the run.
CMailQueue& MapiQueue();
CMailQueue& SmtpQueue();
