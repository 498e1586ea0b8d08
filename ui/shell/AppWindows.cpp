/*
 * Connects the application object to the main frame and answers its requests for windows, dialogs
 * and the tray icon. The constructor registers this object with both sides, hooks the frame's
 * timer and activation, filters its close event and extends the File menu with recent files. A
 * close is held back while long work runs or when saving fails; work that can be stopped lets the
 * close come later, from the timer hook. The frame may go first, so it is held by a guarded
 * pointer and tested before use in the hooks and most requests. The destructor undoes the
 * registrations.
 */
#include "ui/shell/AppWindows.h"
#include "ui/shell/OptionsSheet.h"

#include "app/StartupChoice.h"
#include "platform/LongWork.h"
#include "platform/UserInterface.h"
#include "resources/CommandIds.h"
#include "ui/framework/AppPrinter.h"
#include "ui/framework/MainFrame.h"
#include "ui/framework/SingleInstance.h"
#include "ui/framework/TrayIcon.h"
#include "ui/framework/WindowRegistry.h"
#include "ui/lists/RecordListFrame.h"
#include "ui/shell/ShellDialogs.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScreen>
#include <QStyle>

namespace {

constexpr const char* kFirstPersonOffer =
    "Welcome to Orvantile. Defects are entered, reported, assigned, fixed and verified by the persons of a "
    "project, and this project has none yet. Do you want to add yourself as its first person now? You can add "
    "persons at any time with Create > User (Ctrl+U).";

// The frame the window manager puts around the window; before it has
// framed the window, the style's title bar and frame widths stand in.
FrameMargins FrameMarginsOf(const QWidget& window)
{
    // Both rectangles are in screen coordinates, so their differences are the frame's widths: an
    // outer left of 100 and an inner left of 108 give 8. The order is left, top, right, bottom.
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    if (outer != inner)
        return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                outer.bottom() - inner.bottom()};
    const int edge = window.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    const int title = window.style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return {edge, title + edge, edge, edge};
}

}  // namespace

// The frame is the QObject parent and deletes this object with itself, if it has not gone earlier;
// the tray icon is in turn a child of this object.
CQtAppWindows::CQtAppWindows(COrvantileApp& app, CMainFrame& frame)
    : QObject(&frame), m_app(app), m_frame(&frame), m_tray(new CTrayIcon(this))
{
    app.SetWindows(this);
    frame.SetApplication(&app);
    frame.SetTimerHook([this] {
        // A command waiting for an answer may hold records: the periodic
        // work, which can free some, waits until the box or dialog is gone.
        if (!QApplication::activeModalWidget()) {
            m_app.OnTimerTick();
            // A close that stopped the tick's work comes now, with no work under it.
            if (std::function<void()> then = TakeAfterStoppedWork())
                then();
        }
    });
    frame.SetActivateHook([this] { m_app.RemoveTrayIcon(); });
    m_tray->SetClickHandler([this] {
        BringToFront();
        m_app.RemoveTrayIcon();
    });
    frame.installEventFilter(this);

    // The recent files: the menu's one entry, and three more beside it.
    if (QAction* first = frame.Commands().MenuAction(ID_FILE_MRU_FILE1)) {
        // The menu is found through the action's parent. If that is no menu, the extra actions
        // belong to this object and are placed in none.
        m_fileMenu = qobject_cast<QMenu*>(first->parent());
        m_recentActions.push_back(first);
        QAction* before = nullptr;
        if (m_fileMenu) {
            const QList<QAction*> actions = m_fileMenu->actions();
            const qsizetype at = actions.indexOf(first);
            // The entry that follows the first one is the anchor. Inserting each new action before
            // it keeps them in order: 1, Exit becomes 1, 2, 3, 4, Exit. With no following entry
            // the anchor is null and Qt appends.
            before = at >= 0 && at + 1 < actions.size() ? actions[at + 1] : nullptr;
        }
        for (uint32_t id = ID_FILE_MRU_FILE1 + 1; id <= ID_FILE_MRU_FILE4; ++id) {
            auto* action = new QAction(m_fileMenu ? static_cast<QObject*>(m_fileMenu.data()) : this);
            action->setData(id);
            action->setVisible(false);
            connect(action, &QAction::triggered, this, [this, id] {
                if (m_frame)
                    m_frame->Commands().Execute(id);
            });
            if (m_fileMenu)
                m_fileMenu->insertAction(before, action);
            m_recentActions.push_back(action);
        }
        if (m_fileMenu)
            connect(m_fileMenu, &QMenu::aboutToShow, this, &CQtAppWindows::UpdateRecentMenu);
    }
    UpdateRecentMenu();
}

