/*
 * Builds the MDI main window and its status bar and wires them to the command system. A command
 * goes through the command manager and the router, which knows the active child, the application
 * object and this frame with its command map. Status texts and mail states posted through the free
 * functions find the bar in a shared atomic pointer and reach it through the event queue. In the
 * frame's constructor the MDI area comes first, since router and menu use it, and the router is
 * filled in before the command manager is made from it.
 */
#include "ui/framework/MainFrame.h"

#include "platform/Keyboard.h"
#include "platform/qt/QtUserInterface.h"
#include "resources/CommandIds.h"
#include "ui/framework/BaseChildFrame.h"
#include "ui/framework/HelpService.h"
#include "ui/framework/Icons.h"
#include "ui/framework/ResourceTables.h"
#include "ui/framework/TemplateDialog.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMetaObject>
#include <QStatusTipEvent>
#include <QToolBar>
#include <atomic>

namespace {

// Null until a status bar is built and again after it is destroyed; posts made then are dropped.
// Atomic because the posting functions may read it from other threads.
std::atomic<CMainStatusBar*> g_statusBar{nullptr};

QPixmap IconPixmap(uint32_t id, int size)
{
    return ResourceIcon(id).pixmap(size, size);
}

}  // namespace

CMainStatusBar::CMainStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setSizeGripEnabled(true);
    m_message = new QLabel(this);
    m_message->setMinimumWidth(100);
    // The Ignored policy keeps a long text from widening the window; the label takes the space
    // that is left, through its stretch of 1.
    m_message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    addWidget(m_message, 1);
    const char* const names[3] = {"CAP", "NUM", "SCRL"};
    for (int i = 0; i < 3; ++i) {
        m_indicators[i] = new QLabel(QString::fromLatin1(names[i]), this);
        m_indicators[i]->setObjectName(QString::fromLatin1(names[i]));
        m_indicators[i]->setAlignment(Qt::AlignCenter);
        m_indicators[i]->setEnabled(false);
        m_indicators[i]->setMinimumWidth(m_indicators[i]->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 12);
        addPermanentWidget(m_indicators[i]);
    }
    m_mailIcon = new QLabel(this);
    m_mailIcon->setFixedWidth(48);
    m_mailIcon->setAlignment(Qt::AlignCenter);
    addPermanentWidget(m_mailIcon);
    SetMessage(QString());
    DrawStatusIcon();
    g_statusBar = this;
    // Every key of every window passes here first; the filter goes with
    // the status bar.
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            UpdateLockPanes();
    });
    UpdateLockPanes();
}

CMainStatusBar::~CMainStatusBar()
{
    // Clears the pointer just when it still names this bar, so a bar registered later stays. On
    // failure the exchange writes the value it found into its first argument, hence the local
    // copy.
    CMainStatusBar* self = this;
    g_statusBar.compare_exchange_strong(self, nullptr);
}

void CMainStatusBar::UpdateLockPanes()
{
    LockKeys locks;
    const bool known = ReadLockKeys(locks);
    // After a failed read the fields of locks are not looked at and the three panes are dimmed.
    const bool on[3] = {known && locks.caps, known && locks.num, known && locks.scroll};
    for (int i = 0; i < 3; ++i)
        m_indicators[i]->setEnabled(on[i]);
}

bool CMainStatusBar::eventFilter(QObject* watched, QEvent* event)
{
    // A key reaches each widget it passes up through: one read after them.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && !m_lockReadQueued) {
        // A key press that passes through three widgets comes here three times but queues one
        // read. The flag drops before that read, so a key seen afterwards queues another.
        m_lockReadQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_lockReadQueued = false;
                UpdateLockPanes();
            },
            Qt::QueuedConnection);
    }
    return QStatusBar::eventFilter(watched, event);
}

// Keeps the raw text in m_text, even when empty, because ShowTip needs it to put the message back
// after a tip.
void CMainStatusBar::SetMessage(const QString& text)
{
    m_text = text;
    m_message->setText(text.isEmpty() ? QStringLiteral("Ready") : text);
    // Painted at once, so the text shows even when the caller goes on working without returning to
    // the event loop.
    m_message->repaint();
}

// Leaves m_text alone: with "Saved" as the message, the tip "Open" shows "Open", and an empty tip
// after it shows "Saved" again.
void CMainStatusBar::ShowTip(const QString& tip)
{
    m_message->setText(tip.isEmpty() ? (m_text.isEmpty() ? QStringLiteral("Ready") : m_text) : tip);
}

