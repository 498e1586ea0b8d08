/*
 * Gives shared records their length-limited texts and their owner and share wording, and gives
 * their table its sort order. The owner is kept as an id and looked up in the user table on each
 * request, so owner names and the sort by owner follow that table's present content.
 */
#include "filters/SharedRecord.h"

#include "foundation/Compare.h"
#include "foundation/Strings.h"
#include "foundation/Utf8.h"
#include "model/DocBase.h"
#include "model/User.h"
#include "model/UserTable.h"

CSharedRecord::CSharedRecord(CDBDocBase* owner) : CFilterBase(owner) {}

void CSharedRecord::SetName(std::string_view text)
{
    m_name = Utf8Cut(text, kNameMax);
}

void CSharedRecord::SetDescription(std::string_view text)
{
    m_description = Utf8Cut(text, kDescriptionMax);
}

CUser* CSharedRecord::GetOwnerUser() const
{
    // A record that belongs to no document looks its owner up in the current one.
    CDBDocBase* doc = m_owner ? m_owner : CDBDocBase::GetCurrent();
    CDBRecordList* people = doc && m_ownerId ? doc->GetTable(kKindUser) : nullptr;
    return people ? dynamic_cast<CUser*>(people->FindById(m_ownerId)) : nullptr;
}

void CSharedRecord::GetOwnerName(std::string& text) const
{
    text.clear();
    if (const CUser* user = GetOwnerUser())
        user->GetDisplayName(text);
}

void CSharedRecord::GetShareText(std::string& text) const
{
    text.clear();
    // The mode is the 1-based index of the string: mode 2 gives string 21101. Other modes are
    // stopped here and leave the text empty.
    if (m_shareMode >= kSharePublic && m_shareMode <= kSharePrivate)
        LoadIndexedString(text, kShareTextBase, m_shareMode);
}

CSharedRecordTable::CSharedRecordTable(uint32_t kind, CDBDocBase* owner) : CDBRecordList(kind, owner)
{
    m_primaryField = CSharedRecord::kFieldName;
}

CSharedRecordTable::~CSharedRecordTable() = default;  // the base deletes the records

int CSharedRecordTable::CompareItems(void* a, void* b)
{
    return CompareWithFallback(static_cast<CDBRecord*>(a), static_cast<CDBRecord*>(b), CSharedRecord::kFieldName);
}

int CSharedRecordTable::CompareField(uint16_t field, CDBRecord* a, CDBRecord* b)
{
    auto* x = dynamic_cast<CSharedRecord*>(a);
    auto* y = dynamic_cast<CSharedRecord*>(b);
    // A record of another type, or a null one, compares as equal, so this field does not order it.
    if (!x || !y)
        return 0;
    switch (field) {
    case CSharedRecord::kFieldName:
        return CompareStrings(x->GetName(), y->GetName());
    case CSharedRecord::kFieldDescription:
        return CompareStrings(x->GetDescription(), y->GetDescription());
    case CSharedRecord::kFieldOwner:
        return CompareUserNames(x->GetOwnerUser(), y->GetOwnerUser());
    case CSharedRecord::kFieldShare:
        return CompareInts(x->GetShareMode(), y->GetShareMode());
    default:
        return 0;
    }
}
