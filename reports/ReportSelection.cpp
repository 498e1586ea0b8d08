/*
 * Turns a report's kind, filter id and record ids into the records it runs over and the texts that
 * name them. Functions that take a document and a kind start from ReportSourceTable, which throws
 * rather than return nothing, so the code after it uses the table unchecked. SelectReportDefects
 * looks up and prepares the filter, then hands the matching to SelectPassingDefects; AllRecordsOf
 * and ChosenRecordsOf apply no filter. The results are pointers to the records themselves, not
 * copies, so they must not be used after a record is freed.
 */
#include "reports/ReportSelection.h"

#include <cstring>
#include <memory>
#include <new>

#include "app/DBDoc.h"
#include "app/DocCommands.h"
#include "app/DocumentServices.h"
#include "foundation/ItemArray.h"
#include "foundation/Status.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/DefectVisibility.h"
#include "model/DocBase.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "platform/StringTable.h"
#include "reports/Report.h"
#include "reports/ReportBands.h"
#include "store/DBRecordList.h"

namespace {

constexpr uint32_t kStringNone = 24702;

// The callback for CDBRecordList::Select, which passes on two integer arguments: the filter's
// address and the user id, packed by SelectPassingDefects and unpacked here in the same order.
bool PassesFilterArgument(CDBRecord* record, uintptr_t filter, uintptr_t userId)
{
    auto* defect = dynamic_cast<CDefect*>(record);
    return defect && PassesReportFilter(*defect, reinterpret_cast<const CFilterBase*>(filter), uint32_t(userId));
}

// Whether a record of the source table belongs to the kind.
bool IsOfKind(const CDBRecord* record, uint16_t reportOn)
{
    // Users and customers are read from the same table, so only these two kinds need the record
    // itself looked at.
    if (reportOn != kReportOnUsers && reportOn != kReportOnCustomers)
        return true;
    const auto* person = dynamic_cast<const CUser*>(record);
    // Both sides are flags: a person without the customer flag passes for users (false == false)
    // and fails for customers (false == true).
    return person && person->IsCustomer() == (reportOn == kReportOnCustomers);
}

}  // namespace

CDBRecordList& ReportSourceTable(CDBDocBase* doc, uint16_t reportOn)
{
    // Indexed by the report-on value, so the order must follow the kReportOn constants. kKindUser
    // stands twice because users and customers share a table; the bound in the next statement
    // keeps the index inside the array.
    static const uint32_t kKinds[] = {kKindDefect, kKindUser, kKindUserGroup, kKindTestConfig, kKindUser};
    CDBRecordList* table = doc && reportOn <= kReportOnCustomers ? doc->GetTable(kKinds[reportOn]) : nullptr;
    if (!table)
        ThrowStatus(kStatusNilP);
    return *table;
}

const CFilterBase* FindReportFilter(CDBDocBase* doc, uint32_t filterId)
{
    const auto* filter =
        doc && filterId ? dynamic_cast<const CFilterBase*>(doc->FindRecord(kKindFilter, filterId)) : nullptr;
    // A deleted filter counts as no filter, so the report then runs unfiltered instead of coming
    // out empty.
    return filter && !filter->IsDeleted() ? filter : nullptr;
}

std::vector<CDBRecord*> SelectReportDefects(CDBDocBase* doc, uint32_t filterId, uint32_t userId)
{
    CDBRecordList& defects = ReportSourceTable(doc, kReportOnDefects);
    const CFilterBase* filter = FindReportFilter(doc, filterId);
    // Has to come before the matching: SelectPassingDefects takes the filter as already prepared
    // and does not do it itself.
    if (filter)
        filter->PrepareForUse();
    const std::vector<CDefect*> passing = SelectPassingDefects(defects, filter, userId);
    return std::vector<CDBRecord*>(passing.begin(), passing.end());
}

std::vector<CDefect*> SelectPassingDefects(CDBRecordList& defects, const CFilterBase* filter, uint32_t userId)
{
    // The defect table brings its own selection; another kind of list is asked record by record
    // through PassesFilterArgument.
    if (auto* table = dynamic_cast<CDefectTable*>(&defects))
        return SelectDefectsPassing(*table, filter, userId);
    // The unique_ptr frees the array on each way out, also when the vector below throws.
    std::unique_ptr<CItemArray> selected(
        defects.Select(&PassesFilterArgument, reinterpret_cast<uintptr_t>(filter), uintptr_t(userId)));
    if (!selected)
        throw std::bad_alloc();
    std::vector<CDefect*> passing;
    passing.reserve(selected->GetCount());
    for (uint32_t i = 1; i <= selected->GetCount(); ++i) {
        void* item = nullptr;
        selected->GetAt(i, &item);
        // The items are record pointers, so the void pointer goes back to CDBRecord first and only
        // then down to CDefect. The unchecked downcast holds because PassesFilterArgument lets
        // nothing but defects through.
        passing.push_back(static_cast<CDefect*>(static_cast<CDBRecord*>(item)));
    }
    return passing;
}

