#include "store/DBRecordList.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>

#include "foundation/Dates.h"
#include "foundation/Idle.h"
#include "foundation/ItemArray.h"
#include "foundation/Status.h"
#include "platform/File.h"
#include "platform/UserInterface.h"
#include "store/BulkAdd.h"
#include "store/Checksum.h"
#include "store/DBEngine.h"
#include "store/DBRecord.h"
#include "store/FourCC.h"
#include "store/RecordLoadContext.h"

namespace {

const char dbBusyQuestion[] =
    "The database is currently busy. Click Retry to continue waiting, Cancel to abort.";
const char kCorruptQuestion[] =
    "%s record #%u is corrupt and cannot be loaded. Do you want to delete it?";


RecordKindNameFunc g_kindName = nullptr;

// The checksum the file keeps of an image's data.
uint16_t SumOf(const uint8_t* data, uint32_t size)
{
    return ComputeRecordChecksum(data, size);
}

uint16_t SumOf(const std::vector<uint8_t>& image)
{
    return SumOf(image.data(), uint32_t(image.size()));
}

int Sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// The engine operations the table uses, in one place.
struct Engine {
    CDBEngine& engine;
    uint32_t kind;

    DBStatus BeginExclusive() { return DBStatus(engine.BeginExclusive(kind)); }
    void EndExclusive() { engine.EndExclusive(); }
    DBStatus Count(uint32_t& count) { return DBStatus(engine.GetRecordCount(kind, count)); }
    DBStatus IndexCount(uint32_t& count) { return DBStatus(engine.GetIndexCount(kind, count)); }
    DBStatus ReadAt(uint32_t position, std::vector<uint8_t>& image, uint32_t& id, uint32_t& at)
    {
        return DBStatus(engine.ReadRecordAt(kind, position, image, id, &at));
    }
    // sum gets the verified checksum the file keeps (0 in a file without
    // record headers).
    DBStatus ReadInPlaceAt(uint32_t position, const uint8_t*& data, uint32_t& size, uint32_t& id, uint32_t& at,
                           uint16_t& sum)
    {
        return DBStatus(engine.ReadRecordInPlaceAt(kind, position, data, size, id, &at, &sum));
    }
    DBStatus Read(uint32_t id, std::vector<uint8_t>& image, uint32_t& at)
    {
        return DBStatus(engine.ReadRecord(kind, id, image, &at));
    }
    DBStatus Add(const std::vector<uint8_t>& image, uint32_t& id, uint32_t& at)
    {
        return DBStatus(engine.AddRecord(kind, image, id, &at));
    }
    // Over the image the record was read from only: a road that did not
    // read the record again under its lock cannot write over another
    // user's change.
    DBStatus Update(CDBRecord& record, const std::vector<uint8_t>& image, bool eraseOld = false)
    {
        uint32_t at = 0;
        const DBStatus status = DBStatus(engine.UpdateReadRecord(kind, record.GetId(), record.GetStoredAt(),
                                                                 record.GetStoredSum(), image, eraseOld, at));
        if (status == dbOK)
            record.SetStoredAt(at, SumOf(image));
        return status;
    }
    DBStatus Delete(uint32_t id) { return DBStatus(engine.DeleteRecord(kind, id)); }
    DBStatus GetLock(uint32_t id, bool& locked)
    {
        return DBStatus(engine.GetRecordLock(kind, id, locked, nullptr));
    }
};

}  // namespace

// Repeats op while the file is busy and the user answers Retry.
DBStatus RetryWhileBusy(const std::function<DBStatus()>& op)
{
    for (;;) {
        const DBStatus status = op();
        if (status != dbBusy)
            return status;
        if (UI().MessageBox(dbBusyQuestion, MsgIcon::exclamation, MsgButtons::retryCancel, IDCANCEL) != IDRETRY)
            return dbBusy;
    }
}

void SetRecordKindNameFunc(RecordKindNameFunc func)
{
    g_kindName = func;
}

std::string RecordKindDisplayName(uint32_t kind)
{
    return g_kindName ? g_kindName(kind) : FourCCText(kind);
}

