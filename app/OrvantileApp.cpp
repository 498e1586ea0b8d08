/*
 * Runs the application's life around at most one open project: start-up choice, opening, creating
 * and closing, the timer and tray icon, and the application-level menu commands. Opening goes
 * through Open, which closes the current project first, puts a new CDBDoc in m_doc, and either
 * records the path and logon or drops the document again. Callers judge success by m_doc, not by
 * the returned bool. Preferences, the recent list and the typed password are shared state that a
 * successful open updates together. Calls to the user interface go through m_windows, which is
 * never null, and most commands must cope with m_doc being empty.
 */
#include "app/OrvantileApp.h"
#include "app/OptionsSheet.h"

#include "app/DBDoc.h"
#include "app/DocumentServices.h"
#include "app/MailServices.h"
#include "app/ProjectInfo.h"
#include "app/Security.h"
#include "app/RecordEditorModel.h"
#include "foundation/Dates.h"
#include "foundation/Utf8.h"
#include "foundation/WarningBox.h"
#include "model/FieldValue.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/FailureCause.h"
#include "platform/FileDialogs.h"
#include "platform/FileSystem.h"
#include "platform/SettingsStore.h"
#include "platform/Sound.h"
#include "platform/StringTable.h"
#include "platform/LongWork.h"
#include "platform/UserInterface.h"
#include "resources/CommandIds.h"
#include "store/DBEngine.h"
#include "app/ProjectRecovery.h"

#include <cstdio>

