#include "platform/UserInterface.h"

#include <algorithm>
#include <cstdio>

int DefaultAnswer(MsgButtons buttons, int defaultAnswer)
{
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

int CRecordingUserInterface::MessageBox(const std::string& text, MsgIcon icon, MsgButtons buttons,
                                        int defaultAnswer)
{
    int answer = DefaultAnswer(buttons, defaultAnswer);
    if (!script.empty()) {
        answer = script.front();
        script.pop_front();
    }
    shown.push_back({text, icon, buttons, answer});
    return answer;
}

StatusBoxId CRecordingUserInterface::CreateStatusBox(const std::string& text)
{
    const StatusBoxId id = m_next++;
    openStatusBoxes[id] = text;
    statusBoxTexts.push_back(text);
    return id;
}

void CRecordingUserInterface::SetStatusBoxText(StatusBoxId box, const std::string& text)
{
    auto it = openStatusBoxes.find(box);
    if (it != openStatusBoxes.end())
        it->second = text;
    statusBoxTexts.push_back(text);
}

void CRecordingUserInterface::DestroyStatusBox(StatusBoxId box)
{
    openStatusBoxes.erase(box);
}

std::vector<std::string> CRecordingUserInterface::Texts() const
{
    std::vector<std::string> out;
    for (const auto& s : shown)
        out.push_back(s.text);
    return out;
}

bool CRecordingUserInterface::Saw(const std::string& text) const
{
    return std::any_of(shown.begin(), shown.end(), [&](const Shown& s) { return s.text == text; });
}

void CRecordingUserInterface::Clear()
{
    script.clear();
    shown.clear();
    statusBoxTexts.clear();
    statusTexts.clear();
    idleCalls = 0;
}
