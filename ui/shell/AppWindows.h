// The windows side of the application object: the main frame's title,
// timer, activation and closing, the recent files in the File menu, the
// tray icon, the main window's placement and the shell's dialogs.
#pragma once

#include "app/DocumentServices.h"
#include "app/OrvantileApp.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

class CMainFrame;
class CTrayIcon;
class QAction;
class QMenu;

class CQtAppWindows : public QObject, public IAppWindows {
    Q_OBJECT
public:
    CQtAppWindows(COrvantileApp& app, CMainFrame& frame);
    ~CQtAppWindows() override;

    // Shows the main window at its stored placement (maximized without one),
    // kept on the visible screens.
    void RestorePlacement(const std::optional<MainWindowPos>& pos);
    // The Options sheet, once its pages exist.
    void SetOptionsHandler(std::function<void()> handler) { m_options = std::move(handler); }
    // The open editors' question before a close, login or exit.
    void SetQuerySaveHandler(std::function<bool()> handler) { m_querySave = std::move(handler); }
    bool QuerySaveEditors() override { return m_querySave ? m_querySave() : true; }

    void UpdateFrameTitle(const std::string& name) override;
    bool AskNewProjectFile(std::string& path, int& accessMode) override;
    void ShowNewProjectInstructions() override;
    bool OfferFirstPerson() override;
    void ShowAbout(const std::string& version) override;
    void ShowPageSetup() override;
    bool RunOptions(COptionValues& values, CDBDoc* doc) override;
    bool AddTrayIcon(uint32_t iconId, const std::string& tip) override;
    bool ModifyTrayIcon(uint32_t iconId) override;
    bool RemoveTrayIcon() override;
    bool IsAppInBackground() override;
    void BringToFront() override;
    void TickEditors() override;
    bool GetMainWindowPos(MainWindowPos& pos) override;
    void RecentFilesChanged() override;
    // The open list windows (those that answer the list windows' query),
    // bottom to top.
    bool GetListWindowStack(std::vector<IListWindow*>& bottomToTop) override;

    CTrayIcon& Tray() { return *m_tray; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateRecentMenu();

    COrvantileApp& m_app;
    QPointer<CMainFrame> m_frame;
    CTrayIcon* m_tray;
    QPointer<QMenu> m_fileMenu;
    std::vector<QAction*> m_recentActions;  // entries 1-4
    std::function<void()> m_options;
    std::function<bool()> m_querySave;
};