CDBRecordList::CDBRecordList(uint32_t kind, CDBDocBase* owner) : m_kind(kind), m_owner(owner) {}

CDBRecordList::~CDBRecordList()
{
    if (m_ownsRecords)
        DeleteAllRecords();
}

void CDBRecordList::DeleteAllRecords()
{
    std::vector<CDBRecord*> records;
    records.reserve(GetCount());
    for (uint32_t i = 1; i <= GetCount(); ++i)
        records.push_back(RecordAt(i));
    RemoveItemsAt(GetCount(), 1);
    for (CDBRecord* record : records)
        delete record;
}

int CDBRecordList::CompareByFields(CDBRecord* a, CDBRecord* b, uint16_t primary, uint16_t secondary,
                                   uint16_t direction)
{
    int result = Sign(CompareField(primary, a, b));
    if (result == 0 && secondary != kNoSortField)
        result = Sign(CompareField(secondary, a, b));
    return direction == kSortDescending ? -result : result;
}

int CDBRecordList::CompareWithFallback(CDBRecord* a, CDBRecord* b, uint16_t fallback)
{
    uint16_t secondary = m_secondaryField;
    if (secondary == kNoSortField && m_primaryField != fallback)
        secondary = fallback;
    return CompareByFields(a, b, m_primaryField, secondary, m_sortDirection);
}

int CDBRecordList::CompareItems(void* a, void* b)
{
    return CompareByFields(static_cast<CDBRecord*>(a), static_cast<CDBRecord*>(b), m_primaryField,
                           m_secondaryField, m_sortDirection);
}

CDBRecord* CDBRecordList::RecordAt(uint32_t index)
{
    return static_cast<CDBRecord*>(ItemAt(index));
}

void CDBRecordList::RebuildIdIndex()
{
    m_idIndex.clear();
    m_idIndex.reserve(GetCount());
    for (uint32_t i = 1; i <= GetCount(); ++i) {
        CDBRecord* record = RecordAt(i);
        if (!record)
            continue;
        // Every record, the later ones of a shared id too: any of them
        // taking another id changes an answer.
        record->MarkIdIndexed();
        m_idIndex.try_emplace(record->GetId(), record);  // the first one stays
    }
    m_idIndexChanges = GetChangeCount();
    m_idIndexIds = CDBRecord::GetIdChangeCount();
    m_idIndexBuilt = true;
}

CDBRecord* CDBRecordList::FindById(uint32_t id)
{
    if (GetCount() == 0)
        return nullptr;
    if (!m_idIndexBuilt || m_idIndexChanges != GetChangeCount() || m_idIndexIds != CDBRecord::GetIdChangeCount())
        RebuildIdIndex();
    const auto found = m_idIndex.find(id);
    return found == m_idIndex.end() ? nullptr : found->second;
}

void CDBRecordList::AppendRecord(CDBRecord* record)
{
    void* item = record;
    InsertItemsAt(1, kLastPosition, &item, 0);
}

