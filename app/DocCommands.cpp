/*
 * Runs the menu and toolbar commands of an open project. A command map leads each id to a handler,
 * and IsEnabled decides both whether the item is enabled and whether the handler goes on, so the
 * two cannot disagree. Lists and service commands come from two small tables that feed the map,
 * the enabling test and the shared handlers alike. Backup, numbering, template and attachment
 * settings show a dialog first and then call AllowedAtAct, because rights may have changed while
 * it was open. The dialogs in use, the debug switch and the last search are kept for the whole
 * program, not for one project.
 */
#include "app/DocCommands.h"

#include "app/AppPrefs.h"
#include "app/Compaction.h"
#include "app/CommandText.h"
#include "app/DBDoc.h"
#include "app/DefectNumbering.h"
#include "app/DefectSearch.h"
#include "app/DocumentServices.h"
#include "app/MailServices.h"
#include "app/ModeSwitch.h"
#include "app/OrvantileApp.h"
#include "app/PathChecks.h"
#include "app/ProjectInfo.h"
#include "app/ProjectSettings.h"
#include "app/ProjectTemplate.h"
#include "app/Security.h"
#include "app/SecurityDialogs.h"
#include "foundation/AskedPermissions.h"
#include "foundation/Dates.h"
#include "foundation/ItemArray.h"
#include "foundation/Strings.h"
#include "foundation/WarningBox.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/ModelServices.h"
#include "platform/FileDialogs.h"
#include "platform/Sound.h"
#include "platform/StatusBoxScope.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "store/FourCC.h"
#include "resources/CommandIds.h"

#include <optional>

namespace {

IDocumentCommandDialogs g_defaultDialogs;
// Not null at any time: it starts at the default dialogs and its setter turns null back into them,
// so callers use the result unchecked.
IDocumentCommandDialogs* g_dialogs = &g_defaultDialogs;
bool g_debugMenu = false;

// The longest path the program hands on (folders, bug-report files).
constexpr size_t kMaxPath = 255;

// One row ties a menu item and a toolbar button to the same list window and permission. The two
// ids differ only in how a missing permission is treated, which IsEnabled and OnViewList settle
// between them.
struct ViewCommand {
    uint32_t menuId;
    uint32_t toolBarId;
    uint32_t listKind;
    uint32_t permission;
};
// A new list kind needs a row here and a place in the loop of LogInAsCommand, which names the same
// eight kinds to reset their windows after a log-in.
constexpr ViewCommand kViewCommands[] = {
    {ID_VIEW_DEFECTS, ID_TB_DEFECT_LIST, kListDefects, kPermViewDefects},
    {ID_VIEW_CUSTOMERS, ID_TB_CUSTOMER_LIST, kListCustomers, kPermViewCustomers},
    {ID_VIEW_USERS, ID_TB_USER_LIST, kListUsers, kPermViewUsers},
    {ID_VIEW_USER_GROUPS, ID_TB_USER_GROUP_LIST, kListUserGroups, kPermViewUserGroups},
    {ID_VIEW_TEST_CONFIGS, ID_TB_CONFIG_LIST, kListTestConfigs, kPermViewTestConfigs},
    {ID_VIEW_FILTERS, ID_TB_FILTER_LIST, kListFilters, kPermViewFilters},
    {ID_VIEW_REPORTS, ID_TB_REPORT_LIST, kListReports, kPermViewReports},
    {ID_VIEW_WORKBOOK, ID_TB_TASK_LIST, kListWorkbook, kPermViewWorkbook},
};

// Accepts either id of a row. The result points into the constant table, so it stays valid and is
// not to be freed; null means that the id opens no list, which IsEnabled uses to go on to the
// service commands.
const ViewCommand* FindViewCommand(uint32_t id)
{
    for (const ViewCommand& v : kViewCommands)
        if (v.menuId == id || v.toolBarId == id)
            return &v;
    return nullptr;
}

// The commands handed to IDocumentCommandService, with their permission
// (0: none asked).
struct ServiceCommand {
    uint32_t id;
    uint32_t permission;
};
// A row here is enough to put a command in the map and through the general test of IsEnabled.
// Extra conditions, such as those of release notes and mail, are written in IsEnabled itself.
constexpr ServiceCommand kServiceCommands[] = {
    {ID_CREATE_DEFECT, kPermAddDefects},
    {ID_CREATE_CUSTOMER, kPermAddCustomers},
    {ID_CREATE_USER, kPermAddUsers},
    {ID_CREATE_USER_GROUP, kPermAddUserGroups},
    {ID_CREATE_TEST_CONFIG, kPermAddTestConfigs},
    {ID_CREATE_FILTER, kPermAddFilters},
    {ID_CREATE_TODO, kPermAddTasks},
    {ID_CREATE_REPORT_DETAIL, kPermAddReports},
    {ID_CREATE_REPORT_DISTRIBUTION, kPermAddReports},
    {ID_CREATE_REPORT_LIST, kPermAddReports},
    {ID_CREATE_REPORT_TREND, kPermAddReports},
    {ID_CONFIGURE_TYPES, kPermSetUpFields},
    {ID_CONFIGURE_RESOLUTIONS, kPermSetUpFields},
    {ID_CONFIGURE_PRIORITIES, kPermSetUpFields},
    {ID_CONFIGURE_SEVERITIES, kPermSetUpFields},
    {ID_CONFIGURE_PRODUCTS, kPermSetUpFields},
    {ID_CONFIGURE_COMPONENTS, kPermSetUpFields},
    {ID_CONFIGURE_REPRODUCIBLE, kPermSetUpFields},
    {ID_CONFIGURE_DISPOSITIONS, kPermSetUpFields},
    {ID_CREATE_RELEASE_NOTES, kPermReleaseNotes},
    {ID_IMPORT, kPermAddDefects},
    {ID_EXPORT, kPermViewDefects},
    {ID_CUSTOMIZE_PELLMAR, kPermChangeProjectPrefs},
    {ID_EMAIL_TEMPLATES, kPermChangeProjectPrefs},
    {ID_SEND_MAIL, 0},
};

const ServiceCommand* FindServiceCommand(uint32_t id)
{
    for (const ServiceCommand& c : kServiceCommands)
        if (c.id == id)
            return &c;
    return nullptr;
}

}  // namespace

