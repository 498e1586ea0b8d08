// The modeless status box of a long operation, destroyed with the object
// whatever the outcome: the box holds the long-work count, and a box an
// exception skipped would leave the shell refusing every command.
#pragma once

#include "platform/UserInterface.h"

#include <string>

class CStatusBoxScope {
public:
    explicit CStatusBoxScope(const std::string& text) : m_box(UI().CreateStatusBox(text)) {}
    ~CStatusBoxScope() { Close(); }
    CStatusBoxScope(const CStatusBoxScope&) = delete;
    CStatusBoxScope& operator=(const CStatusBoxScope&) = delete;
    void Set(const std::string& text)
    {
        if (m_box)
            UI().SetStatusBoxText(m_box, text);
    }
    // Ends the box before the scope does (a message box follows it).
    void Close()
    {
        if (const StatusBoxId box = m_box) {
            m_box = 0;
            UI().DestroyStatusBox(box);
        }
    }

private:
    StatusBoxId m_box = 0;
};
