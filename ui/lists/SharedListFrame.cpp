#include "ui/lists/SharedListFrame.h"

#include "app/DBDoc.h"
#include "filters/Filter.h"
#include "filters/FilterTable.h"
#include "filters/SharedRecord.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/UserInterface.h"
#include "store/DBRecordList.h"

// ---- shared records

bool CSharedListFrame::IsListed(CDBRecord* record) const
{
    if (!record || record->IsDeleted() || !m_doc || !m_doc->GetSecurity())
        return false;
    if (ShareOf(record) != kSharePrivate)
        return true;
    const CUser* me = m_doc->GetCurrentUser();
    return me && OwnerOf(record) == me->GetId();
}

void CSharedListFrame::Refresh(bool)
{
    Refill();
}

void CSharedListFrame::ResetView()
{
    CPlainListFrame::ResetView();
    Refresh(true);
}

// ---- filters

namespace {

const PlainListTraits kFilterTraits = {
    kListFilters, kKindFilter, "Filters", "Filter List", "filters", 190, "FilterListPos", "Filter", 18, 19, 20, 21,
    53, "View Filters", "Edit Filters", "Delete Filter", "D&uplicate Filters",
    "One or more filters will not be deleted because they are in use by another user.",
    "One or more filters will not be duplicated because they are in use by another user.",
};

CFieldTableListView* NewFilterView()
{
    return new CFieldTableListView(
        {{1, 120, 50, 200, kFormatRight, "Name"}, {2, 332, 50, 400, kFormatLeft, "Description"}}, 226,
        {{1, kFormatLeft, "Name"}, {2, kFormatLeft, "Description"}, {3, kFormatLeft, "Owner"},
         {4, kFormatLeft, "Access"}},
        1, 2);
}

std::string NameOf(CDBRecord* record)
{
    std::string name;
    if (record)
        record->GetFieldText(1, name, nullptr);
    return name;
}

}  // namespace

CFilterListFrame::CFilterListFrame() : CSharedListFrame(kFilterTraits, NewFilterView()) {}

CDBRecordList* CFilterListFrame::NewEmptyList()
{
    auto* list = new CFilterTable(m_doc);
    list->SetOwnsRecords(false);
    return list;
}

CDBRecordList* CFilterListFrame::Table() const
{
    return m_doc ? m_doc->GetFilterTable() : nullptr;
}

uint32_t CFilterListFrame::OwnerOf(CDBRecord* record) const
{
    auto* shared = dynamic_cast<CSharedRecord*>(record);
    return shared ? shared->GetOwnerId() : 0;
}

uint16_t CFilterListFrame::ShareOf(CDBRecord* record) const
{
    auto* shared = dynamic_cast<CSharedRecord*>(record);
    return shared ? shared->GetShareMode() : kSharePublic;
}

bool CFilterListFrame::CanOpenEditor() const
{
    return EditorService().HasEditor(EditorKind::Filter);
}

void CFilterListFrame::OpenEditor(uint16_t mode, CItemArray* browse, uint32_t index, bool ownsList)
{
    if (auto* table = dynamic_cast<CFilterTable*>(m_doc->GetFilterTable()))
        table->OpenEditor(mode, browse, index, ownsList);
    else if (ownsList)
        delete browse;
}

bool CFilterListFrame::PrepareDelete(CItemArray& remaining)
{
    for (CDBRecord* filter : Records(remaining)) {
        const uint32_t id = filter->GetId();
        if (CDBRecordList* groups = m_doc->GetUserGroupTable())
            for (uint32_t i = 1; i <= groups->GetCount(); ++i) {
                auto* group = dynamic_cast<CUserGroup*>(groups->RecordAt(i));
                if (group && !group->IsDeleted() && group->GetFilterId() == id) {
                    UI().Warning("The filter " + NameOf(filter) + " cannot be deleted because the user group " +
                                 NameOf(group) + " sees its defects through it.");
                    return false;
                }
            }
        if (CDBRecordList* persons = m_doc->GetUserTable())
            for (uint32_t i = 1; i <= persons->GetCount(); ++i) {
                auto* person = dynamic_cast<CUser*>(persons->RecordAt(i));
                if (person && !person->IsDeleted() && person->GetMailFilterId() == id) {
                    UI().Warning("The filter " + NameOf(filter) + " cannot be deleted because " + NameOf(person) +
                                 " uses it as a mail filter.");
                    return false;
                }
            }
    }
    return true;
}

void CFilterListFrame::NotifyDeleted(CDBRecord* last)
{
    m_doc->NotifyFilterChanged(last, false);
}

CDBRecord* CFilterListFrame::CloneRecord(CDBRecord* record)
{
    auto* shared = dynamic_cast<CSharedRecord*>(record);
    return shared ? shared->Clone() : nullptr;
}

void CFilterListFrame::AfterDuplicateAdded(CDBRecord* copy)
{
    m_doc->NotifyFilterAdded(copy);
}