IDocumentCommandDialogs& DocumentCommandDialogs() { return *g_dialogs; }
// The object is only pointed to, not owned: whoever installs dialogs must keep them alive until
// others are set. Null restores the defaults.
void SetDocumentCommandDialogs(IDocumentCommandDialogs* dialogs) { g_dialogs = dialogs ? dialogs : &g_defaultDialogs; }
bool IsDebugMenuOn() { return g_debugMenu; }
void SetDebugMenuOn(bool on) { g_debugMenu = on; }

// Only the last extension is dropped: "plans.v2.ovr" gives "plans.v2". A name without a dot, or
// with its only dot in front as in ".ovr", is kept whole, since cutting the latter would leave
// nothing to propose.
std::string BackupDefaultName(const std::string& fileTitle)
{
    const size_t dot = fileTitle.rfind('.');
    return dot == std::string::npos || dot == 0 ? fileTitle : fileTitle.substr(0, dot);
}

// ---- the table

const CCommandMap<CDocumentCommands>& CDocumentCommands::CommandMap()
{
    using C = CDocumentCommands;
    // Built on the first call and shared by all objects of the class. It holds pointers to
    // methods, not to an object, so nothing in it depends on one project.
    static const CCommandMap<C> map = [] {
        CCommandMap<C> m;
        // OnUpdate serves the commands listed without an update method of their own. The
        // single-user toggle names its own because its text changes too.
        m.UpdateByDefault(&C::OnUpdate)
            .On(ID_PROJECT_INFO, &C::OnProjectInfo)
            .On(ID_SET_PASSWORD, &C::OnSetPassword)
            .On(ID_LOGIN_USER, &C::OnLogInUser)
            .On(ID_BACKUP_PROJECT, &C::OnBackupProject)
            .On(ID_ATTACHMENT_SETTINGS, &C::OnAttachmentSettings)
            .On(ID_TOGGLE_SINGLE_USER, &C::OnToggleSingleUser, &C::OnUpdateToggleSingleUser)
            .On(ID_COMPACT_PROJECT, &C::OnCompactProject)
            .On(ID_DEFECT_NUMBERING, &C::OnDefectNumbering)
            .On(ID_SAVE_PROJECT_TEMPLATE, &C::OnSaveProjectTemplate)
            .On(ID_SHOW_ACTIVE_USERS, &C::OnShowActiveUsers)
            .On(ID_REFRESH, &C::OnRefresh)
            .On(ID_MERGE_RECORDS, &C::OnMergeRecords)
            .On(ID_GOTO_DEFECT, &C::OnGoToDefect)
            .On(ID_FIND_DEFECTS, &C::OnFindDefects)
            .On(ID_TB_FIND_DEFECTS, &C::OnFindDefects)
            .On(ID_LOAD_PELLMAR_FILES, &C::OnLoadPellmarFiles)
            .On(ID_AUTO_LOAD_PELLMAR, &C::OnAutoLoadPellmar)
            .On(ID_GET_MAIL_DEFECTS, &C::OnGetMailDefects);
        // OnRange is used with equal ends because its handler receives the id, which one handler
        // for sixteen view ids needs in order to find the row.
        for (const ViewCommand& v : kViewCommands) {
            m.OnRange(v.menuId, v.menuId, &C::OnViewList);
            m.OnRange(v.toolBarId, v.toolBarId, &C::OnViewList);
        }
        for (const ServiceCommand& c : kServiceCommands)
            m.OnRange(c.id, c.id, &C::OnServiceCommand);
        return m;
    }();
    return map;
}

