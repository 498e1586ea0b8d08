/*
 * Builds the menus, tool bars and accelerator table from the resource tables and joins them to the
 * command router in both directions. A click on an entry or button, or a key caught by the
 * application-wide event filter, goes through Execute to the router. The router's Update answers
 * with a state that Apply writes onto the action. Menus ask for it each time they are about to
 * show; the tool bars ask after a command, on a focus change, when the window is activated and
 * when long work reports a change. The command id in the action's data links an entry to its rule.
 */
#include "ui/framework/CommandManager.h"

#include "platform/LongWork.h"
#include "platform/StringTable.h"
#include "ui/framework/Icons.h"
#include "ui/framework/ResourceTables.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>

namespace {

// "prompt\ntip" of the command's string-table entry.
void PromptAndTip(uint32_t id, QString& prompt, QString& tip)
{
    // Without an entry both outputs stay as the caller left them. An entry without a line break
    // serves as prompt and tip alike; "Opens a file\nOpen" gives the prompt "Opens a file" and the
    // tip "Open".
    const char* s = FindTableString(id);
    if (!s)
        return;
    const QString text = QString::fromUtf8(s);
    const qsizetype nl = text.indexOf(QLatin1Char('\n'));
    prompt = nl < 0 ? text : text.left(nl);
    tip = nl < 0 ? text : text.mid(nl + 1);
}

// Drops modifiers such as the keypad's, which do not tell one accelerator from another.
// CommandForKey masks the pressed key the same way; if the two masks differed, stored keys would
// no longer be found.
QKeyCombination Normalized(QKeyCombination k)
{
    Qt::KeyboardModifiers m = k.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    return QKeyCombination(m, k.key());
}

}  // namespace

CCommandManager::CCommandManager(QWidget* window, CCommandRouter& router)
    : QObject(window), m_window(window), m_router(router)
{
    // On the application rather than the window, so that keys are seen whichever child widget has
    // the focus; IsOurs then narrows them down to the window.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this] { RequestUpdate(); });
    // The tool bars show their commands disabled while long work runs. The
    // work may begin on another thread (an engine's wait): queued.
    m_longWorkObserver = AddLongWorkObserver([self = QPointer<CCommandManager>(this)] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [self] {
                    if (!self.isNull())
                        self->UpdateToolBars();
                },
                Qt::QueuedConnection);
    });
}

CCommandManager::~CCommandManager()
{
    // A refresh already queued may still arrive after this; it finds its QPointer null and does
    // nothing.
    RemoveLongWorkObserver(m_longWorkObserver);
    qApp->removeEventFilter(this);
}

QAction* CCommandManager::NewAction(uint32_t id, const QString& text, QObject* parent)
{
    auto* action = new QAction(text, parent);
    // UpdateMenu reads the id back from here; an action without data is left alone by it.
    action->setData(uint32_t(id));
    QString prompt, tip;
    PromptAndTip(id, prompt, tip);
    if (!prompt.isEmpty())
        action->setStatusTip(prompt);
    if (!tip.isEmpty())
        action->setToolTip(tip);
    connect(action, &QAction::triggered, this, [this, id] { Execute(id); });
    return action;
}

void CCommandManager::BuildMenuBar(uint32_t menuId, QMenuBar* bar, QMdiArea* windowListArea)
{
    m_windowArea = windowListArea;
    AddMenuRows(FindMenuResource(menuId), [bar](const QString& text) { return bar->addMenu(text); }, true);
}

QMenu* CCommandManager::BuildPopupMenu(uint32_t menuId, QWidget* parent)
{
    // The rows of the first pop-up, up to its own end.
    const std::span<const MenuRow> rows = FindMenuResource(menuId);
    // Rows before the first pop-up are skipped.
    size_t first = 0;
    while (first < rows.size() && rows[first].kind != MenuRowKind::popup)
        ++first;
    // Nested pop-ups are counted so that an inner end does not close the outer menu. For popup,
    // item, popup, item, end, end the depth goes 1, 2, 1, 0 and last stops at index 5, so six rows
    // are taken. If the closing end is absent, last runs to the size and the length below is
    // clamped to it.
    size_t last = first;
    for (int depth = 0; last < rows.size(); ++last) {
        if (rows[last].kind == MenuRowKind::popup)
            ++depth;
        else if (rows[last].kind == MenuRowKind::end && --depth == 0)
            break;
    }
    if (first >= rows.size())
        return nullptr;
    QMenu* root = nullptr;
    AddMenuRows(rows.subspan(first, std::min(last + 1, rows.size()) - first),
                [&root, parent](const QString& text) { return root = new QMenu(text, parent); }, false);
    return root;
}