void CMainStatusBar::SetMailState(int state)
{
    m_mailState = state;
    DrawStatusIcon();
}

// From idle, calls in state 1 give the icons 254, 255, 254 and so on; any other state gives 253.
// The picture moves on through repeated SetMailState(1) calls, not through a timer of the bar.
void CMainStatusBar::DrawStatusIcon()
{
    if (m_mailState == 1)
        m_currentIcon = m_currentIcon == 254 ? 255 : 254;
    else
        m_currentIcon = 253;
    m_mailIcon->setPixmap(IconPixmap(m_currentIcon, 16));
    m_mailIcon->setToolTip(m_mailState == 1 ? QStringLiteral("Sending mail") : QString());
}

void PostStatusText(const std::string& text)
{
    // The text is converted in the caller's thread, and the lambda holds its own copy. With bar as
    // the context object, Qt drops the queued call if the bar is destroyed first.
    if (CMainStatusBar* bar = g_statusBar.load())
        QMetaObject::invokeMethod(bar, [bar, t = QString::fromUtf8(text.c_str())] { bar->SetMessage(t); },
                                  Qt::QueuedConnection);
}

void SetMailStatusIcon(int state)
{
    if (CMainStatusBar* bar = g_statusBar.load())
        QMetaObject::invokeMethod(bar, [bar, state] { bar->SetMailState(state); }, Qt::QueuedConnection);
}

const CCommandMap<CMainFrame>& CMainFrame::CommandMap()
{
    static const CCommandMap<CMainFrame> map = CCommandMap<CMainFrame>()
        .On(ID_HELP_INDEX, &CMainFrame::OnHelpIndex)
        .On(ID_HELP_USING, &CMainFrame::OnHelpUsing)
        .On(ID_HELP_GETTING_STARTED, &CMainFrame::OnHelpGettingStarted)
        .On(ID_HELP_SEARCH, &CMainFrame::OnHelpSearch)
        .On(ID_HELP, &CMainFrame::OnHelp)
        .On(ID_CONTEXT_HELP, &CMainFrame::OnContextHelp)
        .On(ID_DEFAULT_HELP, &CMainFrame::OnHelp)
        .On(ID_WINDOW_CASCADE, &CMainFrame::OnWindowCascade, &CMainFrame::OnUpdateWindowCommand)
        .On(ID_WINDOW_TILE_HORZ, &CMainFrame::OnWindowTile, &CMainFrame::OnUpdateWindowCommand)
        .On(ID_WINDOW_ARRANGE, &CMainFrame::OnWindowArrange, &CMainFrame::OnUpdateWindowCommand)
        .On(ID_APP_EXIT, &CMainFrame::OnAppExit);
    return map;
}

CMainFrame::CMainFrame()
{
    setWindowTitle(QStringLiteral("Orvantile"));
    setWindowIcon(ResourceIcon(128));
    m_mdi = new QMdiArea(this);
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(m_mdi);
    SetMDIClient(m_mdi);
    SetMainWindow(this);

    // Asked anew at each use, so a command goes to the child that is current at that moment.
    m_router.activeChild = [this] { return ActiveChild(); };
    m_router.mainFrame = this;
    m_commands = new CCommandManager(this, m_router);
    m_commands->BuildMenuBar(kMainMenuId, menuBar(), m_mdi);
    m_commands->LoadAccelerators(kMainAcceleratorsId);

    m_toolBar = new QToolBar(QStringLiteral("Standard"), this);
    m_toolBar->setObjectName(QStringLiteral("toolbar132"));
    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->setMovable(true);
    m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    m_commands->BuildToolBar(kMainToolBarId, m_toolBar);

    m_status = new CMainStatusBar(this);
    setStatusBar(m_status);

    // The children still activate one another while the frame is destroyed:
    // the handler holds no pointer to the frame.
    connect(m_mdi, &QMdiArea::subWindowActivated, m_commands, [commands = m_commands] { commands->RequestUpdate(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_activateHook)
            m_activateHook();
    });
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &CMainFrame::OnTimer);
    m_timer.start();
}

// The MDI client is reset just when it is still this frame's area, so another area registered
// since then stays. m_mdi is still alive here, as child widgets are deleted after this body.
CMainFrame::~CMainFrame()
{
    m_timer.stop();
    if (MDIClient() == m_mdi)
        SetMDIClient(nullptr);
}

void CMainFrame::SetApplication(IApplicationCommands* app)
{
    m_router.application = app;
    m_commands->RequestUpdate();
}

