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

