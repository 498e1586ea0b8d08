// Messages between users: 24-byte records of the table 'msgs' that tell the
// other instances of a shared file about changed and removed records.
#include "store/DBEngine.h"

#include "foundation/ByteOrder.h"
#include "store/DBEngineInternal.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace dbfmt;

namespace {

constexpr uint32_t kMessageSize = 24;
constexpr uint32_t kMessageDataMax = 8;

}  // namespace

void FreeUserMessageData(DBUserMessage& message)
{
    delete[] message.data;
    message.data = nullptr;
}

DBStatus CDBEngine::PostUserMessage(uint32_t sender, uint32_t code, uint32_t length, const void* data)
{
    if (!m_file)
        return dbNoFile;
    if (m_locking == 0 || length > kMessageDataMax)
        return 0;
    const bool took = !m_fileLockHeld;
    if (const uint32_t s = Lock(true))
        return s;
    uint8_t record[kMessageSize] = {};
    StoreBig32(record, code);
    StoreBig32(record + 4, 0);
    StoreBig32(record + 8, sender);
    StoreBig32(record + 12, length);
    if (length && data)
        std::memcpy(record + 16, data, length);
    uint32_t id = 0;
    const uint32_t added = AddRecord(kMessagesKind, record, kMessageSize, id);
    if (added == 0)
        BumpChangeCounter();
    if (added) {
        if (took)
            (void)Unlock(false);
        return added;
    }
    return took ? Unlock(true) : WriteHeader();
}

DBStatus CDBEngine::ReadNextUserMessage(DBUserMessage& message)
{
    message.code = message.sender = message.length = 0;
    message.data = nullptr;
    if (!m_file)
        return dbNoFile;
    if (m_locking == 0)
        return dbNoMessage;
    const bool took = !m_fileLockHeld;
    if (const uint32_t s = Lock(true))
        return s;
    uint32_t status = dbNoMessage;
    DirEntry entry;
    std::vector<uint32_t> ids;
    if (const uint32_t s = TableExists(kMessagesKind, &entry)) {
        status = s;
    } else if (m_nextMessageId < entry.nextId) {
        // Only the messages the index holds: the range up to the next id
        // comes from the file and may be any length.
        if (const uint32_t r = GetRecordIds(kMessagesKind, m_nextMessageId, entry.nextId, ids)) {
            status = r;
            ids.clear();
        } else if (ids.empty()) {
            m_nextMessageId = entry.nextId;
        }
    }
    for (const uint32_t id : ids) {
        uint8_t record[kMessageSize] = {};
        uint32_t got = 0;
        const uint32_t r = ReadRecordPart(kMessagesKind, id, record, got, kMessageSize);
        // A missing or damaged message is passed over; a busy file or a
        // failed read leaves it for the next call.
        if (r == dbNoRecord || r == dbChecksumMismatch || r == dbHeaderMismatch) {
            m_nextMessageId = id + 1;
            continue;
        }
        if (r) {
            m_nextMessageId = id;
            status = r;
            break;
        }
        m_nextMessageId = id + 1;
        const uint32_t sender = LoadBig32(record + 8);
        const uint32_t length = LoadBig32(record + 12);
        if (got < kMessageSize || length > kMessageDataMax || sender == m_currentUser)
            continue;
        const uint32_t allocated = DBGuard([&]() -> uint32_t {
            message.data = length ? new uint8_t[length] : nullptr;
            return 0;
        });
        if (allocated) {
            m_nextMessageId = id;  // tried again when memory is there
            status = allocated;
            break;
        }
        if (length)
            std::memcpy(message.data, record + 16, length);
        message.code = LoadBig32(record);
        message.sender = sender;
        message.length = length;
        status = 0;
        break;
    }
    if (status == dbNoMessage && !ids.empty())
        m_nextMessageId = std::max(m_nextMessageId, entry.nextId);
    if (took)
        (void)Unlock(false);
    return status;
}
