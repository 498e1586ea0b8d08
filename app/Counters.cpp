/*
 * Keeps numbers in small database records and hands out new ones without two users getting the
 * same. Changes go through UnderLocks, which takes the file lock and the record's edit lock around
 * a read and write done as one step; ReadCounter takes neither itself. On top of that, the
 * last-defect-number counter can be compared with the numbers the defects really hold and raised
 * when it lags behind.
 */
#include "app/Counters.h"

#include "app/ProjectSettings.h"
#include "foundation/ByteOrder.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/DocBase.h"
#include "store/DBEngine.h"
#include "store/DBStatus.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// High byte first, matching LoadBig32 in the reader: 258 becomes 0, 0, 1, 2.
std::vector<uint8_t> CounterBytes(uint32_t value)
{
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

uint32_t ReadCounterInside(CDBEngine& engine, uint32_t kind, uint32_t id, uint32_t& value)
{
    value = 0;
    std::vector<uint8_t> data;
    if (const uint32_t s = engine.ReadRecord(kind, id, data))
        return s;
    // A record shorter than one word counts as damage; in a longer one the bytes after the first
    // four are ignored.
    if (data.size() < 4)
        return dbFileError;
    value = LoadBig32(data.data());
    return 0;
}

uint32_t WriteCounterInside(CDBEngine& engine, uint32_t kind, uint32_t id, uint32_t value)
{
    const std::vector<uint8_t> bytes = CounterBytes(value);
    uint32_t s = engine.UpdateRecord(kind, id, bytes);
    // Reached when the counter was never stored: the record is then created under the id that
    // readers ask for.
    if (s == dbNoRecord)
        s = engine.WriteRecord(kind, bytes.data(), uint32_t(bytes.size()), id, dbWriteKeepLarger);
    return s;
}

// Runs the change under the file lock (when the file is shared) and, for a
// logged-in user, the record's edit lock.
template <class Change>
uint32_t UnderLocks(CDBEngine& engine, uint32_t kind, uint32_t id, uint32_t userId, Change change)
{
    // A caller that already holds the file lock keeps it: no second lock is taken, and the release
    // below is skipped too.
    const bool fileLock = engine.IsOpen() && engine.IsLockingEnabled() && !engine.IsFileLockHeld();
    if (fileLock)
        if (const uint32_t s = engine.Lock(true))
            return s;
    uint32_t result = 0;
    if (userId)
        result = engine.LockRecord(kind, id, userId);
    if (result == 0) {
        result = change();
        // The edit lock is given back even when the change failed, and an unlock error is reported
        // just when nothing failed before it.
        if (userId) {
            const uint32_t s = engine.UnlockRecord(kind, id);
            if (result == 0)
                result = s;
        }
    }
    if (fileLock) {
        // Unlock is told whether the whole change succeeded. As above, the first failure is the
        // one returned.
        const uint32_t s = engine.Unlock(result == 0);
        if (result == 0)
            result = s;
    }
    return result;
}

}  // namespace

uint32_t ReadCounter(CDBEngine& engine, uint32_t kind, uint32_t id, uint32_t& value)
{
    return ReadCounterInside(engine, kind, id, value);
}

uint32_t WriteCounter(CDBEngine& engine, uint32_t kind, uint32_t id, uint32_t value, uint32_t userId)
{
    return UnderLocks(engine, kind, id, userId, [&] { return WriteCounterInside(engine, kind, id, value); });
}

uint32_t IncrementCounter(CDBEngine& engine, uint32_t kind, uint32_t id, uint32_t userId, uint32_t& value,
                          uint32_t highest)
{
    value = 0;
    uint32_t next = 0;
    const uint32_t s = UnderLocks(engine, kind, id, userId, [&]() -> uint32_t {
        uint32_t current = 0;
        if (const uint32_t r = ReadCounterInside(engine, kind, id, current))
            return r;
        // Tested before adding, so the default limit also keeps 0xFFFFFFFF from wrapping to 0.
        // With highest 10, a counter at 9 gives 10, and the next call gives dbRangeEnd.
        if (current >= highest)
            return dbRangeEnd;
        next = current + 1;
        return WriteCounterInside(engine, kind, id, next);
    });
    if (s == 0)
        value = next;
    return s;
}

