/*
 * Finds the edit field that has the keyboard focus inside a given scope and applies the Edit
 * commands to it. Updating and running share one rule: a run first asks the update code whether
 * the command is enabled and does nothing if it is not. The true or false answer tells only
 * whether the id is an Edit command, not whether anything was done. The focus is looked up anew on
 * every call and nothing is kept between calls.
 */
#include "ui/framework/EditCommands.h"

#include "resources/CommandIds.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <algorithm>
#include <iterator>

namespace {

constexpr uint32_t kEditCommands[] = {ID_EDIT_UNDO, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_EDIT_DELETE,
                                      ID_EDIT_SELECT_ALL};

// The focused edit field when it lies in the scope.
struct FocusedEdit {
    // At most one of the two pointers is set. The queries below fall back to text when line is
    // null, so the bool test must come before them.
    QLineEdit* line = nullptr;
    QPlainTextEdit* text = nullptr;
    explicit operator bool() const { return line || text; }
    bool ReadOnly() const { return line ? line->isReadOnly() : text->isReadOnly(); }
    bool HasSelection() const { return line ? line->hasSelectedText() : text->textCursor().hasSelection(); }
    bool CanUndo() const { return line ? line->isUndoAvailable() : text->document()->isUndoAvailable(); }
};

FocusedEdit FocusedEditOf(QWidget* scope)
{
    FocusedEdit edit;
    QWidget* focus = QApplication::focusWidget();
    // An edit in another window does not count, even if that window belongs to the scope.
    if (!focus || !scope || !scope->isAncestorOf(focus))
        return edit;
    edit.line = qobject_cast<QLineEdit*>(focus);
    // Fields of other classes leave both pointers null, so the result tests false.
    edit.text = edit.line ? nullptr : qobject_cast<QPlainTextEdit*>(focus);
    return edit;
}

}  // namespace

bool IsEditCommand(uint32_t id)
{
    return std::find(std::begin(kEditCommands), std::end(kEditCommands), id) != std::end(kEditCommands);
}

bool UpdateEditCommand(QWidget* scope, CCmdUI& cmdUI)
{
    const uint32_t id = cmdUI.GetID();
    if (!IsEditCommand(id))
        return false;
    const FocusedEdit edit = FocusedEditOf(scope);
    bool enabled = false;
    if (edit) {
        switch (id) {
        case ID_EDIT_UNDO: enabled = !edit.ReadOnly() && edit.CanUndo(); break;
        case ID_EDIT_PASTE:
            // Only text counts: with nothing but a picture on the clipboard, Paste stays disabled.
            enabled = !edit.ReadOnly() && !QApplication::clipboard()->text().isEmpty();
            break;
        case ID_EDIT_SELECT_ALL: enabled = true; break;
        default: enabled = edit.HasSelection(); break;
        }
    }
    // Without a focused edit the command is disabled but still answered for.
    cmdUI.Enable(enabled);
    return true;
}

bool RunEditCommand(QWidget* scope, uint32_t id)
{
    if (!IsEditCommand(id))
        return false;
    CCmdUI state(id);
    // Puts the command through the update rule again, so a call that comes past a greyed menu item
    // runs nothing.
    UpdateEditCommand(scope, state);
    const FocusedEdit edit = FocusedEditOf(scope);
    // Still true: the id was an Edit command, so the caller should not take it for one that is
    // not.
    if (!state.IsEnabled() || !edit)
        return true;
    switch (id) {
    case ID_EDIT_UNDO: edit.line ? edit.line->undo() : edit.text->undo(); break;
    case ID_EDIT_CUT: edit.line ? edit.line->cut() : edit.text->cut(); break;
    case ID_EDIT_COPY: edit.line ? edit.line->copy() : edit.text->copy(); break;
    case ID_EDIT_PASTE: edit.line ? edit.line->paste() : edit.text->paste(); break;
    case ID_EDIT_DELETE:
        if (edit.line)
            edit.line->del();
        else
            edit.text->textCursor().removeSelectedText();
        break;
    case ID_EDIT_SELECT_ALL:
        if (edit.line) {
            edit.line->selectAll();
        } else {
            edit.text->selectAll();
            edit.text->ensureCursorVisible();
        }
        break;
    default: break;
    }
    return true;
}
