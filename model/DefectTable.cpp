/*
 * Keeps the project's defects in order, builds them from stored data, deletes them with their
 * attachment data and picks out those a user may see. Sort tries prepared keys first and falls
 * back to the base list's sort, whose order comes from CompareItems and, below it, CompareField.
 * Records given up during a load are queued in m_pendingDeletes by CreateRecordFromData and
 * removed from the file at the load's last record, or by Sort. List positions, reported-by entries
 * and attachments are all counted from 1.
 */
#include "model/DefectTable.h"

#include <cstdio>
#include <memory>
#include <new>

#include "foundation/Compare.h"
#include "foundation/ItemArray.h"
#include "foundation/Status.h"
#include "foundation/Utf8.h"
#include "foundation/WarningBox.h"
#include "model/Attachment.h"
#include "model/AttachmentStore.h"
#include "model/Defect.h"
#include "model/DefectVisibility.h"
#include "model/DocBase.h"
#include "model/FieldValue.h"
#include "model/ModelServices.h"
#include "model/ReportedBy.h"
#include "model/SystemConfig.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "store/RecordLoadContext.h"

namespace {

// Compared rather than subtracted, since the difference of two large ids might not fit an int.
// This is the last tie-break of CompareItems.
int CompareIds(const CDBRecord* a, const CDBRecord* b)
{
    return a->GetId() > b->GetId() ? 1 : (a->GetId() < b->GetId() ? -1 : 0);
}

// A value of 0x80000000 or more turns negative here and sorts before 0, whereas FindLatestFound
// compares dates unsigned.
int CompareDates(uint32_t a, uint32_t b)
{
    // Taken as signed numbers, as the lists always sorted them.
    return CompareInts(int32_t(a), int32_t(b));
}

// An unknown person gives the empty text, and so sorts together with people who have no company.
std::string CompanyOf(const CUser* person)
{
    std::string text;
    if (person)
        person->GetCompany(text);
    return text;
}

std::string GroupNameOf(const CUser* person)
{
    std::string text;
    // One test covers both a missing person and a person without a group; either leaves the text
    // empty.
    if (const CUserGroup* group = person ? person->GetUserGroup() : nullptr)
        group->GetName(text);
    return text;
}

}  // namespace

// Compares by the primary field, then the secondary one, then the record id. The direction is
// applied last and turns the tie-breaks as well: with equal priorities, ids 7 and 9 give -1
// ascending and 1 descending.
int CDefectTable::CompareItems(void* a, void* b)
{
    auto* x = static_cast<CDBRecord*>(a);
    auto* y = static_cast<CDBRecord*>(b);
    int r = CompareField(m_primaryField, x, y);
    if (r == 0) {
        if (m_secondaryField != kNoSortField) {
            r = CompareField(m_secondaryField, x, y);
            if (r == 0)
                r = CompareIds(x, y);
        } else if (m_primaryField != kDefectNumber) {
            // With the number as the only sort field, equal numbers stay equal and the id is not
            // asked.
            r = CompareIds(x, y);
        }
    }
    // Reduced to -1, 0 or 1 before the sign is turned, so the negation cannot overflow.
    r = r < 0 ? -1 : (r > 0 ? 1 : 0);
    return m_sortDirection == kSortDescending ? -r : r;
}