void CMainFrame::ConnectUserInterface(CQtUserInterface& ui)
{
    ui.SetMainWindow(this);
    ui.SetStatusTextHandler([this](const std::string& text) { m_status->SetMessage(QString::fromUtf8(text.c_str())); });
}

ICommandTarget* CMainFrame::ActiveChild() const
{
    // currentSubWindow, unlike activeSubWindow, still names the child while another program is
    // active. The visibility test below is relative to the area, so it holds while the main window
    // itself is hidden.
    auto* frame = dynamic_cast<CBaseChildFrame*>(m_mdi->currentSubWindow());
    // A hidden window is nobody's to command: it would print and export
    // behind the user's back.
    return frame && !frame->IsBeingDestroyed() && frame->isVisibleTo(m_mdi) ? frame : nullptr;
}

void CMainFrame::OnTimer()
{
    if (m_inTick || !m_timerHook)
        return;
    // A box opened by the hook runs its own event loop, in which the timer goes on firing. Ticks
    // skipped meanwhile are not made up.
    m_inTick = true;
    m_timerHook();
    m_inTick = false;
}

void CMainFrame::UpdateFrameTitle(const std::string& documentName)
{
    if (documentName.empty())
        setWindowTitle(QStringLiteral("Orvantile"));
    else
        setWindowTitle(QStringLiteral("Orvantile - ") + QString::fromUtf8(documentName.c_str()));
}

bool CMainFrame::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip) {
        // Handled here and not passed on: QMainWindow would call showMessage on the status bar,
        // whose temporary text hides the message label.
        m_status->ShowTip(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

// Touches the top entries alone; the entries inside their menus keep their own state.
void CMainFrame::EnableMenuBar(bool enable)
{
    for (QAction* top : menuBar()->actions())
        top->setEnabled(enable);
    menuBar()->update();
}

void CMainFrame::EnableTopMenu(int index, bool enable, bool redraw)
{
    const QList<QAction*> tops = menuBar()->actions();
    if (index < 0 || index >= tops.size())
        return;
    tops[index]->setEnabled(enable);
    if (redraw)
        menuBar()->update();
}

void CMainFrame::EnableMenuCommand(uint32_t id, bool enable, bool redraw)
{
    if (QAction* action = m_commands->MenuAction(id))
        action->setEnabled(enable);
    if (redraw)
        menuBar()->update();
}

void CMainFrame::EnableSubMenu(int index, bool enable, bool redraw)
{
    const QList<QAction*> tops = menuBar()->actions();
    if (index < 0 || index >= tops.size() || !tops[index]->menu())
        return;
    // Greys the entries but not the top entry itself, so the menu can still be opened.
    for (QAction* item : tops[index]->menu()->actions())
        item->setEnabled(enable);
    if (redraw)
        menuBar()->update();
}

void CMainFrame::OnHelpIndex()
{
    HelpService().ShowHelp(0, HelpCommand::contents);
}

void CMainFrame::OnHelpUsing()
{
    HelpService().ShowHelp(0, HelpCommand::helpOnHelp);
}

void CMainFrame::OnHelpGettingStarted()
{
    HelpService().ShowHelp(100, HelpCommand::context);
}

void CMainFrame::OnHelpSearch()
{
    HelpService().ShowHelp(0, HelpCommand::search);
}

void CMainFrame::OnHelp()
{
    HelpService().ShowHelp(0, HelpCommand::contents);
}

void CMainFrame::OnContextHelp()
{
    HelpService().ShowHelp(0, HelpCommand::contents);
}

void CMainFrame::OnWindowCascade()
{
    m_mdi->cascadeSubWindows();
}

void CMainFrame::OnWindowTile()
{
    m_mdi->tileSubWindows();
}

void CMainFrame::OnWindowArrange()
{
    // Minimised frames line up along the bottom of the client area.
    int x = 0;
    const int bottom = m_mdi->viewport()->height();
    for (QMdiSubWindow* w : m_mdi->subWindowList())
        if (w->isMinimized()) {
            // Two minimised frames 160 wide and 30 high in a viewport 600 high go to (0, 570) and
            // (160, 570); the other frames stay where they are.
            w->move(x, bottom - w->height());
            x += w->width();
        }
}

void CMainFrame::OnUpdateWindowCommand(CCmdUI& cmdUI)
{
    // Arranging needs at least one child window.
    cmdUI.Enable(!m_mdi->subWindowList().isEmpty());
}

void CMainFrame::OnAppExit()
{
    // Goes through the close event, so a handler that ignores the event keeps the window open.
    close();
}
