/*
 * Logs what the program shows and answers message boxes from the script, falling back on the
 * default answer for the buttons. Each call that shows something first notes whether it came from
 * a foreign thread. Status boxes live in a map by id until they are destroyed, while their texts
 * stay in a separate log.
 */
#include "tests/support/RecordingUserInterface.h"

#include <algorithm>

int CRecordingUserInterface::MessageBox(const std::string& text, MsgIcon icon, MsgButtons buttons,
                                        int defaultAnswer)
{
    NoteThread();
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
    NoteThread();
    const StatusBoxId id = m_next++;
    openStatusBoxes[id] = text;
    statusBoxTexts.push_back(text);
    return id;
}

void CRecordingUserInterface::SetStatusBoxText(StatusBoxId box, const std::string& text)
{
    NoteThread();
    auto it = openStatusBoxes.find(box);
    if (it != openStatusBoxes.end())
        it->second = text;
    // Logged even when the box is no longer open.
    statusBoxTexts.push_back(text);
}

void CRecordingUserInterface::DestroyStatusBox(StatusBoxId box)
{
    NoteThread();
    openStatusBoxes.erase(box);
}

// Open status boxes and the id counter are left alone, so boxes created before it can still be
// updated and destroyed.
void CRecordingUserInterface::Clear()
{
    script.clear();
    shown.clear();
    statusBoxTexts.clear();
    statusTexts.clear();
    idleCalls = 0;
    offThreadCalls = 0;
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
