#include "ui/lists/ConfigListFrame.h"

#include "app/DBDoc.h"
#include "foundation/ItemArray.h"
#include "model/ModelServices.h"
#include "model/SystemConfig.h"
#include "platform/StringTable.h"
#include "platform/UserInterface.h"
#include "resources/CommandIds.h"
#include "ui/framework/Icons.h"
#include "model/DefectTable.h"
#include "ui/lists/DefectListFrame.h"

#include <QPushButton>

namespace {

// Permissions of the test configuration commands.
constexpr uint32_t kPermAdd = 14;
constexpr uint32_t kPermView = 15;
constexpr uint32_t kPermEdit = 16;
constexpr uint32_t kPermDelete = 17;
constexpr uint32_t kPermDuplicate = 52;

constexpr uint32_t kHelpContext = 140;
constexpr uint16_t kModeAdd = 0;

constexpr const char* kInUseDelete =
    "One or more test configurations will not be deleted because they are in use by another user.";
constexpr const char* kInUseDuplicate =
    "One or more test configs will not be duplicated because they are in use by another user.";
constexpr uint32_t kStringConfirmDelete = 22917;

const ColumnDescriptor kDefaultColumns[] = {
    {1, 292, 20, 800, kFormatLeft, "Name"},
    {2, 80, 20, 200, kFormatLeft, "Brand"},
    {3, 80, 20, 200, kFormatRight, "Model"},
};

CDBRecord* RecordOf(CItemArray& list, uint32_t i)
{
    void* item = nullptr;
    list.GetAt(i, &item);
    return static_cast<CDBRecord*>(item);
}

}  // namespace

void CSystemListView::InitDefaultColumns()
{
    for (const ColumnDescriptor& c : kDefaultColumns)
        AddColumn(c);
}

bool CSystemListView::GetFieldEntry(int field, std::string& title, uint16_t& format) const
{
    CSystemConfigList table(nullptr);
    if (field < 1 || field > 0xFFFF || !table.GetFieldName(uint16_t(field), title))
        return false;
    format = kFormatLeft;
    return true;
}

CConfigListFrame::CConfigListFrame() : m_listView(new CSystemListView) {}

bool CConfigListFrame::OnCreateFrame()
{
    m_pane.Build(this, m_listView, "Test Config");
    SetView(m_listView);
    return true;
}

bool CConfigListFrame::InitList(CDBDoc* doc)
{
    SetTitleBase("Test Configs");
    SetHelpContext(kHelpContext);
    setObjectName(QStringLiteral("Test Config List"));
    setWindowIcon(ResourceIcon(QStringLiteral("configs")));
    m_doc = doc;
    return Init(doc, NewEmptyList());
}

CDBRecordList* CConfigListFrame::NewEmptyList()
{
    auto* list = new CSystemConfigList(m_doc);
    list->SetOwnsRecords(false);
    return list;
}

bool CConfigListFrame::Allowed(uint32_t permission) const
{
    return m_doc && m_doc->IsAllowed(permission);
}

bool CConfigListFrame::CanOpenEditor() const
{
    return EditorService().HasEditor(EditorKind::TestConfig);
}

bool CConfigListFrame::DefaultIsEdit() const
{
    return Allowed(kPermEdit) && m_doc->GetDoubleClickEdits();
}

void CConfigListFrame::EnableButtons()
{
    const bool selection = GetSelectedCount() > 0;
    const bool editor = CanOpenEditor();
    m_pane.Button(kCodeAdd)->setEnabled(editor && Allowed(kPermAdd));
    m_pane.Button(kCodeView)->setEnabled(editor && selection && Allowed(kPermView));
    m_pane.Button(kCodeEdit)->setEnabled(editor && selection && Allowed(kPermEdit));
    m_pane.Button(kCodeDelete)->setEnabled(selection && Allowed(kPermDelete));
    m_pane.Button(kCodeEdit)->setDefault(DefaultIsEdit());
    m_pane.Button(kCodeView)->setDefault(!DefaultIsEdit());
}