bool CDocumentCommands::Allowed(uint32_t permission)
{
    return m_doc.IsAllowed(permission);
}

bool CDocumentCommands::MultiUser()
{
    return m_doc.IsMultiUser();
}

// The one rule for enabling a command. The switch answers ids with conditions of their own; the
// others fall through to the view table and then the service table, and an id found nowhere is
// disabled.
bool CDocumentCommands::IsEnabled(uint32_t id)
{
    // Comes before every other test, so true also promises an open engine. OnBackupProject relies
    // on this when it dereferences the engine without a check.
    CDBEngine* engine = m_doc.GetEngine();
    if (!engine || !engine->IsOpen())
        return false;
    IDocumentCommandService& service = DocumentCommandService();
    switch (id) {
    case ID_PROJECT_INFO: return m_doc.GetProjectInfo() && Allowed(kPermChangeProjectInfo);
    case ID_SET_PASSWORD: return Allowed(kPermSetPassword);
    case ID_LOGIN_USER: return MultiUser();
    case ID_BACKUP_PROJECT: return Allowed(kPermBackup);
    case ID_ATTACHMENT_SETTINGS: return Allowed(kPermAttachmentSettings);
    // The permission counts only in multi-user mode. In single-user mode the command is enabled
    // for whoever has the project open.
    case ID_TOGGLE_SINGLE_USER: return !MultiUser() || Allowed(kPermToggleMode);
    case ID_COMPACT_PROJECT: return Allowed(kPermCompact);
    case ID_DEFECT_NUMBERING: return Allowed(kPermDefectNumbering);
    case ID_SAVE_PROJECT_TEMPLATE: return Allowed(kPermSaveTemplate);
    case ID_SHOW_ACTIVE_USERS: return MultiUser() && Allowed(kPermListActiveUsers);
    case ID_REFRESH: return m_doc.OnUpdateRefresh();
    case ID_MERGE_RECORDS: return IsDebugMenuOn();
    case ID_GOTO_DEFECT: return Allowed(kPermViewDefects) && service.Offers(ID_GOTO_DEFECT);
    case ID_FIND_DEFECTS:
    // The toolbar button has its own id, but the service is asked about the menu's id for both, so
    // the two are enabled together.
    case ID_TB_FIND_DEFECTS: return Allowed(kPermViewDefects) && service.Offers(ID_FIND_DEFECTS);
    case ID_LOAD_PELLMAR_FILES:
    case ID_AUTO_LOAD_PELLMAR: return Allowed(kPermAddDefects) && service.Offers(id);
    case ID_GET_MAIL_DEFECTS:
        return m_doc.GetMailImport().importOn != 0 && Allowed(kPermAddDefects) && service.Offers(id);
    case ID_CREATE_RELEASE_NOTES:
        // The notes are the defects' text: whoever may not see defects
        // gets none.
        if (!Allowed(kPermViewDefects))
            return false;
        // Goes on to the service table, which asks for the release notes permission as well: the
        // command needs both.
        break;
    default: break;
    }
    if (const ViewCommand* v = FindViewCommand(id)) {
        if (!ListWindowService().CanOpen(v->listKind))
            return false;
        // The View menu's items stay enabled: their opener closes a window
        // the user may no longer see.
        return id == v->menuId || Allowed(v->permission);
    }
    if (const ServiceCommand* c = FindServiceCommand(id)) {
        if (c->permission && !Allowed(c->permission))
            return false;
        // One of the two ways of sending is enough. Without loaded preferences neither can be
        // known, so the command is disabled.
        if (id == ID_SEND_MAIL && (!gAppPrefs || (gAppPrefs->m_mail.m_enableMAPI == 0 && gAppPrefs->m_mail.m_enableSMTP == 0)))
            return false;
        // Delimited text goes through the exchange service where one is installed.
        if (id == ID_EXPORT && ExchangeService().CanExport())
            return true;
        if (id == ID_IMPORT && ExchangeService().CanImport())
            return true;
        return service.Offers(id);
    }
    return false;
}