// The outcome sentence is set between the cause and the advice, with its own leading space; an
// empty one leaves no double space.
std::string DefectNumbersEndText(const std::string& outcome)
{
    std::string text = "Defect numbers go up to " + std::to_string(kHighestDefectNumber) +
                       ", and this project has given them all.";
    if (!outcome.empty())
        text += " " + outcome;
    return text + " Renumber Defects can move defects to free lower numbers; Defect Numbering then sets the next "
                  "number.";
}

uint32_t RaiseCounter(CDBEngine& engine, uint32_t kind, uint32_t id, uint32_t userId, uint32_t atLeast,
                      uint32_t& value)
{
    value = 0;
    uint32_t now = 0;
    const uint32_t s = UnderLocks(engine, kind, id, userId, [&]() -> uint32_t {
        if (const uint32_t r = ReadCounterInside(engine, kind, id, now))
            return r;
        // Nothing is written here; now keeps the number just read, and that is what the caller
        // gets.
        if (now >= atLeast)
            return 0;
        now = atLeast;
        return WriteCounterInside(engine, kind, id, now);
    });
    if (s == 0)
        value = now;
    return s;
}

DBStatus ReadStoredDefectNumbers(CDBEngine& engine, CDefectTable& defects, std::vector<StoredDefectNumber>& numbers)
{
    numbers.clear();
    // The lock is taken just when nobody here holds it, so a caller can run this inside its own
    // locked section.
    const bool took = engine.IsLockingEnabled() && !engine.IsFileLockHeld();
    if (took)
        if (const DBStatus s = engine.Lock(true))
            return s;
    DBStatus status = dbOK;
    uint32_t count = 0;
    status = engine.GetRecordCount(kKindDefect, count);
    std::vector<uint8_t> image;
    // Positions count from 1. The loop ends at the first read that fails.
    for (uint32_t position = 1; status == dbOK && position <= count; ++position) {
        uint32_t id = 0;
        status = engine.ReadRecordAt(kKindDefect, position, image, id);
        if (status != dbOK)
            break;
        std::unique_ptr<CDBRecord> record;
        try {
            record.reset(defects.CreateRecordFromData(image.data(), uint32_t(image.size())));
        } catch (...) {
            continue;  // unreadable: no table holds it either
        }
        // The temporary record is freed at the end of each pass; what stays is the id and the
        // number.
        if (auto* defect = dynamic_cast<CDefect*>(record.get()))
            numbers.push_back({id, defect->GetNumber()});
    }
    // Only read under it: a byte left locked frees with the descriptor.
    if (took)
        (void)engine.Unlock(false);
    // A partial list would make used numbers look free, so a failure hands back none.
    if (status != dbOK)
        numbers.clear();
    return status;
}

DBStatus RaiseDefectCounterPastNumbers(CDBEngine& engine, CDefectTable& defects, uint32_t userId,
                                       CounterRepair& repair)
{
    // The table as just loaded: what others add meanwhile takes its number
    // from the counter.
    uint32_t highest = 0;
    // With no defects loaded highest stays 0, and the counter is left as it is.
    for (uint32_t i = 1; i <= defects.GetCount(); ++i)
        if (const auto* defect = dynamic_cast<const CDefect*>(defects.RecordAt(i)))
            highest = std::max(highest, defect->GetNumber());
    return RaiseDefectCounterTo(engine, highest, userId, repair);
}

DBStatus RaiseDefectCounterTo(CDBEngine& engine, uint32_t highest, uint32_t userId, CounterRepair& repair)
{
    repair = {};
    repair.highest = highest;
    if (const uint32_t s = ReadCounter(engine, kKindMisc, kMiscLastDefectNumber, repair.before))
        return DBStatus(s);
    // Already high enough: raised stays false and no lock or write is needed.
    if (repair.before >= repair.highest)
        return dbOK;
    uint32_t now = 0;
    if (const uint32_t s = RaiseCounter(engine, kKindMisc, kMiscLastDefectNumber, userId, repair.highest, now))
        return DBStatus(s);
    // The counter can move between the read and the raise. With before 5 and highest 9 it ends at
    // 9 and counts as raised; if another user took it to 12 meanwhile, raised stays false.
    repair.raised = now == repair.highest;
    return dbOK;
}
