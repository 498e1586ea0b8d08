/*
 * Sorts the project's persons, serves their list columns and opens their editor. Sort,
 * InsertSorted and SortedCopy wrap the base list's work in a CountsScope, which points m_counts at
 * a store of defect counts when a sort key needs them. CompareField then asks GetCounts, which
 * fills that store with one defect walk per document instead of one walk per call. After
 * KeepCounts the store lives as long as the table, so ForgetCounts must be called before changed
 * defects show in the figures.
 */
#include "model/UserTable.h"

#include <algorithm>
#include <new>

#include "foundation/Compare.h"
#include "foundation/ItemArray.h"
#include "foundation/Status.h"
#include "model/DocBase.h"
#include "model/ModelServices.h"
#include "model/User.h"

#include <iterator>

namespace {

// A row's index plus 1 is the column number, while field is the person field id; company, address
// and beta site have field ids but no column.
struct Column {
    const char* name;
    uint16_t field;
    uint16_t kind;
};

const Column kColumns[] = {
    {"Name", CUser::kFieldName, 0x82},
    {"Group", CUser::kFieldGroup, 0x81},
    {"Phone 1", CUser::kFieldPhone1, 0x81},
    {"Phone 2", CUser::kFieldPhone2, 0x81},
    {"e-mail Type", CUser::kFieldEmailType, 0x81},
    {"e-mail Address", CUser::kFieldEmailAddress, 0x81},
    {"Found", CUser::kFieldReported, 0x82},
    {"Assigned", CUser::kFieldAssigned, 0x82},
};
static_assert(std::size(kColumns) == CUserTable::kColumnCount, "a column per position");

// Phone type name followed directly by the number (no ": " between).
std::string PhoneKey(const CUser& user, int index)
{
    std::string number;
    user.GetPhone(index, number);
    return user.GetPhoneTypeName(index) + number;
}

}  // namespace

// The figures of every person id of one document, counted on first need.
// Persons nearly always share one document: one walk over its defects.
struct CUserTable::DocCounts {
    // Persons without a counted defect have no entry in the inner map; GetCounts answers zeros for
    // them.
    std::unordered_map<CDBDocBase*, std::unordered_map<uint32_t, PersonDefectCounts>> byDoc;
};

// Holds the counts of the statistics columns for as long as a sort or an
// insertion runs (they may nest: the outer one keeps its counts).
class CUserTable::CountsScope {
public:
    CountsScope(CUserTable& table, uint16_t primary, uint16_t secondary) : m_table(table)
    {
        // Only these two fields need the store, so a sort by name and group sets none up. A store
        // already in place, from an outer scope or KeepCounts, is used as it is.
        auto counted = [](uint16_t f) { return f == CUser::kFieldReported || f == CUser::kFieldAssigned; };
        if (m_table.m_counts || !(counted(primary) || counted(secondary)))
            return;
        m_table.m_counts = &m_counts;
        m_active = true;
    }
    ~CountsScope()
    {
        // m_counts points into this scope's own object, so the scope that set it must clear it; a
        // nested one leaves it alone.
        if (m_active)
            m_table.m_counts = nullptr;
    }
    CountsScope(const CountsScope&) = delete;
    CountsScope& operator=(const CountsScope&) = delete;

private:
    CUserTable& m_table;
    DocCounts m_counts;
    bool m_active = false;
};

CUserTable::CUserTable(CDBDocBase* owner) : TDBRecordList(kKindUser, owner)
{
    m_primaryField = CUser::kFieldName;
}

CUserTable::~CUserTable() = default;

void CUserTable::KeepCounts()
{
    // With m_counts left set, later scopes stay inactive and their sorts share these counts.
    if (!m_kept)
        m_kept = std::make_unique<DocCounts>();
    m_counts = m_kept.get();
}

void CUserTable::ForgetCounts()
{
    // Only the maps are emptied: m_counts still points at m_kept, and the next GetCounts walks
    // again.
    if (m_kept)
        m_kept->byDoc.clear();
}

int CUserTable::CompareItems(void* a, void* b)
{
    return CompareWithFallback(static_cast<CDBRecord*>(a), static_cast<CDBRecord*>(b), CUser::kFieldName);
}

DBStatus CUserTable::AddRecord(CDBRecord* record)
{
    return CDBRecordList::AddRecord(record);
}

DBStatus CUserTable::DeleteRecord(CDBRecord* record, bool keep)
{
    return CDBRecordList::DeleteRecord(record, keep);
}