// For use between a dialog's OK and the act. It first takes in what other users stored meanwhile,
// then repeats the enabling test, and on a refusal tells the user before it answers false, so the
// caller just returns.
bool CDocumentCommands::AllowedAtAct(uint32_t id)
{
    m_doc.CatchUpNow();
    // Notes the permissions asked for while IsEnabled runs, so that the refusal can be explained
    // by them. It has to exist before the test and is stopped right after it, so later questions
    // do not get into the list.
    CAskedPermissions asked;
    if (IsEnabled(id))
        return true;
    asked.Stop();
    (void)m_doc.TellCommandRefused(asked.Asked());  // a rule that lost no permission says nothing more
    return false;
}

void CDocumentCommands::OnUpdate(CCmdUI& ui)
{
    ui.Enable(IsEnabled(ui.GetID()));
}

void CDocumentCommands::OnUpdateToggleSingleUser(CCmdUI& ui)
{
    ui.Enable(IsEnabled(ui.GetID()));
    // The text names the mode the command would switch to, not the present one.
    ui.SetText(MultiUser() ? "&Make Single-User" : "&Make Multi-User");
}

// ---- File

void CDocumentCommands::OnProjectInfo()
{
    if (!IsEnabled(ID_PROJECT_INFO))
        return;
    try {
        // The project information is not null here, because IsEnabled tested it. EditInfo reports
        // a failed save by throwing its status as uint32_t; exceptions of other types pass
        // through.
        m_doc.GetProjectInfo()->EditInfo();
    } catch (uint32_t status) {
        WarningBox(FormatInt("Error %d occured while saving the project information.", status));
    }
}

void CDocumentCommands::OnSetPassword()
{
    // The enabling test asks only for the permission, so the security object is checked here
    // separately.
    if (!IsEnabled(ID_SET_PASSWORD) || !m_doc.GetSecurity())
        return;
    const uint32_t status = m_doc.GetSecurity()->ChangePassword();
    if (status == dbRecordLocked)
        WarningBox("Your user record is in use by another user, so the password was not changed. Try again when "
                   "that user is done with it.");
    else if (status == dbNoRecord)
        WarningBox("Your user was deleted by another user, so the password was not changed.");
    else if (status)
        WarningBox(FormatInt("Error %d occured while saving the password.", status));
}

