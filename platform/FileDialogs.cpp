#include "platform/FileDialogs.h"

namespace {

class CCancellingFileDialogs : public IFileDialogs {
public:
    std::optional<std::string> AskSaveFileName(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::string> AskOpenFileName(const FileDialogRequest&) override { return std::nullopt; }
};

CCancellingFileDialogs g_cancelling;
IFileDialogs* g_dialogs = nullptr;

}  // namespace

IFileDialogs& FileDialogs()
{
    return g_dialogs ? *g_dialogs : g_cancelling;
}

void SetFileDialogs(IFileDialogs* dialogs)
{
    g_dialogs = dialogs;
}

std::optional<std::string> CRecordingFileDialogs::Next()
{
    if (script.empty())
        return std::nullopt;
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
