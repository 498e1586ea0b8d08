/*
 * Answers help requests through a replaceable service; until one is set, a built-in one only shows
 * a message.
 */
#include "ui/framework/HelpService.h"

#include "platform/UserInterface.h"

const char* const kHelpNotInstalledText = "Help for this topic is not installed.";

namespace {

class CNoHelpFileService : public IHelpService {
public:
    void ShowHelp(uint32_t, HelpCommand) override { UI().Information(kHelpNotInstalledText); }
};

CNoHelpFileService g_defaultHelp;
IHelpService* g_help = nullptr;

}  // namespace

IHelpService& HelpService()
{
    return g_help ? *g_help : g_defaultHelp;
}

void SetHelpService(IHelpService* service)
{
    // Only the pointer is kept, so the service must outlive its use here.
    g_help = service;
}