std::vector<CDBRecord*> AllRecordsOf(CDBDocBase* doc, uint16_t reportOn)
{
    CDBRecordList& table = ReportSourceTable(doc, reportOn);
    std::vector<CDBRecord*> records;
    // Records are numbered from 1, so the loop runs up to and including the count.
    for (uint32_t i = 1; i <= table.GetCount(); ++i) {
        CDBRecord* record = table.RecordAt(i);
        if (record && !record->IsDeleted() && IsOfKind(record, reportOn))
            records.push_back(record);
    }
    return records;
}

std::vector<CDBRecord*> ChosenRecordsOf(CDBDocBase* doc, uint16_t reportOn, const std::vector<uint32_t>& ids)
{
    CDBRecordList& table = ReportSourceTable(doc, reportOn);
    std::vector<CDBRecord*> records;
    // Walks the ids rather than the table, which keeps the caller's order; an id given twice
    // yields its record twice.
    for (uint32_t id : ids) {
        CDBRecord* record = table.FindById(id);
        if (record && !record->IsDeleted())
            records.push_back(record);
    }
    return records;
}

std::string JoinRecordNames(CDBDocBase* doc, uint16_t reportOn, const std::vector<uint32_t>& ids)
{
    CDBRecordList& table = ReportSourceTable(doc, reportOn);
    std::string text;
    for (uint32_t id : ids) {
        CDBRecord* record = table.FindById(id);
        if (!record)
            continue;
        // Tests the text instead of the position, so skipped ids leave no stray separator: with
        // the first of two ids missing, the result is just the second name.
        if (!text.empty())
            text += ", ";
        text += FirstLastOrName(*record);
    }
    return text;
}

std::string ReportFilterName(CDBDocBase* doc, uint32_t filterId)
{
    // Looks the filter up directly rather than through FindReportFilter, which would hide a
    // deleted one and leave no name to show for it.
    CDBRecord* filter = doc && filterId ? doc->FindRecord(kKindFilter, filterId) : nullptr;
    if (!filter)
        return TableText(kStringNone, "None");
    std::string name;
    filter->GetName(name);
    if (filter->IsDeleted())
        return TableText(kStringNone, "None") + " (the filter \"" + name + "\" was deleted)";
    return name;
}

uint32_t ReportOnPermission(uint16_t reportOn)
{
    switch (reportOn) {
    case kReportOnDefects: return ListViewPermission(kListDefects);
    case kReportOnUsers: return ListViewPermission(kListUsers);
    case kReportOnUserGroups: return ListViewPermission(kListUserGroups);
    case kReportOnTestConfigs: return ListViewPermission(kListTestConfigs);
    case kReportOnCustomers: return ListViewPermission(kListCustomers);
    default: return 0;
    }
}

std::vector<uint32_t> IdsOf(const CDynArray& array)
{
    std::vector<uint32_t> ids;
    ids.reserve(array.GetCount());
    for (uint32_t i = 1; i <= array.GetCount(); ++i) {
        const uint8_t* p = array.GetItemPtr(i);
        // Two-byte items are widened to 32 bits; any other size is read as four bytes, so such
        // items must hold at least that many. The memcpy avoids relying on the alignment of the
        // item's address.
        if (array.GetItemSize(i) == 2) {
            uint16_t v = 0;
            std::memcpy(&v, p, 2);
            ids.push_back(v);
        } else {
            uint32_t v = 0;
            std::memcpy(&v, p, 4);
            ids.push_back(v);
        }
    }
    return ids;
}

void WatchOwner(CReportContainerBand& band, CDBDocBase* doc)
{
    // A document that is not a CDBDoc, or a null one, leaves the band without a broadcaster to
    // watch.
    if (auto* db = dynamic_cast<CDBDoc*>(doc))
        band.WatchDocument(db->GetBroadcaster());
}
