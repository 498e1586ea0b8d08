#include "app/DocCommands.h"

#include "app/AppPrefs.h"
#include "app/Counters.h"
#include "app/DBDoc.h"
#include "app/DocumentServices.h"
#include "app/OrvantileApp.h"
#include "app/ProjectInfo.h"
#include "app/ProjectSettings.h"
#include "app/Security.h"
#include "app/SecurityDialogs.h"
#include "foundation/Dates.h"
#include "foundation/ItemArray.h"
#include "foundation/Status.h"
#include "foundation/Strings.h"
#include "foundation/WarningBox.h"
#include "model/AttachmentStore.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/FileDialogs.h"
#include "platform/FileSystem.h"
#include "platform/SecretStore.h"
#include "platform/Sound.h"
#include "platform/StringTable.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "store/DBRecordList.h"
#include "store/DBStatus.h"
#include "store/FourCC.h"
#include "resources/CommandIds.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

IDocumentCommandDialogs g_defaultDialogs;
IDocumentCommandDialogs* g_dialogs = &g_defaultDialogs;
bool g_debugMenu = false;

constexpr uint32_t kStringCompactRefused = 22922;
constexpr uint32_t kStringCompacted = 22924;
constexpr uint32_t kNoteNoMove = 1005;
constexpr uint32_t kNoteToProject = 1006;
constexpr uint32_t kNoteToFolder = 1007;
// The longest path the program hands on (folders, bug-report files).
constexpr size_t kMaxPath = 255;

std::string Text(uint32_t id)
{
    const char* text = FindTableString(id);
    return text ? text : "";
}

