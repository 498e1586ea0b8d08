// The open and save dialogs of the tests.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileDialogs.h"

// Records every request and answers from a script (first in, first out);
// with an empty script each dialog is cancelled.
class CRecordingFileDialogs : public IFileDialogs {
public:
    struct Asked {
        bool save = false;
        FileDialogRequest request;
    };

    std::optional<std::string> AskSaveFileName(const FileDialogRequest& request) override;
    std::optional<std::string> AskOpenFileName(const FileDialogRequest& request) override;

    void Answer(std::optional<std::string> path) { script.push_back(std::move(path)); }

    std::deque<std::optional<std::string>> script;
    std::vector<Asked> asked;

private:
    std::optional<std::string> Next();
};