void CDBRecordList::LoadAll(bool sort)
{
    if (!m_engine)
        return;
    Engine engine{*m_engine, m_kind};
    RecordLoadContext& context = GetRecordLoadContext();

    // Without exclusive mode the load runs with ordinary locking.
    const bool exclusive = engine.BeginExclusive() == 0;
    struct Leave {
        Engine& engine;
        bool exclusive;
        RecordLoadContext& context;
        ~Leave()
        {
            if (exclusive)
                engine.EndExclusive();
            // A reader outside this load must not reach this engine, which
            // may be gone by then.
            context.kind = 0;
            context.engine = nullptr;
        }
    } leave{engine, exclusive, context};

    uint32_t count = 0;
    DBStatus status = engine.Count(count);
    context.kind = m_kind;
    context.engine = m_engine;
    if (status == dbOK && count > 0) {
        // One block instead of a reallocation every other record, but no
        // larger than the index: the directory's count is only a number in
        // the file.
        uint32_t entries = 0;
        if (engine.IndexCount(entries) == dbOK && entries > 0)
            Reserve(std::min(count, entries));
    }

    uint64_t nextIdle = GetTicks64() + 5;
    // One buffer for every image: the records copy what they keep. Held
    // alone, the file is read in large pieces and each image built from
    // where it lies in them.
    std::vector<uint8_t> image;
    try {
        for (uint32_t position = 1; status == 0 && position <= count; ++position) {
            uint32_t id = 0;
            uint32_t at = 0;
            const uint8_t* data = nullptr;
            uint32_t size = 0;
            uint16_t sum = 0;
            const DBStatus read = exclusive ? engine.ReadInPlaceAt(position, data, size, id, at, sum)
                                            : engine.ReadAt(position, image, id, at);
            if (!exclusive) {
                data = image.data();
                size = uint32_t(image.size());
            }
            if (read == 0 && (!exclusive || !m_engine->HasRecordHeaders()))
                sum = SumOf(data, size);
            if (read == 0) {
                context.id = id;
                context.position = position;
                std::unique_ptr<CDBRecord> record(CreateRecordFromData(data, size));
                if (record) {
                    record->SetId(id);
                    record->SetStoredAt(at, sum);
                    AppendRecord(record.get());
                    record.release();
                } else {
                    // A reader may have deleted an image it could not read:
                    // the next record then stands at this position.
                    uint32_t now = count;
                    if (engine.Count(now) == dbOK && now < count) {
                        --position;
                        count = now;
                    }
                }
            } else if (read == dbChecksumMismatch || read == dbHeaderMismatch) {
                char text[400];
                std::snprintf(text, sizeof text, kCorruptQuestion, RecordKindDisplayName(m_kind).c_str(), id);
                if (UI().MessageBox(text, MsgIcon::exclamation, MsgButtons::okCancel) == IDOK &&
                    engine.Delete(id) == 0) {
                    // The next record moved into this position.
                    --position;
                    --count;
                }
            } else if (read == dbBadPosition) {
                // The directory counted more records than the index holds:
                // the index is what there is.
                break;
            } else {
                // Busy, I/O or memory: never a reason to offer deleting a
                // healthy record.
                status = read;
            }
            if (GetTicks64() >= nextIdle) {
                IdleHook(16);
                nextIdle = GetTicks64() + 5;
            }
        }
    } catch (...) {
        ThrowStatus(CurrentExceptionStatus(kStatusNilP));
    }

    if (sort)
        Sort();
    if (status != dbOK)
        ThrowStatus(status);
}

CDBRecord* CDBRecordList::LoadRecord(uint32_t id)
{
    if (!m_engine)
        return nullptr;
    Engine engine{*m_engine, m_kind};
    try {
        std::vector<uint8_t> image;
        uint32_t at = 0;
        if (engine.Read(id, image, at) != 0)
            return nullptr;
        RecordLoadContext& context = GetRecordLoadContext();
        context.id = id;
        context.position = id;
        std::unique_ptr<CDBRecord> record(CreateRecordFromData(image.data(), uint32_t(image.size())));
        if (!record)
            return nullptr;
        // The id first: it may decide the sorted place.
        record->SetId(id);
        record->SetStoredAt(at, SumOf(image));
        SortIfDue();
        InsertSorted(record.get());
        return record.release();
    } catch (...) {
        return nullptr;
    }
}

void CDBRecordList::ReloadRecord(CDBRecord* record)
{
    if (!m_engine || !record)
        return;
    Engine engine{*m_engine, m_kind};
    RecordLoadContext& context = GetRecordLoadContext();
    context.id = record->GetId();
    context.position = record->GetId();
    try {
        std::vector<uint8_t> image;
        uint32_t at = 0;
        const DBStatus status = engine.Read(record->GetId(), image, at);
        if (status != dbOK)
            ThrowStatus(status);
        const uint16_t sum = SumOf(image);
        CMemFile file(std::move(image));
        FieldsChanged(record);
        record->ReadFrom(file);
        record->SetStoredAt(at, sum);
    } catch (...) {
        ThrowStatus(CurrentExceptionStatus(kStatusNilP));
    }
    SortNowOrLater();
    record->OnUpdated();
}