CQtAppWindows::~CQtAppWindows()
{
    // A close still waiting for stopped work captures this object, as the frame's hooks do, so all
    // of them are dropped before it goes.
    ForgetAfterStoppedWork(this);
    m_app.SetWindows(nullptr);
    if (m_frame) {
        m_frame->SetTimerHook(nullptr);
        m_frame->SetActivateHook(nullptr);
        m_frame->SetApplication(nullptr);
    }
}

bool CQtAppWindows::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_frame && event->type() == QEvent::Close) {
        // Long work holds the project: the window stays until it ends, or,
        // work the user did not ask for, it stops and the window closes then.
        if (LongWorkRunning()) {
            event->ignore();
            // The function handed over closes the window later. That close passes through this
            // filter again, so the project is still saved then. If the work cannot be stopped, the
            // user is told and has to close again.
            if (!StopLongWork(this, [this] {
                    if (m_frame)
                        m_frame->close();
                }))
                UI().Information(kLongWorkRunningText);
            return true;
        }
        // The placement is stored and the project closed before the window goes.
        if (!m_app.SaveAllModified()) {
            // A failed or refused save keeps the window open, and the event goes no further.
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void CQtAppWindows::UpdateRecentMenu()
{
    const std::vector<std::string>& entries = m_app.RecentFiles().Entries();
    for (size_t i = 0; i < m_recentActions.size(); ++i) {
        QAction* action = m_recentActions[i];
        if (i == 0) {
            // The first entry's text and state come from its update rule;
            // here only what a menu that has not opened yet shows.
            CCmdUI state(ID_FILE_MRU_FILE1);
            m_app.OnUpdateRecentFile(state);
            action->setEnabled(state.IsEnabled());
            if (state.GetText())
                action->setText(QString::fromUtf8(state.GetText()->c_str()));
            continue;
        }
        // With two recent files, the second action is shown and the third and fourth are hidden.
        // The first stays in the menu even with no files, which is why it is handled apart.
        const bool present = i < entries.size();
        action->setVisible(present);
        if (present) {
            CCmdUI state(uint32_t(ID_FILE_MRU_FILE1 + i));
            m_app.OnUpdateRecentFile(state);
            action->setEnabled(state.IsEnabled());
            if (state.GetText())
                action->setText(QString::fromUtf8(state.GetText()->c_str()));
        }
    }
}

void CQtAppWindows::RecentFilesChanged()
{
    UpdateRecentMenu();
}

void CQtAppWindows::RestorePlacement(const std::optional<MainWindowPos>& pos)
{
    if (!m_frame)
        return;
    if (!pos) {
        m_frame->showMaximized();
        return;
    }
    std::vector<WindowRect> screens;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect r = screen->availableGeometry();
        screens.push_back({r.x(), r.y(), r.width(), r.height()});
    }
    // The stored rectangle excludes the window's frame, so the margins are passed along to let the
    // title bar and borders count as well. The screens are given without the space taken by task
    // bars and the like.
    const WindowRect r = KeepOnScreens(pos->rect, screens, FrameMarginsOf(*m_frame));
    // Set before showing, so that a maximized window has the stored rectangle to return to.
    m_frame->setGeometry(r.left, r.top, r.width, r.height);
    if (pos->maximized)
        m_frame->showMaximized();
    else
        m_frame->showNormal();
}

bool CQtAppWindows::GetMainWindowPos(MainWindowPos& pos)
{
    if (!m_frame)
        return false;
    // A maximized or minimized window reports its restored rectangle here, so the next start does
    // not take the full screen size for the normal one.
    const QRect r = m_frame->isMaximized() || m_frame->isMinimized() ? m_frame->normalGeometry() : m_frame->geometry();
    pos.maximized = m_frame->isMaximized();
    pos.rect = {r.x(), r.y(), r.width(), r.height()};
    // The position is filled in even when the rectangle is invalid; the result tells whether it
    // can be used.
    return r.isValid();
}

void CQtAppWindows::UpdateFrameTitle(const std::string& name)
{
    if (m_frame)
        m_frame->UpdateFrameTitle(name);
}

bool CQtAppWindows::AskNewProjectFile(std::string& path, int& accessMode)
{
    CNewProjectDialog dlg(m_frame);
    dlg.m_accessMode = accessMode;
    dlg.ShowAccessMode();
    if (dlg.exec() != QDialog::Accepted)
        return false;
    path = dlg.ChosenPath();
    // Anything but 1 counts as 0, so the caller receives one of two values. A cancelled dialog
    // leaves both arguments as they were.
    accessMode = dlg.m_accessMode == 1 ? 1 : 0;
    return !path.empty();
}

void CQtAppWindows::ShowNewProjectInstructions()
{
    CNewProjectInfoDlg dlg(m_frame);
    dlg.DoModal();
}

bool CQtAppWindows::OfferFirstPerson()
{
    return UI().AskYesNo(kFirstPersonOffer);
}

void CQtAppWindows::ShowAbout(const std::string& version)
{
    CAboutDlg dlg(version, m_frame);
    dlg.DoModal();
}

void CQtAppWindows::ShowPageSetup()
{
    RunPageSetup(m_frame);
}

bool CQtAppWindows::RunOptions(COptionValues& values, CDBDoc* doc)
{
    COptionsSheet sheet(values, doc, m_frame);
    return sheet.exec() == QDialog::Accepted;
}

bool CQtAppWindows::AddTrayIcon(uint32_t iconId, const std::string& tip)
{
    return m_tray->Add(iconId, QString::fromUtf8(tip.c_str()));
}

bool CQtAppWindows::ModifyTrayIcon(uint32_t iconId)
{
    return m_tray->Modify(iconId);
}

bool CQtAppWindows::RemoveTrayIcon()
{
    return m_tray->Remove();
}

bool CQtAppWindows::IsAppInBackground()
{
    QWidget* active = QApplication::activeWindow();
    // No active window means that another program has the focus.
    if (!active || !m_frame)
        return true;
    // A dialog opened over the main frame reaches it through its parents and counts as foreground;
    // a window without that link does not.
    for (QWidget* w = active; w; w = w->parentWidget())
        if (w == m_frame)
            return false;
    return true;
}

void CQtAppWindows::BringToFront()
{
    if (m_frame)
        CSingleInstance::BringToFront(m_frame);
}

void CQtAppWindows::TickEditors()
{
    EditorRegistry().Tick();
}

bool CQtAppWindows::GetListWindowStack(std::vector<IListWindow*>& bottomToTop)
{
    bottomToTop.clear();
    if (!m_frame)
        return false;
    // Qt lists this order from the bottom up, as the caller expects. The query leaves out record
    // list frames that are no list windows. True with nothing in the vector means that none is
    // open, while false means there is no main frame.
    for (QMdiSubWindow* w : m_frame->MDIArea()->subWindowList(QMdiArea::StackingOrder))
        if (auto* list = dynamic_cast<CRecordListFrame*>(w);
            list && !list->IsBeingDestroyed() && list->AnswerQuery(kListWindowQuery) == kListWindowAnswer)
            bottomToTop.push_back(list);
    return true;
}
