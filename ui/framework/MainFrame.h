// The MDI main window: menu bar (menu 128), tool bar (132), status bar with
// the mail icon, the one-second timer, and the last command target.
#pragma once

#include "foundation/CommandTarget.h"
#include "ui/framework/CommandManager.h"
#include "ui/framework/CommandRouter.h"

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>
#include <functional>
#include <string>

class QMdiArea;
class QToolBar;
class CQtUserInterface;

class CMainStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit CMainStatusBar(QWidget* parent);
    ~CMainStatusBar() override;

    void SetMessage(const QString& text);  // empty: "Ready"
    QString Message() const { return m_message->text(); }
    // 0 idle (icon 253), 1 sending (254 and 255 in turn, one per call).
    void SetMailState(int state);
    int MailState() const { return m_mailState; }
    uint32_t CurrentIcon() const { return m_currentIcon; }
    void ShowTip(const QString& tip);  // fly-by text; empty gives the message back
    // The lock panes read again: each lit while its lock is on, all dimmed
    // where the platform gives no such state. Read after a key in any
    // window of the program and when the program becomes active (a lock
    // may have changed in another program meanwhile).
    void UpdateLockPanes();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DrawStatusIcon();

    QLabel* m_message;
    QLabel* m_indicators[3];  // CAP, NUM, SCRL
    bool m_lockReadQueued = false;
    QLabel* m_mailIcon;
    QString m_text;
    int m_mailState = 0;
    uint32_t m_currentIcon = 253;
};

// Safe from any thread: the calls reach the status bar through its event queue.
void PostStatusText(const std::string& text);
void SetMailStatusIcon(int state);

class CMainFrame : public QMainWindow, public TCommandTarget<CMainFrame> {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;

    static const CCommandMap<CMainFrame>& CommandMap();

    QMdiArea* MDIArea() const { return m_mdi; }
    CMainStatusBar* StatusBar() const { return m_status; }
    QToolBar* ToolBar() const { return m_toolBar; }
    CCommandManager& Commands() { return *m_commands; }
    CCommandRouter& Router() { return m_router; }

    // The application object: second in the routing, after the active child.
    void SetApplication(IApplicationCommands* app);
    // Routes status texts and message boxes of the sink to this window.
    void ConnectUserInterface(CQtUserInterface& ui);
    // Called on every timer message; a tick that arrives while the last one
    // still runs (e.g. behind a box it opened) is skipped.
    void SetTimerHook(std::function<void()> hook) { m_timerHook = std::move(hook); }
    void OnTimer();
    // "Orvantile - name", or "Orvantile" without a name.
    void UpdateFrameTitle(const std::string& documentName);
    // Called when the program becomes the active application.
    void SetActivateHook(std::function<void()> hook) { m_activateHook = std::move(hook); }

    void EnableMenuBar(bool enable);
    void EnableTopMenu(int index, bool enable, bool redraw);
    void EnableMenuCommand(uint32_t id, bool enable, bool redraw);
    void EnableSubMenu(int index, bool enable, bool redraw);

protected:
    bool event(QEvent* event) override;

private:
    ICommandTarget* ActiveChild() const;
    void OnHelpIndex();
    void OnHelpUsing();
    void OnHelpGettingStarted();
    void OnHelpSearch();
    void OnHelp();
    void OnContextHelp();
    void OnWindowCascade();
    void OnWindowTile();
    void OnWindowArrange();
    void OnUpdateWindowCommand(CCmdUI& cmdUI);
    void OnAppExit();

    QMdiArea* m_mdi;
    CMainStatusBar* m_status;
    QToolBar* m_toolBar;
    CCommandRouter m_router;
    CCommandManager* m_commands;
    QTimer m_timer;
    std::function<void()> m_timerHook;
    std::function<void()> m_activateHook;
    bool m_inTick = false;
};
