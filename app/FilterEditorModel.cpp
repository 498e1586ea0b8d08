/*
 * Holds the values of the filter editor between reading a filter and writing it back. LoadControls
 * copies a record into the members and into m_working, and StoreControls writes both into a
 * record. Validate tests the name and then the window's verdict on the pane. HasChanged runs
 * StoreControls on a clone, so it compares exactly what a save would write. Owner and share mode
 * matter only while the project file is shared.
 */
#include "app/FilterEditorModel.h"

#include "app/DBDoc.h"
#include "filters/Filter.h"
#include "filters/FilterFields.h"
#include "foundation/Compare.h"
#include "foundation/Strings.h"
#include "model/User.h"
#include "platform/UserInterface.h"

// A new filter in a shared project starts private and owned by the logged-in user. With no user,
// or in an unshared project, the member defaults stay: owner 0 and share mode 1.
CFilterEditorModel::CFilterEditorModel(CDBDoc& doc)
    : CRecordEditorModel(doc, kKindFilter, doc.GetFilterTable()), m_working(std::make_unique<CFilter>(&doc))
{
    if (MultiUserAccess())
        if (CUser* user = doc.GetCurrentUser()) {
            m_shareMode = kSharePrivate;
            m_owner = user->GetId();
        }
}

// Defined here because the header only declares CFilter, and unique_ptr needs the complete type to
// delete it.
CFilterEditorModel::~CFilterEditorModel() = default;

bool CFilterEditorModel::MultiUserAccess() const
{
    return m_doc.IsSharedFile();
}

std::string CFilterEditorModel::Summary() const
{
    return BuildFilterSummary(m_working->Restrictions());
}

bool CFilterEditorModel::HasNewWork() const
{
    // Trimmed in a copy, so a name of spaces alone is no work to lose while the box keeps its
    // text. The description is not trimmed: a single space there counts.
    std::string name = m_name;
    TrimSpaces(name);
    if (!name.empty() || !m_description.empty())
        return true;
    for (uint16_t field = 1; field <= kFilterFieldCount; ++field)
        if (IsFieldRestricted(m_working->Restrictions(), field))
            return true;
    return false;
}

void CFilterEditorModel::GetEditModeText(std::string& text) const
{
    GetEditorModeText(m_mode, text);
    text += "Defect Filter";
}

void CFilterEditorModel::InitNewRecord()
{
    ResetForNextRecord();
}

// m_owner and m_shareMode are left alone, so the share box returns to the form's mode and not to
// the last tick, and the next new filter gets the same owner.
void CFilterEditorModel::ResetForNextRecord()
{
    m_share = m_shareMode != kSharePrivate;
    // A new filter of a shared project is the logged-in user's, whose box it is.
    m_shareShown = MultiUserAccess();
    m_name.clear();
    m_description.clear();
    m_working->ResetOwner();
    m_shownField = kFieldDefectNumber;
    m_paneProblem.clear();
    ++m_loads;
}

void CFilterEditorModel::LoadControls(CDBRecord& record)
{
    // The cast is unchecked: the caller must pass a CFilter.
    auto& filter = static_cast<CFilter&>(record);
    m_owner = filter.GetOwnerId();
    m_shareMode = filter.GetShareMode();
    m_working->CopyRestrictions(filter);
    m_shownField = GetFirstRestrictedField(m_working->Restrictions());
    m_shareShown = false;
    if (MultiUserAccess()) {
        CUser* user = m_doc.GetCurrentUser();
        // Needs m_owner from above. Without a logged-in user the box stays hidden, and
        // StoreControls then leaves the mode of an edited filter as it was.
        m_shareShown = user && user->GetId() == m_owner;
    }
    m_share = m_shareMode != kSharePrivate;
    m_name = filter.GetName();
    m_description = filter.GetDescription();
    m_paneProblem.clear();
    ++m_loads;
}

// HasChanged calls this on a throwaway clone, so it must touch nothing but the record it is given.
void CFilterEditorModel::StoreControls(CDBRecord& record)
{
    auto& filter = static_cast<CFilter&>(record);
    filter.SetName(m_name);
    filter.SetDescription(m_description);
    if (MultiUserAccess()) {
        const bool adding = m_mode == kEditorModeAddReset || m_mode == kEditorModeAddClose;
        if (adding) {
            // The owner is written only when adding; an edit never moves a filter to another user.
            filter.SetOwnerId(m_owner);
            filter.SetShareMode(m_share ? kSharePublic : kSharePrivate);
        } else if (m_shareShown) {
            // Only the owner sees the box; a Shared filter left shared stays so.
            const uint16_t old = filter.GetShareMode();
            filter.SetShareMode(m_share ? (old == kShareShared ? kShareShared : kSharePublic) : kSharePrivate);
        }
    }
    filter.CopyRestrictions(*m_working);
}

bool CFilterEditorModel::Validate()
{
    // Both names go through ComparableName with the same limit, so they are compared in the same
    // form.
    const std::string name = ComparableName(m_name, CSharedRecord::kNameMax);
    if (name.empty()) {
        UI().Warning("Please enter a unique name for this filter to distinguish it from other filters.");
        return Refuse(kFieldFirst);
    }
    const bool multiUser = MultiUserAccess();
    CUser* user = m_doc.GetCurrentUser();
    const uint32_t userId = user ? user->GetId() : 0;
    // Records are numbered from 1 to GetCount() inclusive. Without a table the duplicate test is
    // skipped.
    if (CDBRecordList* table = m_table)
        for (uint32_t i = 1; i <= table->GetCount(); ++i) {
            auto* other = dynamic_cast<CFilter*>(table->RecordAt(i));
            // The filter being edited is skipped, or saving it under its own name would be refused
            // as a duplicate.
            if (!other || other == m_current || other->IsDeleted())
                continue;
            // Another user's filter counts only when it is public, so two users may each have a
            // private filter of the same name. With nobody logged in, only public filters are
            // compared.
            if (multiUser && other->GetShareMode() != kSharePublic && (userId == 0 || other->GetOwnerId() != userId))
                continue;
            if (CompareStrings(ComparableName(other->GetName(), CSharedRecord::kNameMax), name) == 0) {
                UI().Warning("A filter with this name already exists, please enter a unique name.");
                return Refuse(kFieldFirst);
            }
        }
    if (!m_paneProblem.empty()) {
        UI().Warning(m_paneProblem);
        return Refuse(kFieldPane);
    }
    return true;
}

void CFilterEditorModel::NotifyChanged(CDBRecord& record)
{
    m_doc.NotifyFilterChanged(&record, true);
}

void CFilterEditorModel::NotifyAdded(CDBRecord& record)
{
    m_doc.NotifyFilterAdded(&record);
}

// Answers true whenever the comparison can't be made: no stored filter, a failed clone or a failed
// save. Doubt is thus reported as a change, and edits are not taken for nothing.
bool CFilterEditorModel::HasChanged()
{
    auto* stored = dynamic_cast<CFilter*>(m_current);
    if (!stored)
        return true;
    std::unique_ptr<CFilter> copy(stored->Clone());
    if (!copy)
        return true;
    std::vector<uint8_t> before, after;
    if (!stored->SaveToBuffer(before))
        return true;
    StoreControls(*copy);
    if (!copy->SaveToBuffer(after))
        return true;
    return before != after;
}