std::string FormatInt(const char* format, long long value)
{
    char text[400];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string FormatText(const char* format, const std::string& value)
{
    std::vector<char> text(std::strlen(format) + value.size() + 1);
    std::snprintf(text.data(), text.size(), format, value.c_str());
    return text.data();
}

// The list kind and permission of a View command (menu or tool bar).
struct ViewCommand {
    uint32_t menuId;
    uint32_t toolBarId;
    uint32_t listKind;
    uint32_t permission;
};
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

int CompareNoCaseText(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameFile(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    const auto ia = FileSystem().Identity(a);
    const auto ib = FileSystem().Identity(b);
    return ia && ib && *ia == *ib;
}

bool IsFolder(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// The file lock of a shared file for the length of a scope (none in a
// file opened without locking, or when the caller holds it already).
class CFileLockScope {
public:
    explicit CFileLockScope(CDBEngine& engine) : m_engine(engine)
    {
        m_took = engine.IsLockingEnabled() && !engine.IsFileLockHeld();
        if (m_took)
            m_status = engine.Lock(true);
        if (m_status)
            m_took = false;
    }
    ~CFileLockScope()
    {
        // Nothing was written under it; a byte that stays locked frees
        // with the file's descriptor and only delays the others meanwhile.
        if (m_took)
            (void)m_engine.Unlock(false);
    }
    uint32_t Status() const { return m_status; }

private:
    CDBEngine& m_engine;
    bool m_took = false;
    uint32_t m_status = 0;
};

}  // namespace

IDocumentCommandDialogs& DocumentCommandDialogs() { return *g_dialogs; }
void SetDocumentCommandDialogs(IDocumentCommandDialogs* dialogs) { g_dialogs = dialogs ? dialogs : &g_defaultDialogs; }
bool IsDebugMenuOn() { return g_debugMenu; }
void SetDebugMenuOn(bool on) { g_debugMenu = on; }

// ---- searching defects

std::vector<CDefect*> VisibleDefects(CDBDoc& doc, const std::vector<CDefect*>& list)
{
    CUser* user = doc.GetCurrentUser();
    const uint32_t userId = user ? user->GetId() : 0;
    const bool ownOnly = user && user->IsOwnDefectsOnly();
    const CFilterBase* filter = user ? user->GetGroupFilter() : nullptr;
    if (filter)
        filter->PrepareForUse();
    std::vector<CDefect*> visible;
    for (CDefect* defect : list) {
        if (!defect || defect->IsDeleted())
            continue;
        if (ownOnly && defect->GetFoundById() != userId)
            continue;
        if (filter && !filter->Matches(*defect, userId))
            continue;
        visible.push_back(defect);
    }
    return visible;
}

namespace {
std::vector<CDefect*> AllDefects(CDBDoc& doc)
{
    std::vector<CDefect*> all;
    if (CDefectTable* table = doc.GetDefectTable())
        for (uint32_t i = 1; i <= table->GetCount(); ++i)
            all.push_back(dynamic_cast<CDefect*>(table->RecordAt(i)));
    return all;
}
}  // namespace

CDefect* FindDefectByNumber(CDBDoc& doc, uint32_t number)
{
    for (CDefect* defect : AllDefects(doc))
        if (defect && defect->GetNumber() == number) {
            const std::vector<CDefect*> visible = VisibleDefects(doc, {defect});
            return visible.empty() ? nullptr : defect;
        }
    return nullptr;
}

std::vector<CDefect*> FindDefects(CDBDoc& doc, const std::vector<CDefect*>& searched, const std::string& text,
                                  int field)
{
    std::vector<CDefect*> found;
    for (CDefect* defect : VisibleDefects(doc, searched)) {
        const bool match = field == 2 ? defect->FindReporterText(text)
                                      : ContainsText(defect->GetSummary(), text, false);
        if (match)
            found.push_back(defect);
    }
    return found;
}

std::string BackupDefaultName(const std::string& fileTitle)
{
    const size_t dot = fileTitle.rfind('.');
    return dot == std::string::npos || dot == 0 ? fileTitle : fileTitle.substr(0, dot);
}

// ---- the table

const CCommandMap<CDocumentCommands>& CDocumentCommands::CommandMap()
{
    using C = CDocumentCommands;
    static const CCommandMap<C> map = [] {
        CCommandMap<C> m;
        m.On(ID_PROJECT_INFO, &C::OnProjectInfo, &C::OnUpdateProjectInfo)
            .On(ID_SET_PASSWORD, &C::OnSetPassword, &C::OnUpdateSetPassword)
            .On(ID_LOGIN_USER, &C::OnLogInUser, &C::OnUpdateLogInUser)
            .On(ID_BACKUP_PROJECT, &C::OnBackupProject, &C::OnUpdateBackup)
            .On(ID_ATTACHMENT_SETTINGS, &C::OnAttachmentSettings, &C::OnUpdateAttachmentSettings)
            .On(ID_TOGGLE_SINGLE_USER, &C::OnToggleSingleUser, &C::OnUpdateToggleSingleUser)
            .On(ID_COMPACT_PROJECT, &C::OnCompactProject, &C::OnUpdateCompact)
            .On(ID_DEFECT_NUMBERING, &C::OnDefectNumbering, &C::OnUpdateDefectNumbering)
            .On(ID_SAVE_PROJECT_TEMPLATE, &C::OnSaveProjectTemplate, &C::OnUpdateSaveTemplate)
            .On(ID_SHOW_ACTIVE_USERS, &C::OnShowActiveUsers, &C::OnUpdateShowActiveUsers)
            .On(ID_MERGE_RECORDS, &C::OnMergeRecords, &C::OnUpdateMergeRecords)
            .On(ID_GOTO_DEFECT, &C::OnGoToDefect, &C::OnUpdateGoToDefect)
            .On(ID_FIND_DEFECTS, &C::OnFindDefects, &C::OnUpdateFindDefects)
            .On(ID_TB_FIND_DEFECTS, &C::OnFindDefects, &C::OnUpdateFindDefects)
            .On(ID_LOAD_PELLMAR_FILES, &C::OnLoadPellmarFiles, &C::OnUpdateLoadPellmarFiles)
            .On(ID_AUTO_LOAD_PELLMAR, &C::OnAutoLoadPellmar, &C::OnUpdateAutoLoadPellmar)
            .On(ID_GET_MAIL_DEFECTS, &C::OnGetMailDefects, &C::OnUpdateGetMailDefects);
        for (const ViewCommand& v : kViewCommands) {
            m.OnRange(v.menuId, v.menuId, &C::OnViewList, &C::OnUpdateViewList);
            m.OnRange(v.toolBarId, v.toolBarId, &C::OnViewList, &C::OnUpdateViewList);
        }
        for (const ServiceCommand& c : kServiceCommands)
            m.OnRange(c.id, c.id, &C::OnServiceCommand, &C::OnUpdateServiceCommand);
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

bool CDocumentCommands::IsEnabled(uint32_t id)
{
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
    case ID_TOGGLE_SINGLE_USER: return !MultiUser() || Allowed(kPermToggleMode);
    case ID_COMPACT_PROJECT: return Allowed(kPermCompact);
    case ID_DEFECT_NUMBERING: return Allowed(kPermDefectNumbering);
    case ID_SAVE_PROJECT_TEMPLATE: return Allowed(kPermSaveTemplate);
    case ID_SHOW_ACTIVE_USERS: return MultiUser() && Allowed(kPermListActiveUsers);
    case ID_MERGE_RECORDS: return IsDebugMenuOn();
    case ID_GOTO_DEFECT: return Allowed(kPermViewDefects) && service.Offers(ID_GOTO_DEFECT);
    case ID_FIND_DEFECTS:
    case ID_TB_FIND_DEFECTS: return Allowed(kPermViewDefects) && service.Offers(ID_FIND_DEFECTS);
    case ID_LOAD_PELLMAR_FILES:
    case ID_AUTO_LOAD_PELLMAR: return Allowed(kPermAddDefects) && service.Offers(id);
    case ID_GET_MAIL_DEFECTS:
        return m_doc.GetMailImport().importOn != 0 && Allowed(kPermAddDefects) && service.Offers(id);
    default: break;
    }
    if (const ViewCommand* v = FindViewCommand(id)) {
        if (!ListWindowService().CanOpen(v->listKind))
            return false;
        // The View menu's items stay enabled: their opener hides a window
        // the user may no longer see.
        return id == v->menuId || Allowed(v->permission);
    }
    if (const ServiceCommand* c = FindServiceCommand(id)) {
        if (c->permission && !Allowed(c->permission))
            return false;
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

#define ORV_UPDATE(name)                                  \
    void CDocumentCommands::name(CCmdUI& ui) { ui.Enable(IsEnabled(ui.GetID())); }
ORV_UPDATE(OnUpdateProjectInfo)
ORV_UPDATE(OnUpdateSetPassword)
ORV_UPDATE(OnUpdateLogInUser)
ORV_UPDATE(OnUpdateBackup)
ORV_UPDATE(OnUpdateAttachmentSettings)
ORV_UPDATE(OnUpdateCompact)
ORV_UPDATE(OnUpdateDefectNumbering)
ORV_UPDATE(OnUpdateSaveTemplate)
ORV_UPDATE(OnUpdateShowActiveUsers)
ORV_UPDATE(OnUpdateMergeRecords)
ORV_UPDATE(OnUpdateGoToDefect)
ORV_UPDATE(OnUpdateFindDefects)
ORV_UPDATE(OnUpdateViewList)
ORV_UPDATE(OnUpdateLoadPellmarFiles)
ORV_UPDATE(OnUpdateAutoLoadPellmar)
ORV_UPDATE(OnUpdateGetMailDefects)
ORV_UPDATE(OnUpdateServiceCommand)
#undef ORV_UPDATE

void CDocumentCommands::OnUpdateToggleSingleUser(CCmdUI& ui)
{
    ui.Enable(IsEnabled(ui.GetID()));
    ui.SetText(MultiUser() ? "&Make Single-User" : "&Make Multi-User");
}

// ---- File

void CDocumentCommands::OnProjectInfo()
{
    if (!IsEnabled(ID_PROJECT_INFO))
        return;
    try {
        m_doc.GetProjectInfo()->EditInfo();
    } catch (uint32_t status) {
        WarningBox(FormatInt("Error %d occured while saving the project information.", status));
    }
}

void CDocumentCommands::OnSetPassword()
{
    if (!IsEnabled(ID_SET_PASSWORD) || !m_doc.GetSecurity())
        return;
    if (const uint32_t status = m_doc.GetSecurity()->ChangePassword())
        WarningBox(FormatInt("Error %d occured while saving the password.", status));
}

void CDocumentCommands::OnLogInUser()
{
    if (!IsEnabled(ID_LOGIN_USER))
        return;
    if (m_doc.LogInUser(nullptr, nullptr) != 0)
        return;
    m_doc.CheckNewDefects();
    for (uint32_t kind : {kListDefects, kListCustomers, kListUsers, kListUserGroups, kListTestConfigs, kListFilters,
                          kListReports, kListWorkbook})
        if (IListWindow* window = m_doc.GetListWindow(kind))
            window->ResetView();
    if (COrvantileApp* app = COrvantileApp::Get())
        app->RememberTypedLogon();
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
    request.proposedName = BackupDefaultName(title);
    request.defaultExtension = "bak";
    request.confirmOverwrite = true;
    const std::optional<std::string> path = FileDialogs().AskSaveFileName(request);
    if (!path)
        return;
    if (SameFile(*path, engine.GetFullPath())) {
        WarningBox("A project file cannot be backed up onto itself. Choose another file.");
        return;
    }
    if (const uint32_t r = engine.BackupProjectFile(*path)) {
        WarningBox(FormatInt("Error %d occured while backing up the file.", r));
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

void CDocumentCommands::OnMergeRecords()
{
    if (IsEnabled(ID_MERGE_RECORDS))
        DocumentCommandDialogs().RunMergeRecords(m_doc);
}

// ---- mode switch

void CDocumentCommands::OnToggleSingleUser()
{
    if (!IsEnabled(ID_TOGGLE_SINGLE_USER))
        return;
    SwitchMode(MultiUser() ? 0 : 1);
}

bool CDocumentCommands::SwitchMode(uint16_t mode)
{
    CDBEngine* engine = m_doc.GetEngine();
    CSecurity* security = m_doc.GetSecurity();
    if (!engine || !security)
        return false;
    if (m_doc.RefusedWhileOthersLoggedIn("Cannot change to single user until all other users log out."))
        return false;
    const uint16_t oldMode = security->GetSecurityMode();
    const uint16_t oldLocking = engine->IsLockingEnabled();
    uint32_t status = engine->SetLockingEnabled(mode);
    if (!status) {
        security->SetSecurityMode(mode);
        try {
            m_doc.SaveSecurity();
        } catch (uint32_t s) {
            status = s ? s : dbUnknownError;
        }
    }
    if (status) {
        security->SetSecurityMode(oldMode);
        if (engine->SetLockingEnabled(oldLocking) != dbOK) {
            WarningBox(FormatInt("Error %d occured while changing the project's mode, and the project file's access "
                                 "type could not be set back. Close the project and open it again.",
                                 status));
            return false;
        }
        WarningBox(FormatInt("Error %d occured while changing the project's mode.", status));
        return false;
    }
    if (mode == 0)
        return true;

    // Someone must be able to log in, and nobody should be left without a
    // group (a groupless user is denied nothing).
    CUserTable* persons = m_doc.GetUserTable();
    CUserGroupTable* groups = m_doc.GetUserGroupTable();
    std::vector<CUser*> logins;
    for (uint32_t i = 1; i <= persons->GetCount(); ++i) {
        auto* person = dynamic_cast<CUser*>(persons->RecordAt(i));
        std::string login;
        if (person && !person->IsDeleted())
            person->GetLogin(login);
        if (!login.empty())
            logins.push_back(person);
    }
    std::vector<CUser*> toGroup;
    if (logins.empty()) {
        auto* admin = static_cast<CUser*>(persons->NewRecord());
        if (!admin)
            throw uint32_t(kStatusNilP);
        admin->SetFirstName("Project Admin");
        admin->SetLastName("");
        admin->SetLogin("admin");
        admin->SetPassword(SecretStore().Get(kSecretDefaultAdminPassword).value_or(""));
        admin->SetNotes("Administrator for this project. Responsible for managing security and backing up this "
                        "project file.");
        if (const DBStatus st = persons->AddRecord(admin)) {
            delete admin;
            WarningBox(FormatInt("Error %d occured while adding the project administrator.", st));
            return true;
        }
        toGroup.push_back(admin);
    } else {
        for (CUser* person : logins)
            if (person->GetUserGroupId() == 0 || !m_doc.FindRecord(kKindUserGroup, person->GetUserGroupId()))
                toGroup.push_back(person);
        if (!toGroup.empty() &&
            !UI().AskYesNo(FormatInt("%d users with a login name belong to no user group, and a user without a "
                                     "group is denied no command. Put them into the \"Administration\" group?",
                                     static_cast<long long>(toGroup.size()))))
            toGroup.clear();
    }
    if (toGroup.empty())
        return true;
    CUserGroup* group = nullptr;
    for (uint32_t i = 1; i <= groups->GetCount() && !group; ++i) {
        auto* g = dynamic_cast<CUserGroup*>(groups->RecordAt(i));
        std::string name;
        if (g && !g->IsDeleted())
            g->GetName(name);
        if (g && CompareNoCaseText(name, "Administration") == 0)
            group = g;
    }
    if (!group) {
        group = static_cast<CUserGroup*>(groups->NewRecord());
        group->SetName("Administration");
        group->SetDescription("Project file administration");
        if (const DBStatus st = groups->AddRecord(group)) {
            delete group;
            WarningBox(FormatInt("Error %d occured while adding the administration group.", st));
            return true;
        }
    }
    for (CUser* person : toGroup) {
        uint32_t st = group->AddMember(person->GetId());
        if (st <= 1000)
            st = 0;
        person->SetUserGroupId(group->GetId());
        if (!st)
            st = persons->UpdateRecord(person);
        if (st) {
            WarningBox(FormatInt("Error %d occured while adding a user to the administration group.", st));
            break;
        }
    }
    return true;
}

// ---- compaction

void CDocumentCommands::OnCompactProject()
{
    if (IsEnabled(ID_COMPACT_PROJECT))
        CompactProject();
}

uint32_t CDocumentCommands::CompactProject()
{
    CDBEngine* engine = m_doc.GetEngine();
    if (!engine || !engine->IsOpen())
        return dbNoFile;
    if (m_doc.RefusedWhileOthersLoggedIn(Text(kStringCompactRefused)))
        return dbBusy;
    UI().SetStatusText("Performing housekeeping...");
    for (uint32_t kind : {kKindDefect, kKindUser, kKindUserGroup, kKindTestConfig, kKindFilter, kKindReport,
                          kKindTask}) {
        CDBRecordList* table = m_doc.GetTable(kind);
        if (!table)
            continue;
        for (uint32_t i = table->GetCount(); i >= 1; --i) {
            CDBRecord* record = table->RecordAt(i);
            // The login's own person stays while it lasts (another user may
            // have deleted it).
            if (!record || !record->IsDeleted() || record == m_doc.GetCurrentUser())
                continue;
            if (const DBStatus st = table->DeleteRecord(record, false)) {
                m_doc.RedrawListWindows();
                WarningBox(FormatInt("Error %d occured while removing deleted records. The project file was not "
                                     "compacted.",
                                     st));
                UI().SetStatusText("The project file was not compacted.");
                return st;
            }
            m_doc.FreeRecord(table, kind, record, RecordFreeing::compaction);
        }
    }
    m_doc.RedrawListWindows();
    UI().SetStatusText("Compacting...");
    if (const uint32_t r = engine->CompactProjectFile()) {
        WarningBox(FormatInt("Error %d occured while compacting the file.", r));
        UI().SetStatusText("The project file was not compacted.");
        return r;
    }
    UI().MessageBox(Text(kStringCompacted), MsgIcon::information, MsgButtons::ok);
    UI().SetStatusText("Ready");
    return 0;
}

// ---- numbering

void CDocumentCommands::OnDefectNumbering()
{
    if (!IsEnabled(ID_DEFECT_NUMBERING))
        return;
    uint32_t counter = 0;
    if (const uint32_t s = m_doc.ReadCounter(kKindMisc, kMiscLastDefectNumber, counter)) {
        WarningBox(FormatInt("Error %d occured while reading the last defect number.", s));
        return;
    }
    const NumberingOptions& options = m_doc.GetNumberingOptions();
    int flags[3] = {options.bytes[0] ? 1 : 0, options.bytes[1] ? 1 : 0, options.bytes[2] ? 1 : 0};
    uint32_t next = counter + 1;
    if (!DocumentCommandDialogs().RunDefectNumbering(flags, next))
        return;
    ApplyNumbering(flags, next, counter);
}

void CDocumentCommands::ApplyNumbering(const int flags[3], uint32_t next, uint32_t counterRead)
{
    NumberingOptions& options = m_doc.Numbering();
    bool changed = false;
    for (int i = 0; i < 3; ++i)
        if ((options.bytes[i] != 0) != (flags[i] != 0)) {
            options.bytes[i] = flags[i] ? 1 : 0;
            changed = true;
        }
    if (changed)
        if (const uint32_t s = m_doc.SaveNumberingOptions())
            WarningBox(FormatInt("Error %d occured while saving the numbering options.", s));
    if (next == counterRead + 1 || next == 0)
        return;
    CDBEngine& engine = *m_doc.GetEngine();
    // Read, check and write under one hold of the file lock: another user
    // may number defects meanwhile.
    CFileLockScope lock(engine);
    if (lock.Status()) {
        WarningBox(FormatInt("Error %d occured while setting the next defect number.", lock.Status()));
        return;
    }
    uint32_t counter = 0;
    if (const uint32_t s = m_doc.ReadCounter(kKindMisc, kMiscLastDefectNumber, counter)) {
        WarningBox(FormatInt("Error %d occured while setting the next defect number.", s));
        return;
    }
    if (next > counterRead + 1) {
        if (counter >= next - 1)
            return;
    } else {
        std::vector<StoredDefectNumber> numbers;
        if (const DBStatus s = ReadStoredDefectNumbers(engine, *m_doc.GetDefectTable(), numbers)) {
            WarningBox(FormatInt("Error %d occured while setting the next defect number.", s));
            return;
        }
        uint32_t highest = 0;
        for (const StoredDefectNumber& n : numbers)
            highest = std::max(highest, n.number);
        if (next <= highest) {
            WarningBox("You must enter a defect number that is higher than the highest defect number.");
            return;
        }
    }
    if (const uint32_t s = m_doc.WriteCounter(kKindMisc, kMiscLastDefectNumber, next - 1))
        WarningBox(FormatInt("Error %d occured while setting the next defect number.", s));
}

// ---- project template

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
    if (!path)
        return;
    if (const uint32_t s = SaveProjectTemplate(*path); s && s != kOpenCancelled)
        WarningBox(FormatInt("Error %d occured while saving the project template.", s));
}

uint32_t CDocumentCommands::SaveProjectTemplate(const std::string& path)
{
    CDBEngine* engine = m_doc.GetEngine();
    if (!engine || !engine->IsOpen())
        return dbNoFile;
    if (FileSystem().Exists(path)) {
        WarningBox(FormatText("The file %s already exists. You must delete it from the operating system before "
                              "creating it within Orvantile. This feature prevents users from accidently deleting "
                              "existing databases.",
                              path));
        return kOpenCancelled;
    }
    // The template carries the users but none of their passwords.
    bool passwords = false;
    CUserTable* persons = m_doc.GetUserTable();
    for (uint32_t i = 1; i <= persons->GetCount() && !passwords; ++i)
        if (auto* person = dynamic_cast<CUser*>(persons->RecordAt(i)))
            passwords = !person->CheckPassword("");
    if (passwords &&
        !UI().AskOkCancel("The template keeps this project's users, but not their passwords: a template holds no "
                          "secret. Each user of a project made from it logs in without a password and sets a new "
                          "one. Save the template?",
                          MsgIcon::question))
        return kOpenCancelled;

    CFileLockScope lock(*engine);
    if (lock.Status())
        return lock.Status();
    const StatusBoxId box = UI().CreateStatusBox("Creating project file...");
    CDBEngine out;
    bool created = false;
    auto copy = [&]() -> uint32_t {
        if (const uint32_t s = out.Create(path, engine->IsLockingEnabled()))
            return s;
        created = true;
        if (const uint32_t s = engine->ReadTableDirectory())
            return s;
        const dbfmt::Directory directory = engine->GetDirectory();
        std::vector<uint32_t> kinds;
        for (uint16_t i = 0; i < directory.inUse && i < dbfmt::kDirEntryCount; ++i)
            if (directory.entries[i].kind != dbfmt::kMessagesKind)
                kinds.push_back(directory.entries[i].kind);
        for (uint32_t kind : kinds)
            if (const uint32_t s = out.AddTable(kind))
                return s;
        std::vector<uint8_t> image;
        for (uint32_t kind : kinds) {
            if (kind == kKindDefect || kind == kKindAttachment)
                continue;
            std::string name;
            if (!GetRecordKindName(kind, name))
                name = FourCCText(kind);
            UI().SetStatusBoxText(box, FormatText("Saving %s records...", name));
            uint32_t count = 0;
            if (const uint32_t s = engine->GetRecordCount(kind, count))
                return s;
            for (uint32_t position = 1; position <= count; ++position) {
                uint32_t id = 0;
                if (const uint32_t s = engine->ReadRecordAt(kind, position, image, id))
                    return s;
                if (kind == kKindMisc && id == kMiscMailImport) {
                    MailImportSettings mail;
                    if (ReadMailImportSettings(image, mail))
                        image = WriteMailImportSettings(mail);  // written without a password
                } else if (kind == kKindUser) {
                    std::unique_ptr<CDBRecord> record(
                        persons->CreateRecordFromData(image.data(), uint32_t(image.size())));
                    auto* person = dynamic_cast<CUser*>(record.get());
                    if (!person)
                        return dbFileError;
                    person->SetPassword("");
                    image.clear();
                    if (!person->SaveToBuffer(image))
                        return dbFileError;
                }
                const uint32_t s = out.WriteRecord(kind, image.data(), uint32_t(image.size()), id, dbWriteKeepLarger);
                if (s && s != dbRecordExists)
                    return s;
            }
        }
        const uint8_t zero[4] = {};
        for (uint32_t item : {kMiscAttachmentFile, kMiscImportSequence, kMiscLastDefectNumber})
            if (const uint32_t s = out.WriteRecord(kKindMisc, zero, 4, item, dbWriteReplace))
                return s;
        return 0;
    };
    uint32_t status = 0;
    try {
        status = copy();
    } catch (uint32_t s) {
        status = s ? s : dbUnknownError;
    } catch (const std::exception&) {
        status = dbFileError;
    }
    out.Close();
    UI().DestroyStatusBox(box);
    if (status && created)
        FileSystem().Remove(path);
    return status;
}

// ---- attachment settings

CAttachmentSettingsLogic::CAttachmentSettingsLogic(CDBDoc& doc, int choice, std::string folder)
    : m_choice(choice), m_folder(std::move(folder)), m_doc(doc), m_opening(choice)
{
}

uint32_t CAttachmentSettingsLogic::NoteFor(int choice) const
{
    if (choice == 0 && m_opening == 1)
        return kNoteToProject;
    if (choice == 1 && m_opening == 0)
        return kNoteToFolder;
    return kNoteNoMove;
}

bool CAttachmentSettingsLogic::CheckFolder(int choice, const std::string& folder)
{
    if (choice != 1)
        return true;
    if (folder.empty()) {
        UI().MessageBox("You must specify a directory to hold attachments for this project file.", MsgIcon::none,
                        MsgButtons::ok);
        return false;
    }
    if (folder.size() > kMaxFolderName || folder == "." || folder == ".." ||
        folder.find_first_of("/\\") != std::string::npos || folder.find('\0') != std::string::npos) {
        UI().MessageBox(FormatInt("The directory must be one folder name of at most %d characters, without \"/\" "
                                  "or \"\\\", beside the project file.",
                                  static_cast<long long>(kMaxFolderName)),
                        MsgIcon::none, MsgButtons::ok);
        return false;
    }
    const std::string projectPath = m_doc.GetEngine() ? m_doc.GetEngine()->GetFullPath() : m_doc.GetProjectPath();
    const std::string full = PathJoin(PathDirectory(projectPath), folder);
    // Folder files move with a new name, also one that differs in case
    // alone: the old folder is renamed to it.
    const std::string old = PathJoin(PathDirectory(projectPath), m_doc.GetAttachmentFolderName());
    const bool renaming = m_opening == 1 && !m_doc.GetAttachmentFolderName().empty() &&
                          folder != m_doc.GetAttachmentFolderName() && IsFolder(old);
    if (renaming) {
        // Where case does not count, the new name is the old folder itself.
        if (FileSystem().Exists(full) && !SameFile(full, old)) {
            UI().MessageBox(FormatText("%s already exists. Choose a name that is not in use to rename the "
                                       "attachments directory.",
                                       full),
                            MsgIcon::none, MsgButtons::ok);
            return false;
        }
        return true;
    }
    if (IsFolder(full))
        return true;
    if (!UI().AskOkCancel(FormatText("Attachments directory %s does not exist. Do you want to create it?", full),
                          MsgIcon::question))
        return false;
    std::error_code error;
    if (!std::filesystem::create_directory(full, error) || error) {
        UI().MessageBox("Cannot create directory. Verify the directory name is unique.", MsgIcon::none,
                        MsgButtons::ok);
        return false;
    }
    return true;
}

void CDocumentCommands::OnAttachmentSettings()
{
    if (!IsEnabled(ID_ATTACHMENT_SETTINGS))
        return;
    if (m_doc.RefusedWhileOthersLoggedIn("Cannot change attachment settings until all other users log out."))
        return;
    const int opening = m_doc.GetAttachmentsInProjectFile() ? 0 : 1;
    CAttachmentSettingsLogic logic(m_doc, opening, m_doc.GetAttachmentFolderName());
    if (!DocumentCommandDialogs().RunAttachmentSettings(logic))
        return;
    ApplyAttachmentSettings(opening, logic.m_choice, logic.m_folder);
}

void CDocumentCommands::ApplyAttachmentSettings(int openingChoice, int choice, const std::string& typedFolder)
{
    const std::string oldFolder = m_doc.GetAttachmentFolderName();
    // Only the folder choice takes the box: the folder files stay where
    // the project says they are.
    const std::string folder = choice == 1 ? typedFolder : oldFolder;
    if (choice == openingChoice && folder == oldFolder)
        return;
    const std::string projectFolder = PathDirectory(m_doc.GetEngine()->GetFullPath());
    const std::string oldPath = PathJoin(projectFolder, oldFolder);
    const std::string newPath = PathJoin(projectFolder, folder);
    const bool wasInFile = m_doc.GetAttachmentsInProjectFile();
    // Stores the folder name and the place; false (said, and the document
    // as before) when the project information could not be written.
    auto store = [&](const std::string& name, bool inFile) {
        const std::string nameBefore = m_doc.GetAttachmentFolderName();
        const bool inFileBefore = m_doc.GetAttachmentsInProjectFile();
        m_doc.SetAttachmentFolderName(name);
        m_doc.SetAttachmentsInProjectFile(inFile);
        try {
            m_doc.SaveProjectInfo();
            return true;
        } catch (uint32_t status) {
            m_doc.SetAttachmentFolderName(nameBefore);
            m_doc.SetAttachmentsInProjectFile(inFileBefore);
            WarningBox(FormatInt("Error %d occured while saving the attachment settings. The attachment settings "
                                 "were not changed.",
                                 status));
            return false;
        }
    };

    if (choice == 1 && openingChoice == 1) {
        // A new name for the folder: the folder files go with it.
        const bool renaming =
            !oldFolder.empty() && folder != oldFolder && IsFolder(oldPath) && !SameFile(oldPath, newPath);
        if (renaming && !RenameAttachmentFolder(oldPath, newPath))
            return;
        if (!store(folder, false) && renaming) {
            try {
                FileSystem().RenameNoReplace(newPath, oldPath);
            } catch (const std::exception&) {
                WarningBox("The attachments directory could not be given its old name back. Rename " + newPath +
                           " to " + oldPath + " before attachments are opened.");
            }
        }
        return;
    }

    // Moving: every attachment from the old place to the new. The name of
    // a new folder is stored first, so that whatever reaches it is found.
    const std::string movePath = (choice == 1 ? newPath : oldPath) + "/";
    if (choice == 1 && folder != oldFolder && !store(folder, wasInFile))
        return;
    const uint32_t failures = openingChoice == 0 ? MoveAttachmentsToFolder(m_doc, movePath)
                                                 : MoveAttachmentsToProject(m_doc, movePath);
    if (failures == kMoveNotStarted) {
        // Nothing moved (said): the old name is as good as it was.
        if (folder != oldFolder)
            (void)store(oldFolder, wasInFile);  // said when it fails; nothing refers to the new name
        return;
    }
    if (failures) {
        // Each attachment knows its own place: the ones that moved are
        // found, and running the command again moves the rest.
        WarningBox("Not every attachment could be moved, so new attachments are still stored as before. Choose "
                   "Attachment Settings again to move the rest.");
        return;
    }
    (void)store(folder, choice == 0);  // said when it fails; every attachment is found either way
}

bool CDocumentCommands::RenameAttachmentFolder(const std::string& from, const std::string& to)
{
    try {
        FileSystem().RenameNoReplace(from, to);
        return true;
    } catch (const std::exception&) {
        // A folder flush that failed after the rename: the rename stands.
        if (!IsFolder(from) && IsFolder(to))
            return true;
    }
    WarningBox(FormatText("The attachments directory could not be renamed to %s. The attachment settings were not "
                          "changed.",
                          to));
    return false;
}

// ---- Go To and Find

FindRequest& CDocumentCommands::LastFind()
{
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
    int number = LastGoToNumber();
    if (!DocumentCommandDialogs().RunGoToDefect(number))
        return;
    LastGoToNumber() = number;
    CDefect* defect = number > 0 ? FindDefectByNumber(m_doc, uint32_t(number)) : nullptr;
    if (!defect) {
        WarningBox(FormatInt("Defect number %d does not exist.", number));
        return;
    }
    OpenRecordEditor(EditorKind::Defect, m_doc, Allowed(kPermEditDefects) ? kEditorModeEdit : kEditorModeView,
                     defect);
}

void CDocumentCommands::OnFindDefects()
{
    if (!IsEnabled(ID_FIND_DEFECTS))
        return;
    FindRequest request = LastFind();
    if (!DocumentCommandDialogs().RunFindDefects(request))
        return;
    if (request.text.size() > 255)
        request.text = CutText(request.text, 255);
    LastFind() = request;
    IListWindow* list = m_doc.GetListWindow(kListDefects);
    std::vector<CDefect*> searched;
    std::vector<CDBRecord*> shown;
    if (list && list->GetShownRecords(shown)) {
        for (CDBRecord* record : shown)
            searched.push_back(dynamic_cast<CDefect*>(record));
    } else {
        searched = AllDefects(m_doc);
    }
    std::vector<CDefect*> found = FindDefects(m_doc, searched, request.text, request.field);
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
    auto* records = new CItemArray(sizeof(void*), 0);
    for (CDefect* defect : found) {
        void* item = defect;
        records->InsertItemsAt(1, kLastPosition, &item, 0);
    }
    m_doc.GetDefectTable()->OpenDefectFrame(mode, records, 1, true);
}

// ---- list windows

void CDocumentCommands::OnViewList(uint32_t id)
{
    const ViewCommand* v = FindViewCommand(id);
    if (!v || !IsEnabled(id))
        return;
    IListWindow* open = m_doc.GetListWindow(v->listKind);
    if (!Allowed(v->permission)) {
        if (open)
            open->Hide();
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
    for (const std::string& path : paths)
        if (path.size() > kMaxPath) {
            WarningBox(FormatText("The path %s is too long to import. Move the file to a folder with a shorter "
                                  "path and try again.",
                                  path));
            return;
        }
    const StatusBoxId box = UI().CreateStatusBox("Loading Pellmar files...");
    for (const std::string& path : paths)
        DocumentCommandService().ImportPellmarFile(m_doc, path);
    UI().DestroyStatusBox(box);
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
    if (id == ID_EXPORT && ExchangeService().CanExport())
        ExchangeService().Export(m_doc, nullptr, kKindDefect);
    else if (id == ID_IMPORT && ExchangeService().CanImport())
        ExchangeService().Import(m_doc);
    else
        DocumentCommandService().Run(id, m_doc);
}