void CCommandManager::AddMenuRows(std::span<const MenuRow> rows, const std::function<QMenu*(const QString&)>& newTop,
                                  bool menuBar)
{
    // The menus still open, innermost last: a pop-up row pushes, an end row pops, and other rows
    // go into the last one. Only a pop-up met with an empty stack is made by newTop; rows outside
    // a pop-up are ignored.
    std::vector<QMenu*> stack;
    for (const MenuRow& row : rows) {
        const QString text = QString::fromUtf8(row.text);
        switch (row.kind) {
        case MenuRowKind::popup: {
            QMenu* menu = stack.empty() ? newTop(text) : stack.back()->addMenu(text);
            // Also connected for submenus, so each level is brought up to date when it opens
            // itself.
            connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateMenu(menu); });
            stack.push_back(menu);
            break;
        }
        case MenuRowKind::end:
            if (!stack.empty())
                stack.pop_back();
            break;
        case MenuRowKind::separator:
            if (!stack.empty())
                stack.back()->addSeparator();
            break;
        case MenuRowKind::item:
            if (!stack.empty()) {
                QAction* action = NewAction(row.command, text, stack.back());
                stack.back()->addAction(action);
                // Context menus come and go; only the menu bar's entries are kept.
                if (menuBar) {
                    m_menuActions.emplace(row.command, action);
                    // Apply changes texts only for actions found here, so context menus and tool
                    // buttons keep the text they were made with.
                    m_baseText[action] = text;
                }
            }
            break;
        case MenuRowKind::windowList:
            // Only the place is noted now; the entries are made each time this menu opens, as
            // windows come and go.
            if (!stack.empty() && menuBar)
                m_windowMenu = stack.back();
            break;
        }
    }
}

void CCommandManager::BuildToolBar(uint32_t toolBarId, QToolBar* bar)
{
    for (const ToolBarButton& button : FindToolBarResource(toolBarId)) {
        if (button.command == 0) {
            bar->addSeparator();
            continue;
        }
        QString prompt, tip;
        PromptAndTip(button.command, prompt, tip);
        QAction* action = NewAction(button.command, tip, bar);
        if (button.icon)
            action->setIcon(ResourceIcon(QString::fromUtf8(button.icon)));
        bar->addAction(action);
        m_toolActions[button.command] = action;
    }
    // The new buttons would otherwise look enabled until the next event that refreshes them.
    UpdateToolBars();
}

void CCommandManager::LoadAccelerators(uint32_t acceleratorId)
{
    for (const AcceleratorEntry& entry : FindAcceleratorResource(acceleratorId)) {
        const QKeySequence seq = QKeySequence::fromString(QString::fromUtf8(entry.key), QKeySequence::PortableText);
        // Sequences of several strokes, and texts that give no key, are passed over, since a
        // lookup is made with one key press. Of two entries with the same key the later one wins.
        if (seq.count() == 1)
            m_accelerators[Normalized(seq[0]).toCombined()] = entry.command;
    }
}

QAction* CCommandManager::MenuAction(uint32_t id) const
{
    auto it = m_menuActions.find(id);
    return it == m_menuActions.end() ? nullptr : it->second;
}

QAction* CCommandManager::ToolBarAction(uint32_t id) const
{
    auto it = m_toolActions.find(id);
    return it == m_toolActions.end() ? nullptr : it->second;
}

uint32_t CCommandManager::AcceleratorCommand(const QKeySequence& key) const
{
    if (key.count() != 1)
        return 0;
    auto it = m_accelerators.find(Normalized(key[0]).toCombined());
    return it == m_accelerators.end() ? 0 : it->second;
}

// Menu entries, tool buttons and accelerators all come through here. The router checks the rule
// itself, so a caller need not ask first, and the tool bars are refreshed even when the command
// was refused.
bool CCommandManager::Execute(uint32_t id)
{
    // A command that looks at Ctrl or Alt asks when it gets there (after
    // its file dialog, say): the keys that gave the command are long up.
    const bool ran = m_router.Execute(id);
    if (!m_window.isNull())
        UpdateToolBars();
    return ran;
}

void CCommandManager::Apply(QAction* action, const CCmdUI& state)
{
    action->setEnabled(state.IsEnabled());
    // An action becomes checkable the first time its rule gives a check and stays so, which lets a
    // later 0 clear the mark. Commands that never give one get no check box. Clicking a checkable
    // action toggles it in Qt; this sets it back to what the rule says.
    if (state.GetCheck() != 0 || action->isCheckable()) {
        action->setCheckable(true);
        action->setChecked(state.GetCheck() != 0);
    }
    auto base = m_baseText.find(action);
    if (base == m_baseText.end())
        return;
    if (const std::optional<std::string>& text = state.GetText()) {
        QString t = QString::fromUtf8(text->c_str());
        // A new text without a shortcut part keeps the resource's one.
        const qsizetype tab = base->second.indexOf(QLatin1Char('\t'));
        // For the base "&Undo\tCtrl+Z" and the new text "&Undo Move" the entry reads "&Undo
        // Move\tCtrl+Z"; Qt shows what follows the tab as the shortcut.
        if (!t.contains(QLatin1Char('\t')) && tab >= 0)
            t += base->second.mid(tab);
        action->setText(t);
    } else {
        // Takes back a text given at an earlier opening once the rule no longer gives one.
        action->setText(base->second);
    }
}

