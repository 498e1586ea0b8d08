/*
 * Edits one user group: its texts, its members and, where the user may see them, its command and
 * defect security. The command list shows one category at a time while the model holds the flags
 * of them all, so the visible ticks must be stored before m_category changes and the list is
 * refilled. Membership lives in the model: Add and Remove change it there and FillUserLists
 * rebuilds both lists from it, so Pull never reads the lists. While Push runs, m_pushing makes
 * Pull and OnControl ignore the notices it raises.
 */
#include "ui/editors/UserGroupEditor.h"

#include "app/DBDoc.h"
#include "app/Security.h"
#include "foundation/Strings.h"
#include "model/User.h"
#include "store/DBRecordList.h"
#include "resources/DialogIds.h"
#include "ui/editors/FormFields.h"
#include "ui/editors/PersonEditor.h"
#include "ui/framework/ListBoxes.h"
#include "ui/framework/RecordCombo.h"
#include "ui/framework/TabCtrl.h"

#include <QListWidget>
#include <algorithm>

CUserGroupEditor::CUserGroupEditor() = default;
CUserGroupEditor::~CUserGroupEditor() = default;

void CUserGroupEditor::BuildControls()
{
    CDBDoc* doc = dynamic_cast<CDBDoc*>(CDBDocBase::GetCurrent());
    // This flag decides which pages are built and also whether Pull reads their controls. Without
    // the pages, the command flags, the own-defects flag and the filter stay as the model has
    // them, instead of being overwritten from controls that do not exist.
    m_securityPages = doc && doc->IsMultiUser() && doc->IsAllowed(kPermSeeSecurityTab);
    if (m_securityPages)
        AddPages({IDD_GROUP_USERS, IDD_GROUP_COMMANDS, IDD_GROUP_DEFECTS, IDD_GROUP_NOTES});
    else
        AddPages({IDD_GROUP_USERS, IDD_GROUP_NOTES});
    CControlSet& controls = EditableControls();
    if (m_securityPages) {
        ReplaceControl(controls, IDC_GROUP_COMMANDS, new CCheckableItemList);
        ReplaceControl(controls, IDC_GROUP_FILTER, new CSharedRecordCombo(SharingOfRecord));
        // Categories are added in the order of CommandCategories(), so a row number in this list
        // can be used directly as m_category.
        if (auto* categories = qobject_cast<QListWidget*>(GetDlgItem(IDC_GROUP_CATEGORY)))
            for (const CommandCategory& c : CommandCategories())
                categories->addItem(QString::fromUtf8(c.name));
    }
    // Sorting makes the row order differ from the order of the ids in the model, so a row is
    // traced back to its person by the id stored on the item, not by its position.
    for (int id : {IDC_GROUP_AVAILABLE, IDC_GROUP_MEMBERS})
        if (auto* list = qobject_cast<QListWidget*>(GetDlgItem(id)))
            list->setSortingEnabled(true);
    if (m_tabs) {
        m_tabs->setMinimumSize(560, 300);
        m_tabs->SetTabWidth(140);
    }
    adjustSize();
}

int CUserGroupEditor::FirstFieldId() const
{
    return IDC_GROUP_NAME;
}

CCheckableItemList* CUserGroupEditor::CommandList() const
{
    return qobject_cast<CCheckableItemList*>(GetDlgItem(IDC_GROUP_COMMANDS));
}

void CUserGroupEditor::InitEditor(CDBDoc& doc, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index)
{
    m_model = std::make_unique<CUserGroupEditorModel>(doc);
    BindModel(*GroupModel());
    if (CBaseChildFrame* frame = GetOwnerFrame())
        frame->SetHelpContext(mode == kEditorModeEditRecord ? 203 : mode == kEditorModeViewRecord ? 201 : 193);
    if (auto* combo = qobject_cast<CRecordCombo*>(GetDlgItem(IDC_GROUP_FILTER)))
        combo->Fill(doc.GetFilterTable(), true, "Not Filtered");
    GroupModel()->InitNewRecord();
    GroupModel()->Init(mode, std::move(browse), index);
    m_category = 0;
    Refresh();
}