// Gives the ascending order of one field; CompareItems applies the direction. A result of 0 also
// stands for "cannot tell": a record that is no defect, a missing document or table, or a field
// without an order.
int CDefectTable::CompareField(uint16_t field, CDBRecord* ra, CDBRecord* rb)
{
    auto* a = dynamic_cast<CDefect*>(ra);
    auto* b = dynamic_cast<CDefect*>(rb);
    if (!a || !b)
        return 0;
    CDBDocBase* doc = m_owner;
    // Id 0 means nobody and is not looked up. An id that is no longer in the user table gives null
    // as well.
    auto person = [&](uint32_t id) -> const CUser* {
        CDBRecordList* people = doc ? doc->GetTable(kKindUser) : nullptr;
        return people && id ? dynamic_cast<const CUser*>(people->FindById(id)) : nullptr;
    };
    // Without a user table no name can be found, so all persons count as equal instead of being
    // compared as null.
    auto persons = [&](uint32_t ida, uint32_t idb) {
        if (!doc || !doc->GetTable(kKindUser))
            return 0;
        return CompareUserNames(person(ida), person(idb));
    };
    // These fields hold ids of list values. The records behind them are compared, not the ids, and
    // id 0 is passed on as null.
    auto values = [&](uint32_t kind, uint32_t ida, uint32_t idb) {
        if (!doc)
            return 0;
        return CompareFieldValuesByOrder(ida ? doc->FindRecord(kind, ida) : nullptr,
                                         idb ? doc->FindRecord(kind, idb) : nullptr);
    };

    switch (field) {
    case kDefectNumber: return CompareInts(int32_t(a->GetNumber()), int32_t(b->GetNumber()));
    case kDefectStatus: return CompareInts(a->GetStatus(), b->GetStatus());
    // Sorts by how many reported-by entries the defect has.
    case kDefectHowMany: return CompareInts(a->GetReportedByCount(), b->GetReportedByCount());

    case kDefectDateFound: return CompareDates(a->GetDateFoundCopy(), b->GetDateFoundCopy());
    case kDefectDateAssigned: return CompareDates(a->GetDateAssigned(), b->GetDateAssigned());
    case kDefectDateFixed: return CompareDates(a->GetDateFixed(), b->GetDateFixed());
    case kDefectDateVerified: return CompareDates(a->GetDateVerified(), b->GetDateVerified());
    case kDefectDateEntered: return CompareDates(a->GetDateEntered(), b->GetDateEntered());
    case kDefectDateEstimated: return CompareDates(a->GetDateEstimated(), b->GetDateEstimated());
    case kDefectEstDate: return CompareDates(a->GetEstimatedCompletion(), b->GetEstimatedCompletion());
    case kDefectLastModified: return CompareDates(a->GetTimeStamp(), b->GetTimeStamp());
    case kDefectDateClosed: return CompareDates(a->GetDateClosed(), b->GetDateClosed());

    case kDefectSummary: return CompareStrings(a->GetSummary(), b->GetSummary());
    case kDefectVersionFound: return CompareStrings(a->GetVersionFound(), b->GetVersionFound());
    case kDefectVersionFixed: return CompareStrings(a->GetFixVersion(), b->GetFixVersion());
    case kDefectReference: return CompareStrings(a->GetReference(), b->GetReference());
    case kDefectReleaseVersion: return CompareStrings(a->GetReleaseVersion(), b->GetReleaseVersion());
    case kDefectEstimatedVersion: return CompareStrings(a->GetEstimateVersion(), b->GetEstimateVersion());

    case kDefectProduct: return values(kKindProduct, a->GetProductId(), b->GetProductId());
    case kDefectType: return values(kKindType, a->GetTypeId(), b->GetTypeId());
    case kDefectPriority: return values(kKindPriority, a->GetPriorityId(), b->GetPriorityId());
    case kDefectResolution: return values(kKindResolution, a->GetResolutionId(), b->GetResolutionId());
    case kDefectReproduced: return values(kKindReproducible, a->GetReproducibleId(), b->GetReproducibleId());
    case kDefectComponent: return values(kKindComponent, a->GetComponentId(), b->GetComponentId());
    case kDefectSeverity: return values(kKindSeverity, a->GetSeverityId(), b->GetSeverityId());
    case kDefectDisposition: return values(kKindDisposition, a->GetDispositionId(), b->GetDispositionId());
    // Close resolutions come from the same value list as resolutions, hence the same record kind.
    case kDefectCloseResolution:
        return values(kKindResolution, a->GetCloseResolutionId(), b->GetCloseResolutionId());

    case kDefectFoundBy: return persons(a->GetFoundByCopy(), b->GetFoundByCopy());
    case kDefectAssignedTo: return persons(a->GetAssignedToId(), b->GetAssignedToId());
    case kDefectFixedBy: return persons(a->GetFixedById(), b->GetFixedById());
    case kDefectVerifiedBy: return persons(a->GetVerifiedById(), b->GetVerifiedById());
    case kDefectEnteredBy: return persons(a->GetEnteredById(), b->GetEnteredById());
    case kDefectEstimatedBy: return persons(a->GetEstimatedById(), b->GetEstimatedById());
    case kDefectClosedBy: return persons(a->GetClosedById(), b->GetClosedById());

    // Configurations are looked up in their own table and compared by name; a defect without one
    // passes null.
    case kDefectTestConfig: {
        CDBRecordList* configs = doc ? doc->GetTable(kKindTestConfig) : nullptr;
        if (!configs)
            return 0;
        const uint32_t ida = a->GetTestConfigId();
        const uint32_t idb = b->GetTestConfigId();
        return CompareConfigNames(ida ? configs->FindById(ida) : nullptr, idb ? configs->FindById(idb) : nullptr);
    }

    case kDefectDuplicate: return CompareBools(a->IsDuplicate(), b->IsDuplicate());
    case kDefectDocumentation:
        return CompareBools(a->GetAffectsDocumentation(), b->GetAffectsDocumentation());
    case kDefectTestPlan: return CompareBools(a->GetAffectsTestPlan(), b->GetAffectsTestPlan());
    case kDefectHasReleaseNotes: return CompareBools(a->HasReleaseNotes(), b->HasReleaseNotes());
    // There is no stored flag for this column: a workaround exists when its text is not empty.
    case kDefectHasWorkaround:
        return CompareBools(a->GetWorkaround().GetLength() != 0, b->GetWorkaround().GetLength() != 0);
    case kDefectHasAttachments: return CompareBools(a->HasAttachments(), b->HasAttachments());

    case kDefectTimeToFix: return CompareDoubles(a->GetHoursToFix(), b->GetHoursToFix());
    case kDefectEstEffort: return CompareDoubles(a->GetEstimatedHours(), b->GetEstimatedHours());

    // Company and group are not read from the defect but from the person who found it, so a change
    // to that user can move defects in this order.
    case kDefectCompany:
        if (!doc || !doc->GetTable(kKindUser))
            return 0;
        return CompareStrings(CompanyOf(person(a->GetFoundByCopy())), CompanyOf(person(b->GetFoundByCopy())));
    case kDefectFoundByGroup:
        if (!doc || !doc->GetTable(kKindUser))
            return 0;
        return CompareStrings(GroupNameOf(person(a->GetFoundByCopy())), GroupNameOf(person(b->GetFoundByCopy())));

    // The long texts (ids 200 to 209) have no order of their own; sorting by one leaves the
    // decision to the secondary field and the id.
    default:
        return 0;
    }
}

