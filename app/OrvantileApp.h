// The application object: the preferences, the one open project, the
// shared fonts, the recent files, the tray alert state, start-up and exit,
// the timer tick and the commands that exist with or without a project.
// Plain C++: what it needs of the windows goes through IAppWindows.
#pragma once

#include "app/AppPrefs.h"
#include "app/DocumentServices.h"
#include "app/FrameRegistry.h"
#include "app/MailServices.h"
#include "app/ShellServices.h"
#include "app/StartupChoice.h"
#include "foundation/CommandTarget.h"
#include "platform/Fonts.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CDBDoc;
struct COptionValues;

// The windows side of the application object. The defaults do nothing and
// cancel, so the logic runs without a window.
class IAppWindows {
public:
    virtual ~IAppWindows() = default;
    // "Orvantile - name", or "Orvantile" for an empty name.
    virtual void UpdateFrameTitle(const std::string& name) {}
    // The save dialog of File/New Project with its Single User / Multiple
    // Users choice (accessMode in: preset; out: 0 or 1).
    virtual bool AskNewProjectFile(std::string& path, int& accessMode) { return false; }
    virtual void ShowNewProjectInstructions() {}
    // The welcome of a new single-user project, which has no person yet:
    // true when the user takes the offer to create the first one now.
    virtual bool OfferFirstPerson() { return false; }
    virtual void ShowAbout(const std::string& version) {}
    // The page set-up of the application's printer.
    virtual void ShowPageSetup() {}
    // The Options sheet over the values of its pages; false after Cancel.
    virtual bool RunOptions(COptionValues& values, CDBDoc* doc) { return false; }
    // The tray icon; each answers whether the desktop took it.
    virtual bool AddTrayIcon(uint32_t iconId, const std::string& tip) { return false; }
    virtual bool ModifyTrayIcon(uint32_t iconId) { return false; }
    virtual bool RemoveTrayIcon() { return true; }
    virtual bool IsAppInBackground() { return false; }
    virtual void BringToFront() {}
    // The editor forms that retry a refused edit lock.
    virtual void TickEditors() {}
    virtual bool QuerySaveEditors() { return true; }
    virtual bool GetListWindowStack(std::vector<IListWindow*>& bottomToTop) { return false; }
    // The main window's placement now; false when there is no window.
    virtual bool GetMainWindowPos(MainWindowPos& pos) { return false; }
    virtual void RecentFilesChanged() {}
};

// The recent-file list (four entries, newest first) in the settings store.
class CRecentFileList {
public:
    static constexpr size_t kSize = 4;
    void Load();
    void Save() const;
    void Add(const std::string& path);  // to the front; an equal entry moves
    void Remove(size_t index);          // 0-based
    const std::vector<std::string>& Entries() const { return m_entries; }

private:
    std::vector<std::string> m_entries;
};

// The shared fonts, by their number (1-7).
constexpr int kSharedFontCount = 7;

// The text that a login typed into the Logon dialog, kept until the
// application has remembered it as the last logon (AutoLogin) and
// cleared then.
void NoteTypedLogonPassword(const std::string& password);