// Shared by the menu command, which passes null for both name and password, and callers that have
// them. Any status but 0 ends it before the windows or the remembered log-on are touched, so a
// failed or cancelled log-in leaves them as they were.
bool LogInAsCommand(CDBDoc& doc, const char* userName, const char* password)
{
    if (doc.LogInUser(userName, password) != 0)
        return false;
    doc.CheckNewDefects();
    // The open lists were filled for the user before, so each is reset once the new user is in
    // place. Kinds without an open window give null and are skipped.
    for (uint32_t kind : {kListDefects, kListCustomers, kListUsers, kListUserGroups, kListTestConfigs, kListFilters,
                          kListReports, kListWorkbook})
        if (IListWindow* window = doc.GetListWindow(kind))
            window->ResetView();
    if (COrvantileApp* app = COrvantileApp::Get())
        app->RememberTypedLogon();
    return true;
}

void CDocumentCommands::OnLogInUser()
{
    if (IsEnabled(ID_LOGIN_USER))
        (void)LogInAsCommand(m_doc, nullptr, nullptr);  // a refusal was said, a cancel needs nothing
}

void CDocumentCommands::OnBackupProject()
{
    if (!IsEnabled(ID_BACKUP_PROJECT))
        return;
    CDBEngine& engine = *m_doc.GetEngine();
    std::string title;
    engine.GetFilePath(title);
    FileDialogRequest request;
    request.title = "Backup project file to:";
    request.filters = {{"Backup Files (*.bak)", "*.bak"}, {"All Files (*.*)", "*.*"}};
    // The extension is left to defaultExtension: for "plans.ovr" the dialog proposes "plans" with
    // "bak" as its type.
    request.proposedName = BackupDefaultName(title);
    request.defaultExtension = "bak";
    request.confirmOverwrite = true;
    const std::optional<std::string> path = FileDialogs().AskSaveFileName(request);
    // A cancel ends the command silently. The permission is asked after the path, so a right
    // withdrawn while the dialog was open stops the backup before a file is written.
    if (!path || !AllowedAtAct(ID_BACKUP_PROJECT))
        return;
    // Must come before the copy, which would otherwise have the open project file as both source
    // and target. The dialog's overwrite question does not rule this out.
    if (SameFile(*path, engine.GetFullPath())) {
        WarningBox("A project file cannot be backed up onto itself. Choose another file.");
        return;
    }
    if (const uint32_t r = engine.BackupProjectFile(*path)) {
        WarningBox(FormatInt("Error %d occured while backing up the file.", r));
        return;
    }
    // The backup itself succeeded here, so this is a caution and not an error. The return keeps
    // the plain success message from following it.
    if (engine.RenameLeftUnflushed()) {
        WarningBox(FormatText("The project file was backed up to %s, but the system could not confirm that the "
                              "folder holding the backup was written to disk. Until it is, a power loss could lose "
                              "the backup.",
                              *path));
        return;
    }
    UI().MessageBox(FormatText("The project file was backed up to %s.", *path), MsgIcon::information,
                    MsgButtons::ok);
}

void CDocumentCommands::OnShowActiveUsers()
{
    if (IsEnabled(ID_SHOW_ACTIVE_USERS))
        DocumentDialogs().RunActiveUsers(m_doc);
}

void CDocumentCommands::OnRefresh()
{
    if (!IsEnabled(ID_REFRESH))
        return;
    // The timer's look, at once; what it hears of the user's limits holds
    // from here, as after the timer's.
    m_doc.CatchUpNow();
    m_doc.FollowUserLimits();
}

void CDocumentCommands::OnMergeRecords()
{
    if (IsEnabled(ID_MERGE_RECORDS))
        DocumentCommandDialogs().RunMergeRecords(m_doc);
}

void CDocumentCommands::OnToggleSingleUser()
{
    // The argument is the mode wanted: 0 when the project is multi-user now, 1 when it is
    // single-user.
    if (IsEnabled(ID_TOGGLE_SINGLE_USER))
        (void)SwitchProjectMode(m_doc, MultiUser() ? 0 : 1);  // a refusal or failure was said
}

void CDocumentCommands::OnCompactProject()
{
    if (IsEnabled(ID_COMPACT_PROJECT))
        (void)CompactProject(m_doc);  // a failure was said
}

