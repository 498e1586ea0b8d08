// The Qt side of the commands: menus, tool bars and accelerators built from
// the resource tables, each command's state from its update rule (when a
// menu opens; for the tool bar whenever the state may have changed), and
// commands run only when their update rule enables them.
#pragma once

#include "ui/framework/CommandRouter.h"

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <span>
#include <vector>

struct MenuRow;
class QAction;
class QMainWindow;
class QMdiArea;
class QMenu;
class QMenuBar;
class QToolBar;

class CCommandManager : public QObject {
    Q_OBJECT
public:
    // window: where the accelerators work (and its child widgets).
    CCommandManager(QWidget* window, CCommandRouter& router);
    ~CCommandManager() override;

    void BuildMenuBar(uint32_t menuId, QMenuBar* bar, QMdiArea* windowListArea = nullptr);
    // A context menu (owned by parent) from the first pop-up of a menu
    // resource; its entries run through this manager. Null without one.
    QMenu* BuildPopupMenu(uint32_t menuId, QWidget* parent);
    void BuildToolBar(uint32_t toolBarId, QToolBar* bar);
    void LoadAccelerators(uint32_t acceleratorId);

    // Runs the command when its update rule enables it; true when a
    // handler ran.
    bool Execute(uint32_t id);
    // Applies the update rules to the tool bar (now / soon).
    void UpdateToolBars();
    void RequestUpdate();
    void UpdateMenu(QMenu* menu);

    QAction* MenuAction(uint32_t id) const;  // the first menu entry of the command
    QAction* ToolBarAction(uint32_t id) const;
    uint32_t AcceleratorCommand(const QKeySequence& key) const;  // 0: none

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AddMenuRows(std::span<const MenuRow> rows, const std::function<QMenu*(const QString&)>& newTop,
                     bool menuBar);
    void Apply(QAction* action, const CCmdUI& state);
    QAction* NewAction(uint32_t id, const QString& text, QObject* parent);
    bool IsOurs(QObject* watched) const;
    uint32_t CommandForKey(const class QKeyEvent* event) const;
    bool IsEnabledKey(const class QKeyEvent* event) const;  // an accelerator whose command may run
    void FillWindowList(QMenu* menu);

    QPointer<QWidget> m_window;
    CCommandRouter& m_router;
    std::multimap<uint32_t, QAction*> m_menuActions;
    std::map<uint32_t, QAction*> m_toolActions;
    std::map<QAction*, QString> m_baseText;  // resource texts, with their shortcut part
    std::map<int, uint32_t> m_accelerators;  // QKeyCombination::toCombined()
    std::vector<QAction*> m_windowListActions;
    QPointer<QMdiArea> m_windowArea;
    QMenu* m_windowMenu = nullptr;
    bool m_updatePending = false;
    int m_longWorkObserver = 0;
};
