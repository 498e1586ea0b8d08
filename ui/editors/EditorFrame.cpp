/*
 * Opens the fixed-size editors of users, customers, groups, test configurations and tasks, and
 * holds what their forms and frames share. OpenPagedEditor finds the kind's table row, checks the
 * permission for the mode, makes the form and hands it to a new frame. The frame builds the form
 * from its template while it is being created; then InitEditor loads the data, and only after that
 * does CascadePlacement size the window, since rows hidden while loading change the form's size.
 * The frame owns the form, and the form owns its model until editing ends.
 */
#include "ui/editors/EditorFrame.h"

#include "app/DBDoc.h"
#include "app/PersonEditorModel.h"
#include "app/TaskEditorModel.h"
#include "app/TestConfigEditorModel.h"
#include "app/UserGroupEditorModel.h"
#include "foundation/ItemArray.h"
#include "model/Task.h"
#include "platform/UserInterface.h"
#include "resources/DialogIds.h"
#include "ui/editors/PersonEditor.h"
#include "ui/editors/TaskEditor.h"
#include "ui/editors/TestConfigEditor.h"
#include "ui/editors/UserGroupEditor.h"
#include "ui/framework/TabCtrl.h"
#include "ui/framework/Icons.h"

#include <QLayout>

CPagedRecordForm::~CPagedRecordForm()
{
    // The tab control takes its pages' controls out of the form's set,
    // which must still be there.
    delete m_tabs;
}

// The base finishes first, while ModelPtr still answers the model. Afterwards ModelPtr is null and
// TitleText is empty.
void CPagedRecordForm::EndEditing()
{
    CRecordForm::EndEditing();
    m_model.reset();
}

std::string CPagedRecordForm::TitleText()
{
    std::string text;
    if (m_model)
        m_model->GetEditModeText(text);
    return text;
}

// May be called more than once: the first call puts the tab control in the place of the template's
// control, and later calls only append pages.
void CPagedRecordForm::AddPages(std::initializer_list<int> pages)
{
    CControlSet& controls = EditableControls();
    if (!m_tabs) {
        m_tabs = new CTabCtrl(IDC_EDITOR_TABS, controls, ControlNotify());
        ReplaceControl(controls, IDC_EDITOR_TABS, m_tabs);
        // Answers true for any page, so switching pages is never refused.
        m_tabs->SetChangingHandler([](int) { return true; });
        m_tabs->SetTabWidth(96);
    }
    for (int page : pages)
        m_tabs->AddPage(FindDialogTemplate(page));
}

void CPagedRecordForm::Refresh()
{
    Push();
    UpdateButtons();
}

CEditorFrame::CEditorFrame(std::unique_ptr<CPagedRecordForm> form, int templateId, std::string placementValue)
    : m_form(std::move(form)), m_templateId(templateId), m_placement(std::move(placementValue))
{
}

CEditorFrame::~CEditorFrame() = default;

bool CEditorFrame::OnCreateFrame()
{
    // BuildControls replaces controls of the template, so the form must be created first. A false
    // here makes the frame's creation fail.
    if (!m_form->CreateById(m_templateId, this))
        return false;
    m_form->BuildControls();
    m_form->move(0, 0);
    AttachCommandTarget(m_form.get());
    return true;
}

void CEditorFrame::CascadePlacement()
{
    // A fixed size: the form's own. Rows hidden since the form was built
    // are still in the inner layouts' cached sizes until an activation.
    if (QLayout* layout = m_form->layout())
        (void)layout->activate();  // false only when nothing needed redoing
    // expandedTo takes the larger value in each direction: a hint of 400x300 with a minimum of
    // 420x280 gives 420x300.
    const QSize form = m_form->sizeHint().expandedTo(m_form->minimumSizeHint());
    // What the window needs around its client area. With a window of 420x340 and a client area of
    // 400x300 this is 20x40, so a 500x360 form gets a 520x400 window. Equal minimum and maximum
    // then fix that size.
    const QSize extra = size() - ClientArea()->size();
    SetMinMaxSize(form + extra, form + extra);
    // A saved placement is restored; without one, the window takes the form's size and is centred.
    if (ReadPlacementValue(m_placement)) {
        RestorePlacement(m_placement, false, form, form, form);
    } else {
        SetWindowSizeClamped(form.width() + extra.width(), form.height() + extra.height());
        CenterWindowInMDIClient(this);
    }
    CRecordFrame::CascadePlacement();
    if (QWidget* first = m_form->GetDlgItem(m_form->FirstFieldId()))
        first->setFocus();
}