void CDocumentCommands::OnDefectNumbering()
{
    if (!IsEnabled(ID_DEFECT_NUMBERING))
        return;
    // Holds the last number given out, so a counter of 41 makes the dialog open with 42. The value
    // read is also handed to ApplyDefectNumbering, which thus knows what the dialog started from.
    // If it cannot be read, no dialog is shown.
    uint32_t counter = 0;
    if (const uint32_t s = m_doc.ReadCounter(kKindMisc, kMiscLastDefectNumber, counter)) {
        WarningBox(FormatInt("Error %d occured while reading the last defect number.", s));
        return;
    }
    const NumberingOptions& options = m_doc.GetNumberingOptions();
    // The dialog edits these copies, each reduced to 0 or 1, so a cancel leaves the stored options
    // untouched.
    int flags[3] = {options.bytes[0] ? 1 : 0, options.bytes[1] ? 1 : 0, options.bytes[2] ? 1 : 0};
    uint32_t next = counter + 1;
    if (!DocumentCommandDialogs().RunDefectNumbering(flags, next) || !AllowedAtAct(ID_DEFECT_NUMBERING))
        return;
    ApplyDefectNumbering(m_doc, flags, next, counter);
}

void CDocumentCommands::OnSaveProjectTemplate()
{
    if (!IsEnabled(ID_SAVE_PROJECT_TEMPLATE))
        return;
    FileDialogRequest request;
    request.title = "Save Project Template As";
    request.filters = {{"Project Files (*.ovr)", "*.ovr"}, {"All Files (*.*)", "*.*"}};
    request.proposedName = "Untitled";
    request.defaultExtension = "ovr";
    request.confirmOverwrite = true;
    const std::optional<std::string> path = FileDialogs().AskSaveFileName(request);
    if (!path || !AllowedAtAct(ID_SAVE_PROJECT_TEMPLATE))
        return;
    // kOpenCancelled comes back as a status like the errors, but the user chose it, so it gets no
    // warning.
    if (const uint32_t s = SaveProjectTemplate(m_doc, *path); s && s != kOpenCancelled)
        WarningBox(FormatInt("Error %d occured while saving the project template.", s));
}

void CDocumentCommands::OnAttachmentSettings()
{
    if (!IsEnabled(ID_ATTACHMENT_SETTINGS))
        return;
    if (m_doc.RefusedWhileOthersLoggedIn("Cannot change attachment settings until all other users log out."))
        return;
    // Another instance keeps its own idea of where the attachments are,
    // logged in or not, whatever the mode says.
    if (m_doc.IsOpenElsewhere()) {
        WarningBox("Cannot change attachment settings while another instance of Orvantile has the project open.");
        return;
    }
    // 0 stands for attachments kept in the project file, 1 for attachments kept outside it. The
    // value is passed on again when the settings are applied, so that the choice can be compared
    // with the state at the start.
    const int opening = m_doc.GetAttachmentsInProjectFile() ? 0 : 1;
    CAttachmentSettingsLogic logic(m_doc, opening, m_doc.GetAttachmentFolderName());
    if (!DocumentCommandDialogs().RunAttachmentSettings(logic) || !AllowedAtAct(ID_ATTACHMENT_SETTINGS))
        return;
    // Asked again as the settings are applied: an instance that opened
    // while the dialog was up would go on looking where the attachments
    // were. Held alone until done, so that none opens meanwhile.
    CDBEngine* engine = m_doc.GetEngine();
    if (!engine || !engine->TakeFileAlone()) {
        WarningBox("Cannot change attachment settings while another instance of Orvantile has the project open.");
        return;
    }
    // Declared only after the file was taken, so the earlier returns give back nothing they do not
    // hold. Its destructor shares the file again on every way out, an exception included; without
    // it other instances would stay locked out.
    struct Share {
        CDBDoc& doc;
        // The engine of the end: a compaction the move started opens the file anew.
        ~Share()
        {
            if (CDBEngine* e = doc.GetEngine())
                e->ShareFileAgain();
        }
    } share{m_doc};
    ApplyAttachmentSettings(m_doc, opening, logic.m_choice, logic.m_folder);
}

