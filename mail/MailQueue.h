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
class CMailQueue;

// Where a queue's changes go to disk: told after each change, outside the
// queue's lock, from whichever thread made it.
class IQueueStore {
public:
    virtual ~IQueueStore() = default;
    // mayWait: a message left as the sender finished with it; the write may
    // be put off a while (a crash then sends it again, never loses one).
    virtual void QueueChanged(CMailQueue& queue, bool mayWait) = 0;
    // What was put off is written now.
    virtual void QueueSettle(CMailQueue& queue) = 0;
};

class CMailQueue {
public:
    // The queue file counts messages and recipients in 16 bits.
    static constexpr size_t kMaxMessages = 65535;

    explicit CMailQueue(std::string fileName) : m_fileName(std::move(fileName)) {}

    // The store told of every change from now on; none: the queue lives in
    // memory alone.
    void SetStore(IQueueStore* store);

    void Append(std::unique_ptr<CMailMessage> message);
    // The oldest message; none when the queue is empty or paused. It stays
    // in the file (Write) until Finished or put back: a message is off the
    // disk only once its server took it or the user deleted it.
    std::unique_ptr<CMailMessage> TakeFirst();
    void PutBackFirst(std::unique_ptr<CMailMessage> message);
    // The message taken was sent or deleted; its file may follow later.
    void Finished(const CMailMessage* message);
    // The sender's run is over: what Finished put off goes to the file.
    void Settle();
    // Empties the queue, and its file through the store.
    void DeleteAll();
    // Empties the queue in memory alone (its file is another's now, or
    // about to be read again).
    void Forget();

    bool IsActive() const;
    void SetActive(bool active);
    uint32_t GetCount() const;
    // Active and not empty.
    bool HasWork() const;
    const std::string& GetFileName() const { return m_fileName; }

    // The queue file's bytes, the messages taken and not finished first;
    // false (nothing written) when a count does not fit its 16 bits.
    bool Write(std::vector<uint8_t>& bytes) const;
    // Appends the messages of the bytes in order and takes the active flag.
    // false when the bytes could not be read whole: the messages before the
    // damage stay.
    bool Read(const std::vector<uint8_t>& bytes);
    bool Read(CQueueReader& in);
    // The messages the file holds (those in memory and those taken).
    uint32_t GetFileCount() const;

private:
    void Changed(bool mayWait = false);

    mutable std::mutex m_lock;
    IQueueStore* m_store = nullptr;
    std::deque<std::unique_ptr<CMailMessage>> m_messages;
    // Taken by the sender and not finished: still in the file.
    std::vector<const CMailMessage*> m_taken;
    bool m_active = false;
    std::string m_fileName;
};

// The two queues of the run.
CMailQueue& MapiQueue();
CMailQueue& SmtpQueue();
