/*
 * Routes messages to the installed interface or, until there is one, to a built-in one that prints
 * to stderr and answers through DefaultAnswer. The installed pointer is only borrowed: nothing
 * here deletes it.
 */
#include "platform/UserInterface.h"

#include <algorithm>
#include <cstdio>

int DefaultAnswer(MsgButtons buttons, int defaultAnswer)
{
    // An answer named by the caller wins, so yesNo with IDNO gives IDNO; with 0 it gives the first
    // button, IDYES.
    if (defaultAnswer)
        return defaultAnswer;
    switch (buttons) {
    case MsgButtons::ok:
    case MsgButtons::okCancel: return IDOK;
    case MsgButtons::retryCancel: return IDRETRY;
    case MsgButtons::yesNo:
    case MsgButtons::yesNoCancel: return IDYES;
    }
    return IDOK;
}

namespace {

// Used before a front is installed (and by command-line tools): prints the
// text and takes the default button.
class CStderrUserInterface : public IUserInterface {
public:
    int MessageBox(const std::string& text, MsgIcon, MsgButtons buttons, int defaultAnswer) override
    {
        std::fprintf(stderr, "Orvantile: %s\n", text.c_str());
        return DefaultAnswer(buttons, defaultAnswer);
    }
    // Not 0, which would mean that there is no box.
    StatusBoxId CreateStatusBox(const std::string&) override { return 1; }
    void SetStatusBoxText(StatusBoxId, const std::string&) override {}
    void DestroyStatusBox(StatusBoxId) override {}
    void SetStatusText(const std::string&) override {}
};

CStderrUserInterface g_stderrUi;
IUserInterface* g_ui = nullptr;

}  // namespace

IUserInterface& UI()
{
    return g_ui ? *g_ui : g_stderrUi;
}

void SetUserInterface(IUserInterface* ui)
{
    g_ui = ui;
}