// ---- Go To and Find

FindRequest& CDocumentCommands::LastFind()
{
    // One request for all projects of this run: a search made in one is offered again in the next.
    // It is not stored.
    static FindRequest last;
    return last;
}

int& CDocumentCommands::LastGoToNumber()
{
    static int last = 1;
    return last;
}

void CDocumentCommands::OnGoToDefect()
{
    if (!IsEnabled(ID_GOTO_DEFECT))
        return;
    // The dialog changes a copy, so a cancel keeps the last number. A confirmed number is
    // remembered even if no such defect exists, ready to be corrected.
    int number = LastGoToNumber();
    if (!DocumentCommandDialogs().RunGoToDefect(number))
        return;
    LastGoToNumber() = number;
    // The test for a positive number comes before the conversion to unsigned, where -1 would turn
    // into 4294967295. Zero and negative numbers are reported as not existing without a search.
    CDefect* defect = number > 0 ? FindDefectByNumber(m_doc, uint32_t(number)) : nullptr;
    if (!defect) {
        WarningBox(FormatInt("Defect number %d does not exist.", number));
        return;
    }
    EditorService().OpenEditor(EditorKind::Defect, m_doc,
                               Allowed(kPermEditDefects) ? kEditorModeEdit : kEditorModeView, BrowseList({defect}), 1);
}

void CDocumentCommands::OnFindDefects()
{
    if (!IsEnabled(ID_FIND_DEFECTS))
        return;
    FindRequest request = LastFind();
    if (!DocumentCommandDialogs().RunFindDefects(request))
        return;
    // Done before the request is remembered, so the next dialog shows the text that was really
    // searched for. A text of 255 bytes passes unchanged.
    if (request.text.size() > 255)
        request.text = CutText(request.text, 255);
    LastFind() = request;
    IListWindow* list = m_doc.GetListWindow(kListDefects);
    std::vector<CDefect*> searched;
    std::vector<CDBRecord*> shown;
    // With an open defect list only the records it shows are searched, so its present filter
    // limits the result. Without one, or if it cannot give its records, all defects are searched.
    if (list && list->GetShownRecords(shown)) {
        for (CDBRecord* record : shown)
            searched.push_back(dynamic_cast<CDefect*>(record));
    } else {
        searched = AllDefects(m_doc);
    }
    std::vector<CDefect*> found = FindDefects(m_doc, searched, request.text, request.field);
    // The old selection is cleared so that it cannot be taken for the result of this search.
    if (found.empty()) {
        if (list)
            list->DeselectAll();
        PlayExclamation();
        // Not everybody hears the sound.
        const std::string text = FormatText("No defect contains \"%s\".", request.text);
        UI().SetStatusText(text);
        UI().MessageBox(text, MsgIcon::information, MsgButtons::ok);
        return;
    }
    // Action 1 selects the found defects in the list, opening it if need be. The other actions
    // open them in the editor, where only 3 asks for editing.
    if (request.action == 1) {
        IListWindow* window = m_doc.ShowListWindow(kListDefects);
        if (!window)
            return;
        // The list window and the editor find their rows by the records.
        CItemArray records(sizeof(void*), 0);
        for (CDefect* defect : found) {
            void* item = defect;
            records.InsertItemsAt(1, kLastPosition, &item, 0);
        }
        window->DeselectAll();
        window->SelectRecords(records, true);
        return;
    }
    if (list)
        list->DeselectAll();
    // "Open to edit" edits only with the right to edit defects.
    OpenFoundDefects(found, request.action == 3 && Allowed(kPermEditDefects) ? kEditorModeEdit : kEditorModeView);
}

void CDocumentCommands::OpenFoundDefects(std::vector<CDefect*>& found, uint16_t mode)
{
    EditorService().OpenEditor(EditorKind::Defect, m_doc, mode, BrowseList({found.begin(), found.end()}), 1);
}

// ---- list windows