DBStatus CDBRecordList::ReadAgain(CDBRecord* record, StoredState& state)
{
    state = StoredState::same;
    if (!m_engine || !record)
        return dbOK;
    Engine engine{*m_engine, m_kind};
    RecordLoadContext& context = GetRecordLoadContext();
    context.id = record->GetId();
    context.position = record->GetId();
    try {
        std::vector<uint8_t> image;
        uint32_t at = 0;
        const DBStatus status = engine.Read(record->GetId(), image, at);
        if (status == dbNoRecord) {
            state = StoredState::gone;
            return dbOK;
        }
        if (status != dbOK)
            return status;
        // The place and the bytes: after a rewrite of the file another
        // image may lie where the one read did.
        const uint16_t sum = SumOf(image);
        if (at == record->GetStoredAt() && at != 0 && sum == record->GetStoredSum())
            return dbOK;
        // Read into a copy first: a record deleted meanwhile stays as it
        // was, for the refresh to free as another user's delete.
        std::unique_ptr<CDBRecord> fresh(CreateRecordFromData(image.data(), uint32_t(image.size())));
        if (fresh && fresh->IsDeleted()) {
            state = StoredState::gone;
            return dbOK;
        }
        CMemFile file(std::move(image));
        FieldsChanged(record);
        record->ReadFrom(file);
        record->SetStoredAt(at, sum);
        state = StoredState::reread;
    } catch (...) {
        return CurrentExceptionStatus(kStatusNilP);
    }
    SortNowOrLater();
    record->OnUpdated();
    return dbOK;
}

void CDBRecordList::TakeStoredPlaces(const std::vector<DBMovedImage>& moved, std::vector<uint32_t>& stale)
{
    stale.clear();
    std::unordered_map<uint32_t, const DBMovedImage*> byId;
    byId.reserve(moved.size());
    for (const DBMovedImage& m : moved)
        byId.emplace(m.id, &m);
    // Every record, the later ones of a shared id too: each was read from
    // an image of its own.
    for (uint32_t i = 1; i <= GetCount(); ++i) {
        CDBRecord* record = RecordAt(i);
        if (!record || record->GetStoredAt() == 0)
            continue;
        const auto found = byId.find(record->GetId());
        if (found != byId.end() && found->second->from == record->GetStoredAt()) {
            // The same bytes: the checksum stays.
            record->SetStoredAt(found->second->to, record->GetStoredSum());
        } else {
            record->SetStoredAt(kNoStoredPlace, record->GetStoredSum());
            stale.push_back(record->GetId());
        }
    }
}

DBStatus CDBRecordList::FindStale(StaleRecords& stale, uint32_t& changeCounter)
{
    stale = StaleRecords{};
    if (!m_engine)
        return dbOK;
    std::vector<dbfmt::IndexEntry> entries;
    if (const DBStatus status = m_engine->GetIndexEntries(m_kind, entries, &changeCounter))
        return status;
    uint32_t found = 0;
    for (const dbfmt::IndexEntry& e : entries) {
        CDBRecord* record = FindById(e.id);
        if (!record) {
            stale.unknown.push_back(e);
            continue;
        }
        // Counted as the stored records are below: a record not yet stored
        // must not stand in for one whose entry went.
        found += record->GetStoredAt() != 0;
        if (record->GetStoredAt() != e.offset)
            stale.changed.push_back(e.id);
    }
    uint32_t stored = 0;
    for (uint32_t i = 1; i <= GetCount(); ++i)
        if (CDBRecord* record = RecordAt(i); record && record->GetStoredAt() != 0)
            ++stored;
    // Usually every stored record has its entry: no set of ids is needed.
    if (stored == found)
        return dbOK;
    std::unordered_map<uint32_t, uint32_t> inFile;
    inFile.reserve(entries.size());
    for (const dbfmt::IndexEntry& e : entries)
        inFile.emplace(e.id, e.offset);
    for (uint32_t i = 1; i <= GetCount(); ++i)
        if (CDBRecord* record = RecordAt(i); record && record->GetStoredAt() != 0 && !inFile.count(record->GetId()))
            stale.removed.push_back(record->GetId());
    return dbOK;
}