namespace {

constexpr uint32_t kStringLoadingProject = 22600;
constexpr uint32_t kStringLoadingAndLoggingIn = 22606;
constexpr uint32_t kStringLastFileMissing = 22900;
constexpr uint32_t kTrayIcon1 = 243;
constexpr uint32_t kTrayIcon2 = 244;
constexpr uint32_t kBlinkTicks = 30;
constexpr const char* kTrayTip = "New Bug Assignment";

// The first instance constructed claims this pointer, and only that instance clears it again in
// its destructor.
COrvantileApp* g_app = nullptr;
// Receives the window calls until SetWindows supplies a real implementation, and again after
// SetWindows(nullptr), so the methods here use m_windows without a null test.
IAppWindows g_noWindows;
// Holds a password between NoteTypedLogonPassword and the moment Open or RememberTypedLogon has
// used it. Both overwrite and empty it afterwards.
std::string g_typedLogonPassword;

// Setting names count from 1 while the list counts from 0: index 0 is stored as RecentFile1.
std::string RecentName(size_t i)
{
    return "RecentFile" + std::to_string(i + 1);
}

// The part after the last slash: "/work/demo.ovr" has its last slash at 5 and gives "demo.ovr". A
// path without a slash comes back whole.
std::string FileTitle(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The one product a new project gets bears the file's name until the
// project is named otherwise.
void NameProductAfterProject(CDBDoc& doc, const std::string& fileName)
{
    // Works only while exactly one product exists and the project's name is neither empty nor
    // still the file's name. With file "demo.ovr" and a project renamed "Demo", a product called
    // "demo.ovr" becomes "Demo"; a product with another name is left alone.
    CFieldValueTable* products = doc.GetListFieldTable(kKindProduct);
    CProjectInfo* info = doc.GetProjectInfo();
    auto* product = products && products->GetCount() == 1 ? dynamic_cast<CFieldValue*>(products->RecordAt(1)) : nullptr;
    if (!product || !info || info->GetName().empty() || info->GetName() == fileName)
        return;
    // The old name is kept for two uses: to see that nobody has named the product meanwhile, and
    // to put it back if the store refuses the update, so that memory and file agree.
    std::string old;
    product->GetName(old);
    if (old != fileName)
        return;
    // A project name may be longer than a product name can be, so it is cut to kMaxName by the
    // UTF-8 helper.
    product->SetName(Utf8Cut(info->GetName(), CFieldValue::kMaxName));
    if (const DBStatus status = products->UpdateRecord(product); status != dbOK) {
        product->SetName(old);
        WarningBox("The product could not be renamed after the project (error #" + std::to_string(status) +
                   "); Activities > Configure > Product Names renames it.");
    }
}

bool HasPerson(CDBDoc& doc)
{
    // Records count from 1. Deleted ones still occupy positions in the table, so a count above
    // zero does not prove that a person exists; a null table counts as nobody.
    CUserTable* persons = doc.GetUserTable();
    for (uint32_t i = 1; persons && i <= persons->GetCount(); ++i)
        if (CDBRecord* person = persons->RecordAt(i); person && !person->IsDeleted())
            return true;
    return false;
}

const FileDialogFilter kProjectFilter{"Project Files (*.ovr)", "*.ovr"};
const FileDialogFilter kAllFilter{"All Files (*.*)", "*"};

}  // namespace

void NoteTypedLogonPassword(const std::string& password)
{
    g_typedLogonPassword = password;
}

// ---- recent files

void CRecentFileList::Load()
{
    // Missing, empty or non-text settings are skipped and the rest move up: with only RecentFile1
    // and RecentFile3 stored, the list has two entries, at indexes 0 and 1.
    m_entries.clear();
    for (size_t i = 0; i < kSize; ++i) {
        const std::optional<SettingValue> v = SettingsStore().Get(RecentName(i));
        if (v && v->type == SettingType::text && !v->bytes.empty())
            m_entries.push_back(v->bytes);
    }
}

void CRecentFileList::Save() const
{
    // Every one of the kSize names is written, those beyond the list's end without a value, so
    // that a shortened list does not leave its former tail to be loaded next time.
    std::vector<SettingChange> changes;
    for (size_t i = 0; i < kSize; ++i) {
        if (i < m_entries.size())
            changes.push_back({RecentName(i), SettingValue::Text(m_entries[i])});
        else
            changes.push_back({RecentName(i), std::nullopt});
    }
    SettingsStore().Apply(changes);
}

void CRecentFileList::Add(const std::string& path)
{
    if (path.empty())
        return;
    // Erasing before inserting keeps each path in the list once, newest first: adding B to A, B, C
    // gives B, A, C. The cut to kSize then drops the oldest.
    std::erase(m_entries, path);
    m_entries.insert(m_entries.begin(), path);
    if (m_entries.size() > kSize)
        m_entries.resize(kSize);
}

void CRecentFileList::Remove(size_t index)
{
    if (index < m_entries.size())
        m_entries.erase(m_entries.begin() + std::ptrdiff_t(index));
}

// ---- construction

COrvantileApp::COrvantileApp() : m_windows(&g_noWindows)
{
    if (!g_app)
        g_app = this;
    // The preferences must be loaded before the last project's path can be asked for below.
    m_prefs.Load();
    SetShellService(this);
    SetChildFrameService(this);
    // File dialogs start beside the last project until another opens.
    std::string last;
    if (m_prefs.GetLastOpenFile(last) != 1)
        SetFileDialogProjectPath(last);
}

COrvantileApp::~COrvantileApp()
{
    // The project is closed while this object still serves as shell and frame service. Exceptions
    // from the close are swallowed, because one leaving a destructor would end the program.
    if (m_doc) {
        try {
            m_doc->CloseProject();
        } catch (uint32_t) {
        }
        m_doc.reset();
    }
    SetShellService(nullptr);
    // Another object may have taken over the frame service since construction; its registration
    // must stay.
    if (&ChildFrameService() == this)
        SetChildFrameService(nullptr);
    if (g_app == this)
        g_app = nullptr;
}

COrvantileApp* COrvantileApp::Get()
{
    return g_app;
}

void COrvantileApp::SetWindows(IAppWindows* windows)
{
    m_windows = windows ? windows : &g_noWindows;
}

const CCommandMap<COrvantileApp>& COrvantileApp::CommandMap()
{
    // Built on the first call and shared by all later ones. The recent-file commands use one
    // handler for the whole id range, which tells the entries apart by the id's distance from
    // ID_FILE_MRU_FILE1.
    static const CCommandMap<COrvantileApp> map = CCommandMap<COrvantileApp>()
        .On(ID_FILE_NEW, &COrvantileApp::OnFileNew, &COrvantileApp::OnUpdateAlways)
        .On(ID_FILE_OPEN, &COrvantileApp::OnFileOpen, &COrvantileApp::OnUpdateAlways)
        .On(ID_FILE_CLOSE, &COrvantileApp::OnCloseProject, &COrvantileApp::OnUpdateCloseProject)
        .On(ID_VIEW_TEST_CONFIGS, &COrvantileApp::OnViewTestConfigs, &COrvantileApp::OnUpdateCloseProject)
        .On(ID_RECOVER_PROJECT, &COrvantileApp::OnRecoverProject, &COrvantileApp::OnUpdateAlways)
        .On(ID_OPTIONS, &COrvantileApp::OnOptions, &COrvantileApp::OnUpdateAlways)
        .On(ID_PAUSE_MAPI_MAIL, &COrvantileApp::OnPauseMapiMail, &COrvantileApp::OnUpdatePauseMapiMail)
        .On(ID_PAUSE_SMTP_MAIL, &COrvantileApp::OnPauseSmtpMail, &COrvantileApp::OnUpdatePauseSmtpMail)
        .On(ID_SEND_MAIL_IN_BACKGROUND, &COrvantileApp::OnSendMailInBackground,
            &COrvantileApp::OnUpdateSendMailInBackground)
        .OnUpdate(ID_REPLY_TO_SUBMITTER, &COrvantileApp::OnUpdateReplyToSubmitter)
        .On(ID_APP_ABOUT, &COrvantileApp::OnAppAbout, &COrvantileApp::OnUpdateAlways)
        .On(ID_FILE_PRINT_SETUP, &COrvantileApp::OnFilePrintSetup, &COrvantileApp::OnUpdateAlways)
        .OnRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE4, &COrvantileApp::OnOpenRecentFile,
                 &COrvantileApp::OnUpdateRecentFile);
    return map;
}

