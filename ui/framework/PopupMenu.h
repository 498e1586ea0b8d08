// Context menus from menu resources: the resource's first pop-up, its
// entries run through the command manager of the owner's window (so the
// usual routing and update rules apply), or through the fallback target
// alone where the window has none.
#pragma once

#include <cstdint>

class ICommandTarget;
class QMenu;
class QWidget;

// A new menu owned by owner; null when the resource has no pop-up.
QMenu* BuildPopupMenu(uint32_t menuId, QWidget* owner, ICommandTarget* fallback);