void CDBRecordList::RestoreFromFile(CDBRecord* record, bool keepPlace)
{
    Engine engine{*m_engine, m_kind};
    try {
        std::vector<uint8_t> image;
        uint32_t at = 0;
        if (engine.Read(record->GetId(), image, at) == 0) {
            const uint16_t sum = SumOf(image);
            CMemFile file(std::move(image));
            FieldsChanged(record);
            record->ReadFrom(file);
            if (!keepPlace)
                record->SetStoredAt(at, sum);
        }
    } catch (...) {
        // The write's status is what the caller hears about.
    }
    SortNowOrLater();
}

DBStatus CDBRecordList::AddRecord(CDBRecord* record)
{
    if (!record || !m_engine)
        return dbOK;
    TellWatch();
    Engine engine{*m_engine, m_kind};
    try {
        std::vector<uint8_t> image;
        // A record that cannot give its image (a damaged one) is not stored,
        // and the caller must not be told that it was.
        if (!record->SaveToBuffer(image))
            return dbUnknownError;
        uint32_t id = 0;
        uint32_t at = 0;
        // After a failure the engine has looked in the file under its lock:
        // dbMaybeStored only when even that failed.
        const DBStatus status = RetryWhileBusy([&] { return engine.Add(image, id, at); });
        if (status == 0) {
            // The id first: it may decide the sorted place.
            record->SetId(id);
            record->SetStoredAt(at, SumOf(image));
            SortIfDue();
            CBulkAdd* bulk = m_engine->GetBulk();
            if (bulk) {
                // Many adds in a row: the list grows by halves, not by one,
                // and a record that sorts last (an import's, numbered in
                // order) goes there without a search.
                if (m_allocatedBytes < uint64_t(m_usedBytes) + sizeof(void*))
                    Reserve(std::max<uint32_t>(GetCount() / 2, 64));
                void* item = record;
                if (GetCount() == 0 || !(CompareItems(record, RecordAt(GetCount())) < 0))
                    InsertItemsAt(1, kLastPosition, &item, 0);
                else
                    InsertSorted(record);
                bulk->Added(*this, *record);
            } else {
                InsertSorted(record);
            }
        }
        return status;
    } catch (...) {
        return CurrentExceptionStatus(kStatusNilP);
    }
}

CDBRecordList::CSortLater::~CSortLater()
{
    if (--m_table.m_sortLater == 0)
        m_table.SortIfDue();
}

void CDBRecordList::SortNowOrLater()
{
    if (m_sortLater)
        m_sortDue = true;
    else
        Sort();
}

void CDBRecordList::SortIfDue()
{
    if (!m_sortDue)
        return;
    m_sortDue = false;
    Sort();
}

DBStatus CDBRecordList::UpdateRecord(CDBRecord* record)
{
    return Rewrite(record, false);
}

DBStatus CDBRecordList::UpdateRecordErasingOld(CDBRecord* record)
{
    return Rewrite(record, true);
}

DBStatus CDBRecordList::Rewrite(CDBRecord* record, bool eraseOld)
{
    if (!record || !m_engine)
        return dbOK;
    TellWatch();
    Engine engine{*m_engine, m_kind};
    DBStatus status = dbOK;
    try {
        FieldsChanged(record);
        SortNowOrLater();
        std::vector<uint8_t> image;
        if (!record->SaveToBuffer(image))
            return dbUnknownError;
        status = RetryWhileBusy([&] { return engine.Update(*record, image, eraseOld); });
    } catch (...) {
        status = CurrentExceptionStatus(kStatusNilP);
    }
    if (status != 0) {
        // The file's image, whichever it is (after dbMaybeStored it may be
        // the new one). Another user's image keeps the old place: the
        // refresh then announces it (or frees a deleted record) as it
        // would have on that user's message.
        RestoreFromFile(record, status == dbRecordChanged);
        return status;
    }
    if (CBulkAdd* bulk = m_engine->GetBulk())
        bulk->Changed(*this, *record);
    record->OnUpdated();
    return dbOK;
}