void CEditorFrame::CloseFrame()
{
    // Saved before the base closes the frame, while the window still has its position.
    SavePlacement(m_placement);
    CRecordFrame::CloseFrame();
}

namespace {

// What sets one kind of editor apart: its three permissions, its dialog template and the name its
// window position is saved under. Users and customers share a form class but have separate rows.
struct EditorKindInfo {
    EditorKind kind;
    uint32_t addPerm, editPerm, viewPerm;
    int templateId;
    const char* placement;
};
constexpr EditorKindInfo kEditorKinds[] = {
    {EditorKind::User, kPermAddUser, kPermEditUser, kPermViewUser, IDD_USER_EDITOR, "UserViewPos"},
    {EditorKind::Customer, kPermAddCustomer, kPermEditCustomer, kPermViewCustomer, IDD_CUSTOMER_EDITOR,
     "CustomerViewPos"},
    {EditorKind::UserGroup, kPermAddUserGroup, kPermEditUserGroup, kPermViewUserGroup, IDD_USER_GROUP_EDITOR,
     "UserGroupViewPos"},
    {EditorKind::TestConfig, kPermAddTestConfig, kPermEditTestConfig, kPermViewTestConfig, IDD_TEST_CONFIG_EDITOR,
     "ConfigViewPos"},
    {EditorKind::Task, kPermAddTask, kPermEditTask, kPermViewTask, IDD_TASK_EDITOR, "TaskViewPos"},
};

const EditorKindInfo* FindKind(EditorKind kind)
{
    for (const EditorKindInfo& info : kEditorKinds)
        if (info.kind == kind)
            return &info;
    return nullptr;
}

// Needs a case for each kind in kEditorKinds, since the frame relies on getting a form.
std::unique_ptr<CPagedRecordForm> MakeForm(EditorKind kind)
{
    switch (kind) {
    case EditorKind::User: return std::make_unique<CPersonEditor>(false);
    case EditorKind::Customer: return std::make_unique<CPersonEditor>(true);
    case EditorKind::UserGroup: return std::make_unique<CUserGroupEditor>();
    case EditorKind::TestConfig: return std::make_unique<CTestConfigEditor>();
    case EditorKind::Task: return std::make_unique<CTaskEditor>();
    default: return nullptr;
    }
}

}  // namespace

bool HasRecordEditor(EditorKind kind)
{
    return FindKind(kind) != nullptr;
}

namespace {

// The list window's icon of the kind.
const char* KindIcon(EditorKind kind)
{
    switch (kind) {
    case EditorKind::User: return "users";
    case EditorKind::Customer: return "customers";
    case EditorKind::UserGroup: return "groups";
    case EditorKind::TestConfig: return "configs";
    // Tasks take this icon.
    default: return "workbook";
    }
}

}  // namespace

CEditorFrame* OpenPagedEditor(EditorKind kind, CDBDoc& doc, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index)
{
    const EditorKindInfo* info = FindKind(kind);
    if (!info)
        return nullptr;
    // Picks the add, edit or view permission by the mode; when it is refused, the warning names
    // the command.
    const uint32_t permission = CRecordEditorModel::PermissionForMode(mode, info->addPerm, info->editPerm,
                                                                      info->viewPerm);
    if (!doc.IsAllowed(permission)) {
        std::string name;
        doc.GetCommandName(permission, name);
        UI().Warning("You do not have permission to use \"" + name + "\".");
        return nullptr;
    }
    auto* frame = new CEditorFrame(MakeForm(kind), info->templateId, info->placement);
    frame->setWindowIcon(ResourceIcon(QString::fromUtf8(KindIcon(kind))));
    // A frame that could not be created is deleted here together with its form. The browse list is
    // handed over only after this succeeds.
    if (!CreateChildFrame(frame)) {
        delete frame;
        return nullptr;
    }
    frame->Form().InitEditor(doc, mode, std::move(browse), index);
    frame->CascadePlacement();
    return frame;
}