// Copies the visible ticks into the model. List rows count from 1 and follow the category's
// commands, and command ids count from 1 in the allowed flags: row 3 is commands[2], and if that
// is command 17, its flag is allowed[16]. The list must still show m_category, or the ticks would
// land on other commands. An empty list stores nothing.
void CUserGroupEditor::StoreCommandChecks()
{
    CCheckableItemList* list = CommandList();
    if (!list || !m_model)
        return;
    GroupValues& v = GroupModel()->Values();
    for (int row = 1; row <= list->GetCount(); ++row) {
        const uint32_t command = CommandCategories()[size_t(m_category)].commands[size_t(row - 1)];
        v.allowed[command - 1] = list->IsChecked(row) ? 1 : 0;
    }
}

void CUserGroupEditor::FillCommands()
{
    CCheckableItemList* list = CommandList();
    if (!list || !m_model)
        return;
    // Rows are added in the order of the category's commands, which StoreCommandChecks relies on
    // to turn a row back into its command.
    list->DeleteAll();
    for (uint32_t command : CommandCategories()[size_t(m_category)].commands) {
        std::string name;
        CSecurity::GetCommandName(command, name);
        list->AddItem(name, GroupModel()->Values().allowed[command - 1] != 0, command);
    }
    // A selection notice raised here has no effect: SelectCategory returns when the row equals
    // m_category, and during a Push OnControl has already dropped it.
    if (auto* categories = qobject_cast<QListWidget*>(GetDlgItem(IDC_GROUP_CATEGORY)))
        categories->setCurrentRow(m_category);
}

void CUserGroupEditor::SelectCategory(int category)
{
    // A list without a current row reports -1, which is refused here together with a category past
    // the end.
    if (category == m_category || category < 0 || size_t(category) >= CommandCategories().size())
        return;
    StoreCommandChecks();
    m_category = category;
    FillCommands();
}

void CUserGroupEditor::FillUserLists()
{
    auto fill = [this](int id, const std::vector<uint32_t>& ids) {
        auto* list = qobject_cast<QListWidget*>(GetDlgItem(id));
        if (!list)
            return;
        list->clear();
        for (uint32_t personId : ids) {
            // A person whose record is not found still gets a row, with an empty name but the
            // right id, so it can be selected and moved like the others.
            std::string name;
            if (auto* person = dynamic_cast<CUser*>(GroupModel()->Doc().FindRecord(kKindUser, personId)))
                person->GetDisplayName(name);
            auto* item = new QListWidgetItem(QString::fromStdString(name));
            item->setData(Qt::UserRole, personId);
            list->addItem(item);
        }
    };
    fill(IDC_GROUP_AVAILABLE, GroupModel()->Available());
    fill(IDC_GROUP_MEMBERS, GroupModel()->Values().members);
    // Refilling drops the selection, so neither button has anything to act on until a row is
    // selected again.
    EnableFields(*this, {IDC_GROUP_ADD, IDC_GROUP_REMOVE}, false);
}

std::vector<uint32_t> CUserGroupEditor::SelectedIds(int listId) const
{
    std::vector<uint32_t> ids;
    if (auto* list = qobject_cast<QListWidget*>(GetDlgItem(listId)))
        for (QListWidgetItem* item : list->selectedItems())
            ids.push_back(item->data(Qt::UserRole).toUInt());
    return ids;
}

bool CUserGroupEditor::HasUnsavedWork()
{
    const uint16_t mode = GroupModel()->GetMode();
    if (mode == kEditorModeEditRecord)
        return GroupModel()->LockHeld() && GroupModel()->DiffersFromRecord();
    if (mode == kEditorModeViewRecord)
        return false;
    // In the add modes the name alone decides; it is trimmed in a copy so that the model keeps the
    // text as typed.
    std::string name = GroupModel()->Values().name;
    TrimSpaces(name);
    return !name.empty();
}

void CUserGroupEditor::Pull()
{
    if (!m_model || m_pushing)
        return;
    GroupValues& v = GroupModel()->Values();
    v.name = FieldText(*this, IDC_GROUP_NAME);
    v.description = FieldText(*this, IDC_GROUP_DESCRIPTION);
    v.notes = FieldText(*this, IDC_GROUP_NOTES);
    v.includeInPopups = FieldChecked(*this, IDC_GROUP_INCLUDE) ? 1 : 0;
    if (m_securityPages) {
        StoreCommandChecks();
        v.ownDefectsOnly = FieldChecked(*this, IDC_GROUP_OWN_ONLY) ? 1 : 0;
        v.filterId = PickedId(*this, IDC_GROUP_FILTER);
    }
}

