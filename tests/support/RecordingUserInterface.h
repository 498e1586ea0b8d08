// The user-interface sink of the tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <thread>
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
    void SetStatusText(const std::string& text) override
    {
        NoteThread();
        statusTexts.push_back(text);
    }
    // Threads of the engine idle too (a wait beside the main thread).
    void Idle() override
    {
        NoteThread();
        ++idleCalls;
    }

    void Answer(int answer) { script.push_back(answer); }
    std::vector<std::string> Texts() const;
    bool Saw(const std::string& text) const;
    void Clear();

    std::deque<int> script;
    std::vector<Shown> shown;
    std::vector<std::string> statusBoxTexts;  // every text a status box showed
    std::map<StatusBoxId, std::string> openStatusBoxes;
    std::vector<std::string> statusTexts;
    std::atomic<uint64_t> idleCalls{0};
    // Calls from a thread other than the one that made this sink, where no
    // box could be answered.
    std::atomic<uint32_t> offThreadCalls{0};

private:
    void NoteThread()
    {
        if (std::this_thread::get_id() != m_thread)
            ++offThreadCalls;
    }

    const std::thread::id m_thread = std::this_thread::get_id();
    StatusBoxId m_next = 1;
};