void COrvantileApp::InitShared()
{
    m_fonts[0] = CreateFontByName("ARIAL", 8, 0, true);
    m_fonts[1] = CreateFontByIndex(1, 8, 0, true);
    m_fonts[2] = CreateFontByIndex(1, 9, 0, true);
    m_fonts[3] = CreateFontByIndex(1, 9, kFontBold, true);
    m_fonts[4] = CreateFontByIndex(1, 12, kFontBold, true);
    m_fonts[5] = CreateFontByIndex(2, 8, 0, true);
    m_fonts[6] = CreateFontByIndex(2, 10, 0, true);
    // Needed before anything saves the list: ExitInstance writes it back in full, so without this
    // load the stored entries would be replaced by an empty list.
    m_recent.Load();
}

// ---- start-up and exit

bool COrvantileApp::OpenCommandLineFile(const std::string& path)
{
    return OpenDocumentFile(path) != nullptr;
}

std::optional<MainWindowPos> COrvantileApp::LoadMainWindowPos() const
{
    const std::optional<SettingValue> v = SettingsStore().Get(kMainWindowPosName);
    if (!v || v->type != SettingType::text)
        return std::nullopt;
    // The stored bytes may carry a terminating NUL, or text after one, which a std::string would
    // keep; only what stands before the first NUL is parsed.
    std::string text = v->bytes;
    if (const size_t nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    return ParseMainWindowPos(text);
}

void COrvantileApp::ChooseStartupProject()
{
    std::string path;
    StartupInput in;
    in.openLastFile = m_prefs.m_openLastFile == 1;
    in.lastFileState = m_prefs.GetLastOpenFile(path);
    in.autoLogin = m_prefs.m_autoLogin != 0;
    in.firstRun = IsFirstRun(SettingsStore());
    // The leading colons pick the free function that decides from the input alone; inside this
    // class the plain name would find this method instead.
    switch (::ChooseStartupProject(in)) {
    case StartupAction::openLast:
        OpenProject(path);
        break;
    case StartupAction::openLastWithLogon: {
        std::string user, password;
        m_prefs.GetLastLogon(&user, &password);
        OpenProjectWithLogon(path, user, password);
        break;
    }
    case StartupAction::warnMissingThenOpen:
        WarningBoxId(kStringLastFileMissing, 1);
        // The missing path is forgotten and saved before the dialog opens, so that cancelling the
        // dialog does not bring the same warning at the next start.
        m_prefs.SetLastOpenFile(nullptr);
        m_prefs.Save();
        OnFileOpen();
        break;
    case StartupAction::fileOpen:
        OnFileOpen();
        break;
    case StartupAction::fileNew:
        OnFileNew();
        break;
    }
}

bool COrvantileApp::SaveAllModified()
{
    MainWindowPos pos;
    // The position is stored before the project is asked to close, so it is kept even when the
    // close is refused and this returns false.
    if (m_windows->GetMainWindowPos(pos))
        SettingsStore().SetText(kMainWindowPosName, FormatMainWindowPos(pos));
    return CloseProject();
}

int COrvantileApp::ExitInstance()
{
    // Unlike CloseProject, this ignores a refusal: the document is released whatever its close
    // returns or throws. After a successful SaveAllModified there is none left.
    if (m_doc) {
        try {
            m_doc->CloseProject();
        } catch (uint32_t) {
        }
        m_doc.reset();
    }
    m_recent.Save();
    return 0;
}

// ---- opening and closing

bool COrvantileApp::OpenProject(const std::string& path)
{
    return Open(path, nullptr, nullptr);
}

bool COrvantileApp::OpenProjectWithLogon(const std::string& path, const std::string& userName,
                                         const std::string& password)
{
    return Open(path, userName.c_str(), password.c_str());
}

bool COrvantileApp::Open(const std::string& path, const char* userName, const char* password)
{
    // A refused close leaves the current project open and opens nothing. OpenDocumentFile then
    // returns that project, so a caller that tests for null does not take this for a failed file.
    if (!CloseProject())
        return true;
    // Drops a password noted earlier, so that it cannot be remembered as the logon of the project
    // opened now.
    g_typedLogonPassword.clear();
    UI().SetStatusText(TableText(userName ? kStringLoadingAndLoggingIn : kStringLoadingProject));
    // m_doc is set before the opening begins, so whatever runs meanwhile and asks this object
    // already meets the document. UpdateFrameTitle therefore also tests that its engine is open.
    m_doc = std::make_unique<CDBDoc>();
    bool opened = false;
    try {
        opened = m_doc->OpenProject(path, userName, password);
    } catch (uint32_t) {
        opened = false;
    }
    if (opened) {
        if (!m_prefs.SetLastOpenFile(path.c_str()))
            WarningBox("The path of this project file is too long to be remembered: it will not be reopened at the "
                       "next start.");
        m_prefs.Save();
        SetFileDialogProjectPath(path);
        // A password passed in wins over the typed one, even when it is empty; the typed one
        // counts only when the pointer is null. It must run while m_doc is set, since the login
        // name comes from the document's current user.
        RememberLastLogon(password ? std::string(password) : g_typedLogonPassword);
        UpdateFrameTitle();
        m_recent.Add(path);
        m_recent.Save();
        m_windows->RecentFilesChanged();
    } else {
        // Both answers live in the document and have to be taken before it is closed and released
        // below.
        m_lastOpenBusy = m_doc->OpenRefusedAsBusy();
        const std::string recovered = m_doc->TakeRecoveredProject();
        try {
            m_doc->CloseProject();
        } catch (uint32_t) {
        }
        m_doc.reset();
        UI().SetStatusText("");
        UpdateFrameTitle();
        // When the failed open left a recovered project, that one is opened instead, without a
        // logon. The nested call finds m_doc empty, and clears the typed password itself.
        if (!recovered.empty())
            return Open(recovered, nullptr, nullptr);
    }
    // Clearing a string only resets its length, so the characters are overwritten with zeros
    // first.
    g_typedLogonPassword.assign(g_typedLogonPassword.size(), '\0');
    g_typedLogonPassword.clear();
    return true;
}

void COrvantileApp::RememberTypedLogon()
{
    // For a logon that takes place outside Open. In a single-user project nothing is remembered,
    // but the typed password is wiped all the same.
    if (m_doc && m_doc->IsMultiUser())
        RememberLastLogon(g_typedLogonPassword);
    g_typedLogonPassword.assign(g_typedLogonPassword.size(), '\0');
    g_typedLogonPassword.clear();
}

void COrvantileApp::RememberLastLogon(const std::string& password)
{
    // With automatic login switched off neither login nor password reaches the preferences.
    if (!m_doc || m_prefs.m_autoLogin == 0 || !m_doc->GetSecurity())
        return;
    CUser* user = m_doc->GetSecurity()->GetCurrentUser();
    if (!user)
        return;
    std::string login;
    user->GetLogin(login);
    m_prefs.SetLastLogon(login.c_str(), password.c_str());
    m_prefs.Save();
}

CDBDoc* COrvantileApp::OpenDocumentFile(const std::string& path)
{
    OpenProject(path);
    return m_doc.get();
}

bool COrvantileApp::CloseProject()
{
    if (m_doc) {
        RemoveTrayIcon();
        bool closed = true;
        try {
            // Only a returned false keeps the project open. If the close throws, closed is still
            // true and the document is released, so a failing project cannot block opening
            // another.
            closed = m_doc->CloseProject();
        } catch (uint32_t) {
        }
        if (!closed)
            return false;
        m_doc.reset();
        // The closed project's last text ("0 defects are assigned to you.") goes.
        UI().SetStatusText("Ready");
    }
    // Runs without a project too, which resets the title to an empty name.
    UpdateFrameTitle();
    return true;
}

void COrvantileApp::UpdateFrameTitle()
{
    std::string name;
    if (m_doc && m_doc->GetEngine() && m_doc->GetEngine()->IsOpen()) {
        const std::string& full = m_doc->GetEngine()->GetFullPath();
        name = m_prefs.m_fullPathInTitleBar == 0 ? FileTitle(full) : full;
    }
    m_windows->UpdateFrameTitle(name);
}

ICommandTarget* COrvantileApp::CommandDocument()
{
    // The document's commands come with its command table.
    return m_doc ? static_cast<ICommandTarget*>(m_doc.get()) : nullptr;
}

void COrvantileApp::CatchUpForCommand()
{
    // The refresh's look, cheap while the file has not changed. The limits
    // it hears are followed later, so the command finds its window, unless
    // another user deleted that window's record (the router checks).
    if (m_doc)
        m_doc->CatchUpNow();
}

void COrvantileApp::TellCommandRefused(const std::vector<uint32_t>& asked)
{
    if (m_doc)
        (void)m_doc->TellCommandRefused(asked);  // a rule that lost no permission says nothing more
}

// ---- frame registry

void COrvantileApp::AddChildFrame(IRegisteredFrame* frame)
{
    m_frames.Add(frame);
}

void COrvantileApp::RemoveChildFrame(IRegisteredFrame* frame)
{
    m_frames.Remove(frame);
}

void COrvantileApp::CloseChildFrames()
{
    m_frames.CloseAll();
}

void COrvantileApp::RedrawChildFrames()
{
    m_frames.RedrawAll();
}

void COrvantileApp::NotifyChildFrames(uint32_t code, CDBRecord* record)
{
    m_frames.NotifyAll(int(code), record);
}

// ---- timer and tray

uint32_t COrvantileApp::Ticks()
{
    return GetTicks();
}

void COrvantileApp::OnTimerTick()
{
    // A box that the work opened runs its own event loop: no second tick.
    // Nor one inside long work, which holds the engine while it pumps.
    if (!m_doc || m_inTick || LongWorkRunning())
        return;
    m_inTick = true;
    if (m_doc->m_timerWorkAllowed)
        m_doc->OnTimerCheck();
    // Asked again because the check may have shown a box with its own event loop, during which the
    // project can be closed.
    if (m_doc) {
        m_doc->FollowAssignedCount();
        m_doc->FollowPersonCounts();
        m_windows->TickEditors();
        // The signed difference keeps working when the tick counter wraps. Set at 0xFFFFFFF2, the
        // next blink is due at 0x10; at 0xFFFFFFF5 the difference is -27, so it waits, where a
        // plain comparison would blink at once.
        if (m_trayIconShown && int32_t(Ticks() - m_nextBlink) > 0) {
            m_trayIconId = m_trayIconId == kTrayIcon2 ? kTrayIcon1 : kTrayIcon2;
            // If the icon can no longer be changed it counts as not shown, which ends the blinking
            // and lets the next new assignment add it afresh.
            m_trayIconShown = m_windows->ModifyTrayIcon(m_trayIconId);
            m_nextBlink = Ticks() + kBlinkTicks;
        }
    }
    TellUntoldFailureCause();  // inside the tick: no second one under its box
    m_inTick = false;
}

void COrvantileApp::NotifyNewAssignment()
{
    // While the icon is up, further assignments are silent: sound and box come once, until
    // RemoveTrayIcon has taken it away.
    if (m_trayIconShown)
        return;
    // The icon's state is settled before the message box below, which may run timer ticks while it
    // waits.
    m_trayIconShown = m_windows->AddTrayIcon(kTrayIcon1, kTrayTip);
    m_trayIconId = kTrayIcon1;
    m_nextBlink = Ticks() + kBlinkTicks;
    if (!m_doc || !m_doc->GetSecurity())
        return;
    CUser* user = m_doc->GetSecurity()->GetCurrentUser();
    if (!user)
        return;
    if (user->GetAssignSound())
        PlaySoundResource(kNewAssignmentSound);
    if (user->GetAssignDialog() &&
        UI().MessageBox("One or more defects have been assigned to you. Do you want to activate Orvantile?",
                        MsgIcon::exclamation, MsgButtons::yesNo) == IDYES)
        m_windows->BringToFront();
}

void COrvantileApp::RemoveTrayIcon()
{
    if (m_trayIconShown)
        m_trayIconShown = !m_windows->RemoveTrayIcon();
}

bool COrvantileApp::IsAppInBackground()
{
    return m_windows->IsAppInBackground();
}

bool COrvantileApp::QuerySaveEditors()
{
    return m_windows->QuerySaveEditors();
}

bool COrvantileApp::GetListWindowStack(std::vector<IListWindow*>& bottomToTop)
{
    return m_windows->GetListWindowStack(bottomToTop);
}

// ---- commands

void COrvantileApp::OnUpdateAlways(CCmdUI& cmdUI)
{
    cmdUI.Enable(true);
}

void COrvantileApp::OnUpdateCloseProject(CCmdUI& cmdUI)
{
    cmdUI.Enable(m_doc != nullptr);
}

void COrvantileApp::OnViewTestConfigs()
{
    if (m_doc)
        m_doc->ShowListWindow(kListTestConfigs);
}

void COrvantileApp::OnCloseProject()
{
    if (m_doc)
        CloseProject();
}

void COrvantileApp::OnFileOpen()
{
    // The current project is closed before the dialog appears, so cancelling the dialog leaves no
    // project open.
    if (!CloseProject())
        return;
    FileDialogRequest request;
    request.title = "Open";
    request.filters = {kProjectFilter, kAllFilter};
    if (const std::optional<std::string> path = FileDialogs().AskOpenFileName(request))
        OpenProject(*path);
}

void COrvantileApp::OnFileNew()
{
    if (!CloseProject())
        return;
    std::string path;
    int mode = 0;
    if (!m_windows->AskNewProjectFile(path, mode) || path.empty())
        return;
    if (FileSystem().Exists(path)) {
        WarningBox("The file " + path +
                   " already exists. You must delete it from the operating system before creating it within "
                   "Orvantile. This feature prevents users from accidently deleting existing databases.");
        return;
    }
    // The new document stays local until the file has been created, unlike in Open; on failure
    // m_doc remains empty and only the local one has to be closed.
    auto doc = std::make_unique<CDBDoc>();
    bool created = false;
    try {
        created = doc->NewProject(path, mode == 1 ? 1 : 0);
    } catch (uint32_t) {
        created = false;
    }
    if (!created) {
        try {
            doc->CloseProject();
        } catch (uint32_t) {
        }
        UpdateFrameTitle();
        return;
    }
    m_doc = std::move(doc);
    UpdateFrameTitle();
    // From here the project exists and is open. A failure while naming it or adding a person is
    // reported, but the project stays open and is still remembered below.
    try {
        if (CProjectInfo* info = m_doc->GetProjectInfo()) {
            info->SetName(FileTitle(path));
            m_doc->SaveProjectInfo();
        }
        const bool multiUser = m_doc->GetSecurity() && m_doc->GetSecurity()->IsMultiUser();
        if (multiUser)
            m_windows->ShowNewProjectInstructions();
        if (CProjectInfo* info = m_doc->GetProjectInfo()) {
            // Taken before the user edits the project's details, because NameProductAfterProject
            // needs the name as it was to see whether it changed.
            const std::string fileName = info->GetName();
            info->EditInfo();
            NameProductAfterProject(*m_doc, fileName);
        }
        // A single-user project starts without persons, whom the workflow needs.
        if (!multiUser && !HasPerson(*m_doc) && m_windows->OfferFirstPerson())
            EditorService().OpenEditor(EditorKind::User, *m_doc, kEditorModeAddClose, nullptr, 0);
    } catch (uint32_t status) {
        WarningBox(OpenFailureText(status, path));
    }
    m_prefs.SetLastOpenFile(path.c_str());
    m_prefs.Save();
    SetFileDialogProjectPath(path);
    m_recent.Add(path);
    m_recent.Save();
    m_windows->RecentFilesChanged();
}

void COrvantileApp::OnRecoverProject()
{
    FileDialogRequest request;
    request.title = "Recover Project File";
    request.filters = {kAllFilter};
    const std::optional<std::string> path = FileDialogs().AskOpenFileName(request);
    if (!path)
        return;
    UI().SetStatusText("Recovering the project file...");
    // The open project is not closed here; that is left to OpenProject once there is a recovered
    // file, so cancelling or an empty result leaves it open.
    const std::string recovered = RecoverProject(*path);
    UI().SetStatusText("");
    if (!recovered.empty())
        OpenProject(recovered);
}

void COrvantileApp::OnOptions()
{
    // The sheet edits this copy, so cancelling leaves preferences and project as they were.
    COptionValues values;
    FillOptions(values, m_prefs, m_doc.get());
    if (!m_windows->RunOptions(values, m_doc.get()))
        return;
    StoreOptions(values, m_prefs, m_doc.get());
    // The choice between full path and file name in the title bar may have changed.
    UpdateFrameTitle();
}

void COrvantileApp::TogglePause(MailQueue queue)
{
    IMailService& mail = MailService();
    const bool wasActive = mail.IsQueueActive(queue);
    mail.SetQueueActive(queue, !wasActive);
    // Pausing wakes the mail thread so that it notices the change. Resuming wakes it only when
    // mail goes out in the background; otherwise the waiting messages are sent from here.
    if (wasActive || m_prefs.m_backgroundMail == 1)
        mail.WakeMailThread();
    else
        mail.SendQueuedMail();
}

void COrvantileApp::OnPauseMapiMail()
{
    TogglePause(kMapiQueue);
}

void COrvantileApp::OnPauseSmtpMail()
{
    TogglePause(kSmtpQueue);
}

void COrvantileApp::UpdatePause(CCmdUI& cmdUI, MailQueue queue, bool enabled, const char* format)
{
    IMailService& mail = MailService();
    cmdUI.Enable(enabled && m_doc != nullptr);
    // The check mark means paused, the reverse of the queue being active.
    cmdUI.SetCheck(mail.IsQueueActive(queue) ? 0 : 1);
    // The longest text either caller's format can give, with a ten-digit count, is 34 characters
    // and the terminator. A new format must take exactly one unsigned value.
    char text[64];
    std::snprintf(text, sizeof text, format, unsigned(mail.QueuedCount(queue)));
    cmdUI.SetText(text);
}

void COrvantileApp::OnUpdatePauseMapiMail(CCmdUI& cmdUI)
{
    UpdatePause(cmdUI, kMapiQueue, m_prefs.m_mail.m_enableMAPI != 0, "Pause MA&PI Mail - %u msgs");
}

void COrvantileApp::OnUpdatePauseSmtpMail(CCmdUI& cmdUI)
{
    UpdatePause(cmdUI, kSmtpQueue, m_prefs.m_mail.m_enableSMTP != 0, "Pause SM&TP Mail - %u msgs");
}

void COrvantileApp::OnSendMailInBackground()
{
    // Any value other than 1 counts as off and becomes 1. The choice is saved even without a
    // project, but the thread is started or stopped only while one is open.
    m_prefs.m_backgroundMail = m_prefs.m_backgroundMail == 1 ? 0 : 1;
    m_prefs.Save();
    if (!m_doc)
        return;
    if (m_prefs.m_backgroundMail == 1)
        MailService().StartMailThread();
    else
        MailService().StopMailThread();
}

void COrvantileApp::OnUpdateSendMailInBackground(CCmdUI& cmdUI)
{
    cmdUI.Enable((m_prefs.m_mail.m_enableMAPI != 0 || m_prefs.m_mail.m_enableSMTP != 0) && m_doc != nullptr);
    cmdUI.SetCheck(m_prefs.m_backgroundMail == 1 ? 1 : 0);
}

void COrvantileApp::OnUpdateReplyToSubmitter(CCmdUI& cmdUI)
{
    // Only the update is registered for this command here, so the application can show it disabled
    // but has no action for it.
    cmdUI.Enable(false);
}

void COrvantileApp::OnAppAbout()
{
    // No version resource here: the program's own version text.
    m_windows->ShowAbout("1.6");
}

void COrvantileApp::OnFilePrintSetup()
{
    m_windows->ShowPageSetup();
}

void COrvantileApp::OnOpenRecentFile(uint32_t id)
{
    const size_t index = id - ID_FILE_MRU_FILE1;
    // The menu has a fixed range of ids, the list may be shorter.
    if (index >= m_recent.Entries().size())
        return;
    // A copy, because a successful open moves this path to the front of the list, and a reference
    // would then name another entry.
    const std::string path = m_recent.Entries()[index];
    // Open sets this flag only when it fails, so an earlier busy file would otherwise keep a bad
    // entry in the list.
    m_lastOpenBusy = false;
    // A file another instance has open stays: it is there to open later.
    if (!OpenDocumentFile(path) && !m_lastOpenBusy) {
        // The entry that failed goes; its position may have moved meanwhile.
        for (size_t i = 0; i < m_recent.Entries().size(); ++i)
            if (m_recent.Entries()[i] == path) {
                m_recent.Remove(i);
                break;
            }
        m_recent.Save();
        m_windows->RecentFilesChanged();
    }
}

void COrvantileApp::OnUpdateRecentFile(CCmdUI& cmdUI)
{
    const size_t index = cmdUI.GetID() - ID_FILE_MRU_FILE1;
    if (index >= m_recent.Entries().size()) {
        // An id without an entry is disabled; the first one also gets a neutral text, so that an
        // empty list still shows what the place is for.
        cmdUI.Enable(false);
        if (index == 0)
            cmdUI.SetText("Recent File");
        return;
    }
    // The first ampersand makes the digit the menu's access key, while those in the path are
    // doubled to show as themselves: "R&D.ovr" at index 0 becomes "&1 R&&D.ovr".
    std::string text = "&" + std::to_string(index + 1) + " ";
    for (char c : m_recent.Entries()[index]) {
        text += c;
        if (c == '&')
            text += '&';
    }
    cmdUI.Enable(true);
    cmdUI.SetText(text);
}