void CUserGroupEditor::Push()
{
    if (!m_model)
        return;
    m_pushing = true;
    const GroupValues& v = GroupModel()->Values();
    SetFieldText(*this, IDC_GROUP_NAME, v.name);
    SetFieldText(*this, IDC_GROUP_DESCRIPTION, v.description);
    SetFieldText(*this, IDC_GROUP_NOTES, v.notes);
    SetFieldChecked(*this, IDC_GROUP_INCLUDE, v.includeInPopups != 0);
    SetFieldChecked(*this, IDC_GROUP_OWN_ONLY, v.ownDefectsOnly != 0);
    PickId(*this, IDC_GROUP_FILTER, v.filterId);
    // A filter id of 0 stands for no filter and is shown by the first row, which InitEditor labels
    // "Not Filtered".
    if (v.filterId == 0)
        SetFieldIndex(*this, IDC_GROUP_FILTER, 0);
    FillUserLists();
    // Each record shows its commands from the first category.
    m_category = 0;
    FillCommands();
    const bool editable = GroupModel()->GetMode() != kEditorModeViewRecord && !GroupModel()->LockedOut();
    // Add and Remove are not in this list: FillUserLists has just disabled them, and only a
    // selection in one of the user lists enables them.
    EnableFields(*this,
                 {IDC_GROUP_NAME, IDC_GROUP_DESCRIPTION, IDC_GROUP_NOTES, IDC_GROUP_INCLUDE, IDC_GROUP_AVAILABLE,
                  IDC_GROUP_MEMBERS, IDC_GROUP_COMMANDS, IDC_GROUP_ENABLE_ALL, IDC_GROUP_DISABLE_ALL,
                  IDC_GROUP_OWN_ONLY, IDC_GROUP_FILTER},
                 editable);
    m_pushing = false;
}

void CUserGroupEditor::OnControl(int id, int code)
{
    if (!m_model || m_pushing)
        return;
    switch (id) {
    case IDC_GROUP_ADD:
    case IDC_GROUP_REMOVE:
        if (code != kNotifyClicked)
            return;
        Pull();
        if (id == IDC_GROUP_ADD)
            GroupModel()->AddMembers(SelectedIds(IDC_GROUP_AVAILABLE));
        else
            GroupModel()->RemoveMembers(SelectedIds(IDC_GROUP_MEMBERS));
        FillUserLists();
        return;
    case IDC_GROUP_AVAILABLE:
    case IDC_GROUP_MEMBERS:
        // Each list governs its own button. A selection among the available users enables Add and
        // disables Remove, and one among the members does the reverse; an emptied selection
        // disables both.
        if (code == kNotifySelChange) {
            const bool any = !SelectedIds(id).empty();
            EnableFields(*this, {IDC_GROUP_ADD}, id == IDC_GROUP_AVAILABLE && any);
            EnableFields(*this, {IDC_GROUP_REMOVE}, id == IDC_GROUP_MEMBERS && any);
        }
        return;
    case IDC_GROUP_CATEGORY:
        if (code == kNotifySelChange)
            if (auto* categories = qobject_cast<QListWidget*>(GetDlgItem(IDC_GROUP_CATEGORY)))
                SelectCategory(categories->currentRow());
        return;
    case IDC_GROUP_ENABLE_ALL:
    case IDC_GROUP_DISABLE_ALL:
        // This changes only the rows of the category on show. The model learns of it at the next
        // StoreCommandChecks, from Pull or from a change of category.
        if (CCheckableItemList* list = CommandList(); list && code == kNotifyClicked)
            id == IDC_GROUP_ENABLE_ALL ? list->CheckAll() : list->UncheckAll();
        return;
    default: CPagedRecordForm::OnControl(id, code); return;
    }
}

void CUserGroupEditor::OnDocUpdate(int code, void*)
{
    // A person added elsewhere becomes available.
    if (m_model && code == 4001) {
        // Texts and ticks are saved to the model first. The refill then rebuilds both user lists,
        // so a selection made before the update is lost.
        Pull();
        FillUserLists();
    }
}