DBStatus CDBRecordList::DeleteRecord(CDBRecord* record, bool keep)
{
    if (!record || !m_engine)
        return dbOK;
    TellWatch();
    Engine engine{*m_engine, m_kind};
    record->SetDeleted(true);
    DBStatus status = dbOK;
    try {
        if (keep) {
            std::vector<uint8_t> image;  // now carries the deleted mark
            if (!record->SaveToBuffer(image)) {
                record->SetDeleted(false);
                return dbUnknownError;
            }
            status = RetryWhileBusy([&] { return engine.Update(*record, image); });
            if (status == dbMaybeStored) {
                // The image in the file says whether the mark is stored.
                RestoreFromFile(record);
                status = record->IsDeleted() ? DBStatus(dbOK) : DBStatus(dbFileError);
            }
            if (status == 0)
                if (CBulkAdd* bulk = m_engine->GetBulk())
                    bulk->Changed(*this, *record);
        } else {
            status = RetryWhileBusy([&] { return engine.Delete(record->GetId()); });
            if (status == 0) {
                if (CBulkAdd* bulk = m_engine->GetBulk())
                    bulk->Deleted(*this, *record);
                RemoveById(record);
            }
        }
    } catch (...) {
        status = CurrentExceptionStatus(kStatusNilP);
    }
    if (status != 0) {
        record->SetDeleted(false);
        return status;
    }
    record->OnDeleted();
    return dbOK;
}

void CDBRecordList::FieldsChanged(CDBRecord*) {}

CDBRecord* CDBRecordList::CreateRecordFromData(const uint8_t*, uint32_t)
{
    return nullptr;
}

CDBRecord* CDBRecordList::NewRecord()
{
    return nullptr;
}

CDBRecordList* CDBRecordList::Copy()
{
    auto* copy = new CDBRecordList(m_kind, m_owner);
    copy->m_engine = m_engine;
    copy->m_sortDirection = m_sortDirection;
    copy->m_primaryField = m_primaryField;
    copy->m_ownsRecords = 0;
    copy->Reserve(GetCount());
    for (uint32_t i = 1; i <= GetCount(); ++i)
        copy->AppendRecord(RecordAt(i));
    return copy;
}

CDBRecordList* CDBRecordList::SortedCopy(uint16_t field, uint16_t direction)
{
    auto* copy = new CDBRecordList(m_kind, m_owner);
    copy->m_engine = m_engine;
    copy->m_sortDirection = direction;
    copy->m_primaryField = field;
    copy->m_ownsRecords = 0;
    copy->Reserve(GetCount());
    // The copy is a plain table; this table's fields give the order.
    for (uint32_t i = 1; i <= GetCount(); ++i) {
        CDBRecord* record = RecordAt(i);
        uint32_t position = 1;
        while (position <= copy->GetCount() &&
               CompareByFields(record, copy->RecordAt(position), field, kNoSortField, direction) >= 0)
            ++position;
        void* item = record;
        copy->InsertItemsAt(1, position, &item, 0);
    }
    return copy;
}

CItemArray* CDBRecordList::Select(RecordPredicate predicate, uintptr_t value1, uintptr_t value2)
{
    if (!predicate)
        return nullptr;
    auto* selection = new CItemArray(sizeof(void*), 0);
    for (uint32_t i = 1; i <= GetCount(); ++i) {
        CDBRecord* record = RecordAt(i);
        if (predicate(record, value1, value2)) {
            void* item = record;
            selection->InsertItemsAt(1, kLastPosition, &item, 0);
        }
    }
    return selection;
}

bool CDBRecordList::GetFieldName(uint16_t, std::string& name)
{
    name.clear();
    return false;
}

uint16_t CDBRecordList::GetFieldCount()
{
    return 0;
}

void CDBRecordList::GetFieldInfo(uint16_t, FieldDescriptor& descriptor)
{
    descriptor = FieldDescriptor{};
}

int CDBRecordList::CompareField(uint16_t, CDBRecord*, CDBRecord*)
{
    return 0;
}

bool CDBRecordList::IsRecordLocked(CDBRecord* record)
{
    if (!record || !m_engine)
        return false;
    Engine engine{*m_engine, m_kind};
    bool locked = false;
    // A lock table that cannot be read may hide a live lock.
    if (engine.GetLock(record->GetId(), locked) != 0)
        return true;
    return locked;
}
