/*
 * Turns a menu resource into a QMenu. The rows are walked once with a stack of open pop-ups, and
 * each entry carries its command id as action data. Opening a pop-up updates its entries and
 * choosing an entry runs its command, through the window's command manager while that exists,
 * otherwise through the fallback.
 */
#include "ui/framework/PopupMenu.h"

#include "ui/framework/CommandManager.h"
#include "ui/framework/ResourceTables.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <vector>

namespace {

CCommandManager* ManagerOf(QWidget* owner)
{
    QWidget* window = owner ? owner->window() : nullptr;
    return window ? window->findChild<CCommandManager*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// The fallback's own rule: its update handler, else enabled when it has a handler.
CCmdUI TargetState(ICommandTarget* target, uint32_t id)
{
    // An update handler that never sets the enabled state has no say in it; the entry then follows
    // HasCommand.
    CCmdUI state(id);
    if (!target->OnUpdateCommand(state) || !state.EnableWasSet())
        state.Enable(target->HasCommand(id));
    return state;
}

}  // namespace

// The menu's handlers hold fallback as a plain pointer, so unless null it must outlive the menu.
QMenu* BuildPopupMenu(uint32_t menuId, QWidget* owner, ICommandTarget* fallback)
{
    // Guarded, as the menu may outlive the manager; once this is null the handlers turn to
    // fallback.
    QPointer<CCommandManager> manager = ManagerOf(owner);
    QMenu* root = nullptr;
    // The top is the pop-up being filled. Entries before the first pop-up find the stack empty and
    // are skipped.
    std::vector<QMenu*> stack;
    for (const MenuRow& row : FindMenuResource(menuId)) {
        const QString text = QString::fromUtf8(row.text);
        switch (row.kind) {
        case MenuRowKind::popup: {
            QMenu* menu = !root ? (root = new QMenu(text, owner)) : stack.back()->addMenu(text);
            QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, manager, fallback] {
                if (manager) {
                    manager->UpdateMenu(menu);
                    return;
                }
                for (QAction* a : menu->actions())
                    if (!a->menu() && !a->isSeparator() && a->data().isValid())
                        a->setEnabled(fallback && TargetState(fallback, a->data().toUInt()).IsEnabled());
            });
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
                const uint32_t id = row.command;
                QAction* action = stack.back()->addAction(text);
                action->setData(id);
                // The fallback's state is asked again here, as it may have changed since the menu
                // opened.
                QObject::connect(action, &QAction::triggered, action, [id, manager, fallback] {
                    if (manager) {
                        manager->Execute(id);
                    } else if (fallback && TargetState(fallback, id).IsEnabled()) {
                        fallback->OnCommand(id);
                    }
                });
            }
            break;
        case MenuRowKind::windowList: break;
        }
        if (root && stack.empty())
            break;  // the first pop-up only
    }
    return root;
}