void CConfigListFrame::ResetView()
{
    CRecordListFrame::ResetView();
}

void CConfigListFrame::OnDocUpdate(int code, void* argument)
{
    if (code == kCodeOpen) {
        if (DefaultIsEdit())
            OnEdit();
        else
            OnView();
        return;
    }
    CRecordListFrame::OnDocUpdate(code, argument);
}

void CConfigListFrame::OnAdd()
{
    if (m_doc && CanOpenEditor() && Allowed(kPermAdd))
        EditorService().OpenEditor(EditorKind::TestConfig, *m_doc, kModeAdd, nullptr, 0, false);
}

void CConfigListFrame::OpenSelection(uint16_t mode)
{
    if (!m_doc || !CanOpenEditor())
        return;
    CItemArray* selected = GetSelectedRecords();
    if (!selected)
        return;
    if (selected->GetCount() == 1) {
        CDBRecord* record = RecordOf(*selected, 1);
        delete selected;
        CDBRecordList* browse = m_shown->Copy();
        browse->SetOwnsRecords(false);
        EditorService().OpenEditor(EditorKind::TestConfig, *m_doc, mode, browse, browse->IndexOf(record), true);
        return;
    }
    EditorService().OpenEditor(EditorKind::TestConfig, *m_doc, mode, selected, 1, true);
}

void CConfigListFrame::OnView()
{
    if (Allowed(kPermView))
        OpenSelection(kEditorModeView);
}

void CConfigListFrame::OnEdit()
{
    if (Allowed(kPermEdit))
        OpenSelection(kEditorModeEdit);
}

CItemArray* CConfigListFrame::SelectionUnlocked(const char* message)
{
    CItemArray* selected = GetSelectedRecords();
    if (!selected)
        return nullptr;
    CSystemConfigList* table = m_doc->GetConfigTable();
    bool dropped = false;
    for (uint32_t i = selected->GetCount(); i >= 1; --i)
        if (table->IsRecordLocked(RecordOf(*selected, i))) {
            selected->RemoveItemsAt(1, i);
            dropped = true;
        }
    if (dropped)
        UI().Warning(message);
    return selected;
}

void CConfigListFrame::OnDelete()
{
    if (!m_doc || !m_doc->GetConfigTable() || !Allowed(kPermDelete))
        return;
    std::unique_ptr<CItemArray> selected(SelectionUnlocked(kInUseDelete));
    if (!selected || selected->GetCount() == 0)
        return;
    const char* question = FindTableString(kStringConfirmDelete);
    if (UI().MessageBox(question ? question : "", MsgIcon::exclamation, MsgButtons::okCancel, IDCANCEL) != IDOK)
        return;
    CSystemConfigList* table = m_doc->GetConfigTable();
    CDBRecord* last = nullptr;
    for (uint32_t i = 1; i <= selected->GetCount(); ++i) {
        CDBRecord* record = RecordOf(*selected, i);
        m_doc->NotifyRecordRemoved(kKindTestConfig, record);
        if (RetryWhileBusy([&] { return table->DeleteRecord(record, true); }) != dbOK)
            continue;
        if (m_doc->GetAccessMode() != 0)
            m_doc->PostRecordMessage(kMsgRecordRemoved, kKindTestConfig, record->GetId());
        last = record;
    }
    if (last)
        m_doc->NotifyConfigChanged(last, false);
}

