// The Edit menu over the focused edit field of a form or pane: Undo, Cut,
// Copy, Paste, Delete and Select All, with their update rules.
#pragma once

#include "foundation/CommandTarget.h"

#include <cstdint>

class QWidget;

bool IsEditCommand(uint32_t id);
// Both answer false for a command that is not an Edit command; otherwise
// they speak for it, acting only on an edit field that lies in scope.
bool UpdateEditCommand(QWidget* scope, CCmdUI& cmdUI);
bool RunEditCommand(QWidget* scope, uint32_t id);
