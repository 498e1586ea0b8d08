// The user-interface sink: every message box, question and status box goes
// through it. The Qt front shows real boxes; tests script the answers and
// check the texts.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

enum class MsgIcon { none, exclamation, information, question, stop };
enum class MsgButtons { ok, okCancel, retryCancel, yesNo, yesNoCancel };
// Answers carry the classic button numbers the callers compare with.
enum MsgAnswer : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

using StatusBoxId = uint32_t;  // 0 = none

class IUserInterface {
public:
    virtual ~IUserInterface() = default;
    // defaultAnswer is the answer of the default button (0: the first).
    virtual int MessageBox(const std::string& text, MsgIcon icon, MsgButtons buttons,
                           int defaultAnswer = 0) = 0;
    virtual StatusBoxId CreateStatusBox(const std::string& text) = 0;
    virtual void SetStatusBoxText(StatusBoxId box, const std::string& text) = 0;
    virtual void DestroyStatusBox(StatusBoxId box) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    // While the program waits on something outside it (the desktop's
    // keyring), the status line says so in place of its text; the pop puts
    // back what it said before, or the text set meanwhile. Waits nest.
    virtual void PushWaitText(const std::string& text) { (void)text; }
    virtual void PopWaitText() {}
    // Called inside long waits and loops so the front can stay alive.
    virtual void Idle() {}
    // The same inside a wait of stoppable long work (platform/LongWork.h)
    // that holds nothing between its steps, such as the mail check's wait
    // for the server: the user's input is handled too, so the window
    // answers, while commands stay refused and a close stops the work.
    virtual void IdleAnswering() { Idle(); }

    // Conveniences.
    int Warning(const std::string& text) { return MessageBox(text, MsgIcon::exclamation, MsgButtons::ok); }
    int Information(const std::string& text) { return MessageBox(text, MsgIcon::information, MsgButtons::ok); }
    bool AskOkCancel(const std::string& text, MsgIcon icon = MsgIcon::exclamation) {
        return MessageBox(text, icon, MsgButtons::okCancel) == IDOK;
    }
    bool AskRetryCancel(const std::string& text, MsgIcon icon = MsgIcon::exclamation) {
        return MessageBox(text, icon, MsgButtons::retryCancel) == IDRETRY;
    }
    bool AskYesNo(const std::string& text, bool defaultYes = true, MsgIcon icon = MsgIcon::question) {
        return MessageBox(text, icon, MsgButtons::yesNo, defaultYes ? IDYES : IDNO) == IDYES;
    }
};

IUserInterface& UI();
void SetUserInterface(IUserInterface* ui);  // nullptr restores the default (stderr, default answers)

int DefaultAnswer(MsgButtons buttons, int defaultAnswer);
