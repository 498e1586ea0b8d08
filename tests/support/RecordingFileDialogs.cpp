/*
 * Both dialogs log the request, flagged true for a save and false for an open, then take the next
 * answer from one shared script.
 */
#include "tests/support/RecordingFileDialogs.h"

std::optional<std::string> CRecordingFileDialogs::Next()
{
    if (script.empty())
        return std::nullopt;
    // A scripted nullopt also cancels, but uses up its turn.
    std::optional<std::string> answer = std::move(script.front());
    script.pop_front();
    return answer;
}

std::optional<std::string> CRecordingFileDialogs::AskSaveFileName(const FileDialogRequest& request)
{
    asked.push_back({true, request});
    return Next();
}

std::optional<std::string> CRecordingFileDialogs::AskOpenFileName(const FileDialogRequest& request)
{
    asked.push_back({false, request});
    return Next();
}