// Builds a defect from its stored image and hands ownership to the caller. Running out of memory
// for the defect gives null; other exceptions pass through.
CDBRecord* CDefectTable::CreateRecordFromData(const uint8_t* data, uint32_t size)
{
    if (!data)
        return nullptr;
    std::unique_ptr<CDefect> defect;
    try {
        defect = std::make_unique<CDefect>(data, size, m_owner);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const RecordLoadContext& context = GetRecordLoadContext();
    // The load context is shared, so its id and position are used only when it describes a load of
    // defects from this table's own engine.
    const bool loading = context.kind == kKindDefect && context.engine && context.engine == m_engine;
    if (defect->IsDamaged()) {
        // Never a half-built defect in the table: a later save would write
        // it over the good image.
        if (loading && defect->IsDeleteRequested())
            m_pendingDeletes.push_back(context.id);
        defect.reset();
    }
    // Asked after whole records too, because the last one to arrive need not be damaged. With 10
    // records and a damaged one at position 4, its id waits until position 10 is reached.
    if (loading && !m_pendingDeletes.empty()) {
        // Deleting now would move the next record into this position, which
        // the load would then skip: wait for its last record.
        uint32_t count = 0;
        if (m_engine->GetRecordCount(kKindDefect, count) != dbOK || context.position >= count)
            DeletePendingRecords();
    }
    return defect.release();
}

void CDefectTable::Sort()
{
    const RecordLoadContext& context = GetRecordLoadContext();
    // Picks up ids still queued, for example when the last record had no data and
    // CreateRecordFromData returned before its own check.
    if (context.kind == kKindDefect && context.engine == m_engine)
        DeletePendingRecords();
    if (GetCount() < 2)
        return;
    bool sorted = false;
    try {
        sorted = SortByKeys();
    } catch (const std::bad_alloc&) {
        // The comparison needs no memory.
    }
    // The keys go before the base sort runs, because it moves rows without the keys following.
    if (!sorted) {
        // Keys that cannot give the order, or no memory for them: none kept.
        ForgetSortKeys();
        CDBRecordList::Sort();
    }
}

// The queue is emptied by the swap before any deletion starts, so each id is tried once and a
// failed one is not tried again. Without an engine the ids are dropped.
void CDefectTable::DeletePendingRecords()
{
    std::vector<uint32_t> ids;
    ids.swap(m_pendingDeletes);
    if (!m_engine)
        return;
    for (uint32_t id : ids) {
        const uint32_t status = m_engine->DeleteRecord(kKindDefect, id);
        if (status != 0) {
            // The fixed text takes 32 characters and an int at most 11, so the message fits with
            // its terminator.
            char text[80];
            std::snprintf(text, sizeof text, "Record not deleted due to error %d", int(status));
            WarningBox(text);
        }
    }
}

// After the base delete the defect is still read to find its attachments, so this relies on the
// object outliving that call.
DBStatus CDefectTable::DeleteRecord(CDBRecord* record, bool keep)
{
    auto* defect = dynamic_cast<CDefect*>(record);
    if (keep || !defect || !m_engine || !m_owner)
        return CDBRecordList::DeleteRecord(record, keep);

    // The data goes only once the defect itself is gone, so a failed delete
    // never leaves a defect whose attachments lost their data.
    const DBStatus status = CDBRecordList::DeleteRecord(record, false);
    if (status != dbOK)
        return status;
    for (int e = 1; e <= defect->GetReportedByCount(); ++e) {
        CReportedBy* entry = defect->GetReportedBy(e);
        for (uint32_t i = 1; entry && i <= entry->GetAttachmentCount(); ++i) {
            CAttachment* attachment = entry->GetAttachment(i);
            // Data that another defect still names stays. If two defects share it, deleting the
            // first leaves it and deleting the second removes it.
            if (!attachment || !attachment->IsStored() || NamesAttachmentData(*attachment, defect))
                continue;
            // No defect refers to it any more: what stays only takes room.
            (void)RetryWhileBusy([&] { return RemoveAttachmentData(*m_owner, *m_engine, *attachment); });
        }
    }
    // This is the result of deleting the record, so it is dbOK even when some attachment data
    // could not be removed.
    return status;
}

// Walks every attachment of every other defect until one matches, so its cost grows with the table
// and DeleteRecord pays it for each stored attachment.
bool CDefectTable::NamesAttachmentData(const CAttachment& data, const CDBRecord* except)
{
    auto same = [&data](const CAttachment& a) {
        // The place must agree first: in the folder a file name identifies the data, otherwise a
        // storage reference does, and the two cannot be compared.
        if (!a.IsStored() || a.IsInFolder() != data.IsInFolder())
            return false;
        return a.IsInFolder() ? a.GetStoredFileName() == data.GetStoredFileName()
                              : a.GetStorageRef() == data.GetStorageRef();
    };
    for (uint32_t i = 1; i <= GetCount(); ++i) {
        auto* defect = dynamic_cast<CDefect*>(RecordAt(i));
        if (!defect || defect == except || !defect->HasAttachments())
            continue;
        for (int e = 1; e <= defect->GetReportedByCount(); ++e)
            if (const CReportedBy* entry = defect->GetReportedBy(e))
                for (uint32_t k = 1; k <= entry->GetAttachmentCount(); ++k)
                    if (const CAttachment* a = entry->GetAttachment(k); a && same(*a))
                        return true;
    }
    return false;
}

// Returns a new array that the caller owns. No match gives an empty array, while null means no
// predicate or no memory for the array.
CItemArray* CDefectTable::Select(RecordPredicate predicate, uintptr_t value1, uintptr_t value2)
{
    if (!predicate)
        return nullptr;
    CItemArray* result = nullptr;
    try {
        result = new CItemArray(sizeof(void*), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // value2 serves twice: it goes to the predicate as it is, and its low 32 bits are the id of
    // the user whose view applies. Id 0 or an unknown user hands null to the visibility check.
    const uint32_t userId = uint32_t(value2);
    CDBRecordList* people = m_owner && userId ? m_owner->GetTable(kKindUser) : nullptr;
    const CDefectVisibility visible(people ? dynamic_cast<const CUser*>(people->FindById(userId)) : nullptr);
    for (uint32_t i = 1; i <= GetCount(); ++i) {
        auto* defect = dynamic_cast<CDefect*>(RecordAt(i));
        if (!defect || !predicate(defect, value1, value2) || !visible.Passes(*defect))
            continue;
        void* item = defect;
        // The array holds pointers, so the address of the pointer is passed. Appending keeps the
        // list order.
        result->InsertItemsAt(1, kLastPosition, &item, 0);
    }
    return result;
}

// Searches all rows, so the long texts have names here too. The name is set to empty when the id
// is unknown.
bool CDefectTable::GetFieldName(uint16_t field, std::string& name)
{
    const DefectFieldInfo* info = FindDefectField(field);
    name = info ? info->name : "";
    return info != nullptr;
}

// Counts the long texts as well: 45 list columns and 10 texts make 55 positions.
uint16_t CDefectTable::GetFieldCount()
{
    return kDefectFieldCount;
}

void CDefectTable::GetFieldInfo(uint16_t position, FieldDescriptor& descriptor)
{
    // Cleared first, so a position outside the table leaves an empty descriptor rather than the
    // caller's old values. Position 46, the first long text, gives field id 200.
    descriptor = FieldDescriptor{};
    if (const DefectFieldInfo* info = GetDefectFieldInfo(position)) {
        descriptor.name = info->name;
        descriptor.flags = kDefectColumnFlags;
        descriptor.field = info->field;
    }
}

// Defects without a found date are passed over, so an unset value can never win. The strict
// comparison keeps the first of equal dates.
CDefect* CDefectTable::FindEarliestFound()
{
    CDefect* result = nullptr;
    for (uint32_t i = 1; i <= GetCount(); ++i) {
        auto* defect = dynamic_cast<CDefect*>(RecordAt(i));
        if (!defect || defect->GetDateFoundCopy() == kDateNotSet)
            continue;
        if (!result || defect->GetDateFoundCopy() < result->GetDateFoundCopy())
            result = defect;
    }
    return result;
}

// Each defect competes with two dates. One found at 100 with activity at 300 beats one found at
// 200, because 300 is the highest of them.
CDefect* CDefectTable::FindLatestFound()
{
    CDefect* result = nullptr;
    // Starting at 0 with a strict comparison means a date of 0 is never chosen, and null is
    // returned when no defect has a later one.
    uint32_t latest = 0;
    for (uint32_t i = 1; i <= GetCount(); ++i) {
        auto* defect = dynamic_cast<CDefect*>(RecordAt(i));
        if (!defect)
            continue;
        const uint32_t found = defect->GetDateFoundCopy();
        if (found != kDateNotSet && found > latest) {
            result = defect;
            latest = found;
        }
        const uint32_t activity = defect->GetLastActivityDate();
        // An unset date is no date, not the latest one.
        if (activity != kDateNotSet && activity > latest) {
            result = defect;
            latest = activity;
        }
    }
    return result;
}