void CConfigListFrame::OnDuplicate()
{
    if (!m_doc || !m_doc->GetConfigTable() || !Allowed(kPermDuplicate))
        return;
    std::unique_ptr<CItemArray> selected(SelectionUnlocked(kInUseDuplicate));
    if (!selected)
        return;
    std::unique_ptr<CItemArray> remembered(GetSelectedRecords());
    CSystemConfigList* table = m_doc->GetConfigTable();
    for (uint32_t i = 1; i <= selected->GetCount(); ++i) {
        auto* config = dynamic_cast<CSystemConfig*>(RecordOf(*selected, i));
        CSystemConfig* copy = config ? config->Clone() : nullptr;
        if (!copy)
            continue;
        copy->SetId(0);
        if (RetryWhileBusy([&] { return table->AddRecord(copy); }) != dbOK) {
            delete copy;
            continue;
        }
        m_doc->NotifyConfigAdded(copy);
    }
    if (remembered)
        SelectRecords(*remembered, false);
}

bool CConfigListFrame::OnFrameCommand(uint32_t id)
{
    switch (id) {
    case ID_VIEW_ITEM: OnView(); return true;
    case ID_EDIT_ITEM: OnEdit(); return true;
    case ID_DELETE_ITEM: OnDelete(); return true;
    case ID_DUPLICATE_ITEM: OnDuplicate(); return true;
    default: return CRecordListFrame::OnFrameCommand(id);
    }
}

bool CConfigListFrame::OnFrameUpdateCommand(CCmdUI& cmdUI)
{
    const bool selection = GetSelectedCount() > 0;
    switch (cmdUI.GetID()) {
    case ID_VIEW_ITEM:
        cmdUI.SetText("View Test Configs");
        cmdUI.Enable(selection && CanOpenEditor() && Allowed(kPermView));
        return true;
    case ID_EDIT_ITEM:
        cmdUI.SetText("Edit Test Configs");
        cmdUI.Enable(selection && CanOpenEditor() && Allowed(kPermEdit));
        return true;
    case ID_DELETE_ITEM:
        cmdUI.SetText("Delete Test Config");
        cmdUI.Enable(selection && Allowed(kPermDelete));
        return true;
    case ID_DUPLICATE_ITEM:
        cmdUI.SetText("D&uplicate Test Configs");
        cmdUI.Enable(selection && Allowed(kPermDuplicate));
        return true;
    default: return CRecordListFrame::OnFrameUpdateCommand(cmdUI);
    }
}

bool CConfigListFrame::FrameHasCommand(uint32_t id)
{
    return id == ID_VIEW_ITEM || id == ID_EDIT_ITEM || id == ID_DELETE_ITEM || id == ID_DUPLICATE_ITEM ||
           CRecordListFrame::FrameHasCommand(id);
}

// ---- the document's opener

namespace {

// The document's opening of a list window once the frame is initialised:
// known to the document, placed where it was (or cascaded), filled.
IListWindow* PlaceAndFill(CRecordListFrame* frame, CDBDoc& doc, uint32_t listKind, CDBRecordList& table)
{
    doc.SetListWindow(listKind, frame);
    const bool cascade = frame->RestorePlacement(frame->GetPlacementValueName(), true, QSize(620, 430),
                                                 QSize(400, 200), QSize(-1, -1));
    frame->FillList(table);
    if (cascade) {
        frame->CascadePlacement();
        frame->GetListView()->setFocus();
    }
    return frame;
}

}  // namespace

IListWindow* CQtListWindowService::OpenListWindow(uint32_t listKind, CDBDoc& doc)
{
    if (listKind == kListDefects)
        return OpenDefectList(doc);
    if (listKind != kListTestConfigs || !doc.GetConfigTable())
        return nullptr;
    auto* frame = new CConfigListFrame;
    if (!frame->InitList(&doc)) {
        delete frame;
        return nullptr;
    }
    return PlaceAndFill(frame, doc, listKind, *doc.GetConfigTable());
}

IListWindow* CQtListWindowService::OpenDefectList(CDBDoc& doc)
{
    if (!doc.GetDefectTable())
        return nullptr;
    auto* frame = new CDefectListFrame;
    if (!frame->InitList(&doc, doc.GetListSettings().defectListFilter)) {
        delete frame;
        return nullptr;
    }
    return PlaceAndFill(frame, doc, kListDefects, *doc.GetDefectTable());
}