void CDocumentCommands::OnViewList(uint32_t id)
{
    const ViewCommand* v = FindViewCommand(id);
    if (!v || !IsEnabled(id))
        return;
    // Reached without the permission only through the menu id, which IsEnabled leaves enabled. A
    // window still open from before the right was lost is closed instead of being brought forward.
    if (!Allowed(v->permission)) {
        m_doc.CloseListWindow(v->listKind);
        return;
    }
    m_doc.ShowListWindow(v->listKind);
}

// ---- imports and the commands of later subsystems

void CDocumentCommands::OnLoadPellmarFiles()
{
    if (!IsEnabled(ID_LOAD_PELLMAR_FILES))
        return;
    FileDialogRequest request;
    request.title = "Pellmar Files to Import";
    request.filters = {{"Pellmar Files (*.plm)", "*.plm"}, {"All Files (*.*)", "*.*"}};
    std::vector<std::string> paths;
    if (!FileDialogs().AskOpenFileNames(request, paths) || paths.empty())
        return;
    // All paths are checked before the first import, so one that is too long stops the whole
    // choice and no part of it is loaded. 255 bytes still pass, 256 do not.
    for (const std::string& path : paths)
        if (path.size() > kMaxPath) {
            WarningBox(FormatText("The path %s is too long to import. Move the file to a folder with a shorter "
                                  "path and try again.",
                                  path));
            return;
        }
    {
        // The block sets the order of the end: the mail batch closes first, then the status box,
        // and only then is the list refreshed and the mail delivered. Delivery inside the block
        // would run before the batch had written its notices.
        const CStatusBoxScope box("Loading Pellmar files...");
        const CMailBatch batch;  // one write of the queue files for all the notices
        for (const std::string& path : paths)
            DocumentCommandService().ImportPellmarFile(m_doc, path);
    }
    if (IListWindow* list = m_doc.GetListWindow(kListDefects))
        list->Refresh(true);
    MailService().DeliverQueuedMail();
}

void CDocumentCommands::OnAutoLoadPellmar()
{
    if (!IsEnabled(ID_AUTO_LOAD_PELLMAR) || !gAppPrefs)
        return;
    UI().SetStatusText("Looking for new Pellmar files...");
    std::string source;
    std::string destination;
    gAppPrefs->GetPellmarSrcPath(source);
    gAppPrefs->GetPellmarDstPath(destination);
    const uint32_t count =
        MailService().ImportPellmarFolder(m_doc, source, destination, gAppPrefs->m_pellmarAfterImport);
    const uint32_t now = GetCurrentDateTime();
    // A check by hand puts the next timed one a full interval from now. The sum is made in 64
    // bits: a time of 4000000000 plus 400000000 would wrap in 32 bits to 105032704, long past and
    // due at once. A sum that reaches kNever becomes kNever, meaning no further check.
    m_doc.m_nextPellmarCheck = m_doc.m_pellmarInterval == kNever || uint64_t(now) + m_doc.m_pellmarInterval >= kNever
                                   ? kNever
                                   : now + m_doc.m_pellmarInterval;
    if (count == 0) {
        UI().SetStatusText("No Pellmar files were found.");
        return;
    }
    UI().SetStatusText(FormatInt(count == 1 ? "%d Pellmar file was added to the defect list."
                                            : "%d Pellmar files were added to the defect list.",
                                 count));
    // The program's own chime, or the default beep where it cannot play.
    PlaySoundResource(kNewAssignmentSound);
}

void CDocumentCommands::OnGetMailDefects()
{
    if (IsEnabled(ID_GET_MAIL_DEFECTS))
        m_doc.CheckMailImport();
}

void CDocumentCommands::OnServiceCommand(uint32_t id)
{
    if (!IsEnabled(id))
        return;
    // Has to follow the same order as IsEnabled, exchange service first. An import or export that
    // gets past these two was enabled because the command service offers it, so Run receives only
    // commands it offered.
    if (id == ID_EXPORT && ExchangeService().CanExport())
        ExchangeService().Export(m_doc, nullptr, kKindDefect);
    else if (id == ID_IMPORT && ExchangeService().CanImport())
        ExchangeService().Import(m_doc);
    else
        DocumentCommandService().Run(id, m_doc);
}
