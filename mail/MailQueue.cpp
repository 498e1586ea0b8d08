/*
 * Moves mail between a deque of waiting messages, which the queue owns, and a list of bare
 * pointers to messages the sender owns while it sends them. Both are written to the queue file, so
 * a message leaves the file only when it is finished or the queue is emptied. Changes to the
 * content or the active flag are made under the lock and then reported to the store, which calls
 * back to fetch the bytes.
 */
#include "mail/MailQueue.h"

#include "app/MailServices.h"
#include "mail/QueueBytes.h"

#include <algorithm>

namespace {
constexpr uint16_t kQueueVersion = 256;
}

void CMailQueue::SetStore(IQueueStore* store)
{
    std::lock_guard lock(m_lock);
    m_store = store;
}

void CMailQueue::Changed(bool mayWait)
{
    IQueueStore* store;
    {
        std::lock_guard lock(m_lock);
        store = m_store;
    }
    // Called with the lock released: the store calls GetFileCount and Write, which take this
    // non-recursive mutex again.
    if (store)
        store->QueueChanged(*this, mayWait);
}

void CMailQueue::Settle()
{
    IQueueStore* store;
    {
        std::lock_guard lock(m_lock);
        store = m_store;
    }
    if (store)
        store->QueueSettle(*this);
}

void CMailQueue::Append(std::unique_ptr<CMailMessage> message)
{
    if (!message)
        return;
    {
        std::lock_guard lock(m_lock);
        std::erase(m_taken, message.get());  // a taken message given back at the end
        m_messages.push_back(std::move(message));
    }
    Changed();
}

std::unique_ptr<CMailMessage> CMailQueue::TakeFirst()
{
    std::lock_guard lock(m_lock);
    if (!m_active || m_messages.empty())
        return nullptr;
    std::unique_ptr<CMailMessage> first = std::move(m_messages.front());
    m_messages.pop_front();
    m_taken.push_back(first.get());
    return first;
}

// No store is told, as the order in the file stays the same: with A taken and B, C waiting, Write
// gives A, B, C before and after.
void CMailQueue::PutBackFirst(std::unique_ptr<CMailMessage> message)
{
    if (!message)
        return;
    std::lock_guard lock(m_lock);
    std::erase(m_taken, message.get());
    m_messages.push_front(std::move(message));
}

// The message must still be alive here, since Write follows the pointers in m_taken until this
// erase.
void CMailQueue::Finished(const CMailMessage* message)
{
    {
        std::lock_guard lock(m_lock);
        if (std::erase(m_taken, message) == 0)
            return;
    }
    Changed(true);
}

void CMailQueue::DeleteAll()
{
    Forget();
    Changed();
}

void CMailQueue::Forget()
{
    // Declared outside the locked block so the messages are destroyed after the lock is released.
    std::deque<std::unique_ptr<CMailMessage>> gone;
    {
        std::lock_guard lock(m_lock);
        gone.swap(m_messages);
        m_taken.clear();
    }
}

bool CMailQueue::IsActive() const
{
    std::lock_guard lock(m_lock);
    return m_active;
}

void CMailQueue::SetActive(bool active)
{
    {
        std::lock_guard lock(m_lock);
        if (m_active == active)
            return;
        m_active = active;
    }
    Changed();
}

uint32_t CMailQueue::GetCount() const
{
    std::lock_guard lock(m_lock);
    return uint32_t(m_messages.size());
}

// With one message taken and none waiting this gives 1 where GetCount gives 0, which keeps
// WriteQueue from removing the file.
uint32_t CMailQueue::GetFileCount() const
{
    std::lock_guard lock(m_lock);
    return uint32_t(m_messages.size() + m_taken.size());
}

bool CMailQueue::HasWork() const
{
    std::lock_guard lock(m_lock);
    return m_active && !m_messages.empty();
}

bool CMailQueue::Write(std::vector<uint8_t>& bytes) const
{
    CQueueWriter out;
    std::lock_guard lock(m_lock);
    const size_t count = m_messages.size() + m_taken.size();
    if (count > kMaxMessages)
        return false;
    // 5 is version, count and active flag; a message needs at most 395 bytes besides body and
    // recipients, and a recipient at most 136.
    size_t estimate = 5;
    for (const auto& message : m_messages)
        estimate += 400 + message->GetBody().size() + message->GetRecipientCount() * 140;
    out.Reserve(estimate);
    out.U16(kQueueVersion);
    out.U16(uint16_t(count));
    // The sender reads a taken message and never changes it.
    for (const CMailMessage* message : m_taken)
        if (!message->Write(out))
            return false;
    for (const auto& message : m_messages)
        if (!message->Write(out))
            return false;
    out.U8(m_active ? 1 : 0);
    bytes = out.Take();
    return true;
}

bool CMailQueue::Read(const std::vector<uint8_t>& bytes)
{
    CQueueReader in(bytes.data(), bytes.size());
    return Read(in);
}

bool CMailQueue::Read(CQueueReader& in)
{
    uint16_t version = 0;
    uint16_t count = 0;
    if (!in.U16(version) || version != kQueueVersion || !in.U16(count))
        return false;
    for (uint16_t i = 0; i < count; ++i) {
        auto message = std::make_unique<CMailMessage>();
        if (!message->Read(in))
            return false;
        // What is read is on disk already: no store is told.
        std::lock_guard lock(m_lock);
        m_messages.push_back(std::move(message));
    }
    // The flag comes last, so damaged bytes leave m_active as the caller set it.
    uint8_t active = 0;
    if (!in.U8(active))
        return false;
    std::lock_guard lock(m_lock);
    m_active = active != 0;
    return true;
}

CMailQueue& MapiQueue()
{
    static CMailQueue queue("ovmapi.dat");
    return queue;
}

CMailQueue& SmtpQueue()
{
    static CMailQueue queue("ovsmtp.dat");
    return queue;
}