class COrvantileApp : public TCommandTarget<COrvantileApp, IApplicationCommands>,
                      public IShellService,
                      public IChildFrameService {
public:
    // Loads the preferences (the first run writes the defaults); the first
    // one constructed becomes the application.
    COrvantileApp();
    ~COrvantileApp() override;
    COrvantileApp(const COrvantileApp&) = delete;
    COrvantileApp& operator=(const COrvantileApp&) = delete;

    static COrvantileApp* Get();
    static const CCommandMap<COrvantileApp>& CommandMap();

    void SetWindows(IAppWindows* windows);  // nullptr: none
    IAppWindows& Windows() { return *m_windows; }

    // --- start-up and exit
    // The fonts and the recent files; before the main window is made.
    void InitShared();
    // A file named on the command line; false ends start-up.
    bool OpenCommandLineFile(const std::string& path);
    // The main window's stored placement; none when missing or unreadable.
    std::optional<MainWindowPos> LoadMainWindowPos() const;
    // Without a file named on the command line.
    void ChooseStartupProject();
    // The main window is closing: its placement is stored, then the project
    // closed. False when an editor's unsaved changes kept the project open.
    bool SaveAllModified();
    int ExitInstance();

    // --- the project
    CDBDoc* GetDocument() const { return m_doc.get(); }
    CAppPrefs& Prefs() { return m_prefs; }
    // Both answer true; a failed open leaves no project open.
    bool OpenProject(const std::string& path);
    bool OpenProjectWithLogon(const std::string& path, const std::string& userName, const std::string& password);
    // The document, or none when no project is open afterwards (a recent
    // file that failed is removed from the list).
    CDBDoc* OpenDocumentFile(const std::string& path);
    // False when an editor's unsaved changes kept the project open.
    bool CloseProject();
    void UpdateFrameTitle();
    CRecentFileList& RecentFiles() { return m_recent; }
    const CFontSpec& SharedFont(int number) const { return m_fonts[number - 1]; }

    // --- the frame registry: every child frame opened for a record or a
    // report is added and removes itself when its window goes
    void AddChildFrame(IRegisteredFrame* frame);
    void RemoveChildFrame(IRegisteredFrame* frame);
    size_t ChildFrameCount() const { return m_frames.Count(); }
    // IChildFrameService: what the document asks of them.
    void CloseChildFrames() override;
    void RedrawChildFrames() override;
    void NotifyChildFrames(uint32_t code, CDBRecord* record) override;

    // --- the timer and the tray
    void OnTimerTick();
    // After File/Log In User: the login typed is remembered as the last
    // logon when AutoLogin is on, and the typed password forgotten.
    void RememberTypedLogon();
    void RemoveTrayIcon();
    bool IsTrayIconShown() const { return m_trayIconShown; }
    uint32_t TrayIconId() const { return m_trayIconId; }

    // --- IApplicationCommands
    ICommandTarget* CommandDocument() override;
    void CatchUpForCommand() override;
    void TellCommandRefused(const std::vector<uint32_t>& asked) override;

    // --- IShellService (what the document asks of the shell)
    bool IsAppInBackground() override;
    void NotifyNewAssignment() override;
    bool QuerySaveEditors() override;
    bool GetListWindowStack(std::vector<IListWindow*>& bottomToTop) override;

    // --- command handlers
    void OnFileNew();
    void OnFileOpen();
    void OnCloseProject();
    void OnRecoverProject();
    void OnOptions();
    void OnPauseMapiMail();
    void OnPauseSmtpMail();
    void OnSendMailInBackground();
    void OnAppAbout();
    void OnFilePrintSetup();
    void OnOpenRecentFile(uint32_t id);

    void OnUpdateCloseProject(CCmdUI& cmdUI);
    // The View menu's list windows that exist so far.
    void OnViewTestConfigs();
    void OnUpdateAlways(CCmdUI& cmdUI);
    void OnUpdatePauseMapiMail(CCmdUI& cmdUI);
    void OnUpdatePauseSmtpMail(CCmdUI& cmdUI);
    void OnUpdateSendMailInBackground(CCmdUI& cmdUI);
    void OnUpdateReplyToSubmitter(CCmdUI& cmdUI);
    void OnUpdateRecentFile(CCmdUI& cmdUI);

private:
    bool Open(const std::string& path, const char* userName, const char* password);
    void TogglePause(MailQueue queue);
    void UpdatePause(CCmdUI& cmdUI, MailQueue queue, bool enabled, const char* format);
    void RememberLastLogon(const std::string& password);
    // Ticks of 1/60 second.
    static uint32_t Ticks();

    CAppPrefs m_prefs;
    std::unique_ptr<CDBDoc> m_doc;
    IAppWindows* m_windows;
    CRecentFileList m_recent;
    CChildFrameRegistry m_frames;
    CFontSpec m_fonts[kSharedFontCount];
    bool m_trayIconShown = false;
    bool m_lastOpenBusy = false;  // the last failed open was refused as busy
    uint32_t m_nextBlink = 0;
    uint32_t m_trayIconId = 0;
    bool m_inTick = false;
};
