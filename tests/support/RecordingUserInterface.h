// The user-interface sink of the tests.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/UserInterface.h"

// Records everything shown and answers from a script (first in, first
// out); with an empty script each box gets its default answer.
class CRecordingUserInterface : public IUserInterface {
public:
    struct Shown {
        std::string text;
        MsgIcon icon;
        MsgButtons buttons;
        int answer;
    };

    int MessageBox(const std::string& text, MsgIcon icon, MsgButtons buttons, int defaultAnswer = 0) override;
    StatusBoxId CreateStatusBox(const std::string& text) override;
    void SetStatusBoxText(StatusBoxId box, const std::string& text) override;
    void DestroyStatusBox(StatusBoxId box) override;
    void SetStatusText(const std::string& text) override { statusTexts.push_back(text); }
    void Idle() override { ++idleCalls; }

    void Answer(int answer) { script.push_back(answer); }
    std::vector<std::string> Texts() const;
    bool Saw(const std::string& text) const;
    void Clear();

    std::deque<int> script;
    std::vector<Shown> shown;
    std::vector<std::string> statusBoxTexts;  // every text a status box showed
    std::map<StatusBoxId, std::string> openStatusBoxes;
    std::vector<std::string> statusTexts;
    uint64_t idleCalls = 0;

private:
    StatusBoxId m_next = 1;
};