void CCommandManager::UpdateMenu(QMenu* menu)
{
    for (QAction* action : menu->actions()) {
        // Submenus have no command of their own, and the entries of the window list carry no data.
        if (action->isSeparator() || action->menu() || !action->data().isValid())
            continue;
        const uint32_t id = action->data().toUInt();
        if (id == 0)
            continue;
        Apply(action, m_router.Update(id));
    }
    if (menu == m_windowMenu)
        FillWindowList(menu);
}

bool CCommandManager::IsEnabledKey(const QKeyEvent* event) const
{
    const uint32_t id = CommandForKey(event);
    return id != 0 && m_router.Update(id).IsEnabled();
}

void CCommandManager::FillWindowList(QMenu* menu)
{
    // Deleting an action also takes it out of the menu, so the list is built afresh at every
    // opening and never doubles.
    for (QAction* a : m_windowListActions)
        delete a;
    m_windowListActions.clear();
    if (!m_windowArea)
        return;
    const QList<QMdiSubWindow*> windows = m_windowArea->subWindowList();
    int n = 0;
    for (QMdiSubWindow* w : windows) {
        if (!w->isVisible())
            continue;
        // Added only once a visible window is found, so no separator is left at the end without
        // one. It is kept with the entries to be deleted with them.
        if (n == 0)
            m_windowListActions.push_back(menu->addSeparator());
        ++n;
        QString title = w->windowTitle();
        // A single ampersand would be taken as a mnemonic mark. The third visible window titled
        // "A&B" becomes "&3 A&&B"; from the tenth on the title stands alone, as one digit can no
        // longer name it.
        title.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction* a = menu->addAction(n < 10 ? QStringLiteral("&%1 %2").arg(n).arg(title) : title);
        a->setCheckable(true);
        a->setChecked(w == m_windowArea->activeSubWindow());
        // The window or the area may be gone by the time the entry is clicked, so both are held
        // weakly.
        QPointer<QMdiSubWindow> target(w);
        QPointer<QMdiArea> area(m_windowArea);
        connect(a, &QAction::triggered, this, [target, area] {
            if (target && area)
                area->setActiveSubWindow(target);
        });
        m_windowListActions.push_back(a);
    }
}

void CCommandManager::UpdateToolBars()
{
    // Cleared first: a direct update also settles a pending request, whose timer then finds
    // nothing to do.
    m_updatePending = false;
    for (auto& [id, action] : m_toolActions)
        Apply(action, m_router.Update(id));
}

// Gathers several requests into one update on the next turn of the event loop, so a burst of focus
// changes asks the rules once.
void CCommandManager::RequestUpdate()
{
    if (m_updatePending)
        return;
    m_updatePending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_updatePending)
            UpdateToolBars();
    });
}

bool CCommandManager::IsOurs(QObject* watched) const
{
    auto* widget = qobject_cast<QWidget*>(watched);
    // While a modal dialog, a menu or a drop-down list is open, keys belong to it and no
    // accelerator runs.
    if (!widget || m_window.isNull() || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    return widget == m_window || widget->window() == m_window;
}

uint32_t CCommandManager::CommandForKey(const QKeyEvent* event) const
{
    const int key = event->key();
    if (key == 0 || key == Qt::Key_unknown || key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt ||
        key == Qt::Key_Meta)
        return 0;
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    auto it = m_accelerators.find(QKeyCombination(mods, Qt::Key(key)).toCombined());
    if (it != m_accelerators.end())
        return it->second;
    // Punctuation that needs Shift on some layouts ("Ctrl+;").
    if ((mods & Qt::ShiftModifier) && key < 0x80 && !QChar(key).isLetterOrNumber()) {
        // Tried only after the exact key, so an accelerator that names Shift wins. With "Ctrl+;"
        // stored, a semicolon pressed with Ctrl and Shift is found here. Letters and digits are
        // left out, or Ctrl+Shift+S would run the command of Ctrl+S.
        it = m_accelerators.find(QKeyCombination(mods & ~Qt::ShiftModifier, Qt::Key(key)).toCombined());
        if (it != m_accelerators.end())
            return it->second;
    }
    return 0;
}

bool CCommandManager::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // An enabled command's accelerator comes before the focused control
        // and the menu mnemonics; a disabled one's key goes on to them
        // (Alt+E opens the Edit menu while Edit Item cannot run).
        auto* key = static_cast<QKeyEvent*>(event);
        if (IsOurs(watched) && IsEnabledKey(key)) {
            // Accepting tells Qt not to treat the key as a shortcut but to send it as an ordinary
            // KeyPress, which the next case turns into the command. Nothing is run here, or one
            // stroke would run it twice.
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // The rule is asked again, as this is a separate event. A key that is not an enabled
        // accelerator goes on to the focused control.
        if (!IsOurs(watched) || !IsEnabledKey(key))
            break;
        Execute(CommandForKey(key));
        return true;
    }
    case QEvent::WindowActivate:
        if (watched == m_window)
            RequestUpdate();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