void CUserTable::InsertSorted(void* item)
{
    CountsScope scope(*this, m_primaryField, m_secondaryField);
    CDBRecordList::InsertSorted(item);
}

void CUserTable::Sort()
{
    CountsScope scope(*this, m_primaryField, m_secondaryField);
    CDBRecordList::Sort();
}

CDBRecordList* CUserTable::SortedCopy(uint16_t field, uint16_t direction)
{
    // The requested field decides whether counts are needed, not the table's own sort fields.
    CountsScope scope(*this, field, kNoSortField);
    return CDBRecordList::SortedCopy(field, direction);
}

bool CUserTable::GetFieldName(uint16_t column, std::string& name)
{
    if (column < 1 || column > kColumnCount) {
        name.clear();
        return false;
    }
    name = kColumns[column - 1].name;
    return true;
}

uint16_t CUserTable::GetFieldCount()
{
    return kColumnCount;
}

void CUserTable::GetFieldInfo(uint16_t column, FieldDescriptor& descriptor)
{
    // Reset first, so a column outside 1 to 8 leaves a default descriptor and no stale name.
    descriptor = FieldDescriptor{};
    if (column < 1 || column > kColumnCount)
        return;
    const Column& c = kColumns[column - 1];
    descriptor.name = c.name;
    descriptor.flags = c.kind;
    descriptor.field = c.field;
}

PersonDefectCounts CUserTable::GetCounts(const CUser* user)
{
    if (!m_counts) {
        // Without a store each call walks the defects for this one person.
        UserStatistics stats;
        user->GetStatistics(stats);
        return PersonDefectCounts{stats.reported, stats.assigned};
    }
    // The document GetStatistics walks.
    CDBDocBase* doc = user->GetOwner() ? user->GetOwner() : CDBDocBase::GetCurrent();
    // The entry is made even when nothing gets counted, so a document without visible defects is
    // walked only once too.
    auto [entry, fresh] = m_counts->byDoc.try_emplace(doc);
    if (fresh) {
        CountDefectsByPerson(doc, entry->second);
        ++m_walks;
    }
    const uint32_t id = user->GetId();
    const auto found = id == 0 ? entry->second.end() : entry->second.find(id);
    return found == entry->second.end() ? PersonDefectCounts{} : found->second;
}

int CUserTable::CompareField(uint16_t field, CDBRecord* a, CDBRecord* b)
{
    auto* x = dynamic_cast<CUser*>(a);
    auto* y = dynamic_cast<CUser*>(b);
    if (!x || !y || field < CUser::kFieldName || field > CUser::kFieldAssigned)
        return 0;
    switch (field) {
    case CUser::kFieldPhone1:
    case CUser::kFieldPhone2: {
        const int index = field - CUser::kFieldPhone1;
        return CompareStrings(PhoneKey(*x, index), PhoneKey(*y, index));
    }
    case CUser::kFieldBetaSite:
        return CompareBools(x->GetBetaSite() ? 1 : 0, y->GetBetaSite() ? 1 : 0);
    case CUser::kFieldReported:
        // Counts are compared as numbers: as texts, 10 would come before 9.
        return CompareInts(int32_t(GetCounts(x).reported), int32_t(GetCounts(y).reported));
    case CUser::kFieldAssigned:
        return CompareInts(int32_t(GetCounts(x).assigned), int32_t(GetCounts(y).assigned));
    default: {
        std::string p;
        std::string q;
        x->GetFieldText(field, p, nullptr);
        y->GetFieldText(field, q, nullptr);
        return CompareStrings(p, q);
    }
    }
}

void CUserTable::OpenEditor(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t position)
{
    CUser* first = nullptr;
    if (browse && browse->GetCount() > 0) {
        void* item = nullptr;
        browse->GetAt(1, &item);
        first = dynamic_cast<CUser*>(static_cast<CDBRecord*>(item));
    }
    // Returning here destroys the browse list, which this call owns.
    if (!first || !m_owner) {
        return;
    }
    EditorService().OpenEditor(first->IsCustomer() ? EditorKind::Customer : EditorKind::User, *m_owner, mode, std::move(browse),
                               position);
}

int CompareUserNames(const CUser* a, const CUser* b)
{
    // Settles missing persons before the names are read: with only b present the answer is -1.
    if (!a || !b)
        return a ? 1 : (b ? -1 : 0);
    std::string p;
    std::string q;
    a->GetDisplayName(p);
    b->GetDisplayName(q);
    return CompareStrings(p, q);
}
