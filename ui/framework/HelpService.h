// The one way to help: F1, the Help menu and the dialogs' help requests.
// No help file is installed; the default service says so.
#pragma once

#include <cstdint>

enum class HelpCommand { contents, context, helpOnHelp, search };

class IHelpService {
public:
    virtual ~IHelpService() = default;
    virtual void ShowHelp(uint32_t context, HelpCommand command) = 0;
};

IHelpService& HelpService();
void SetHelpService(IHelpService* service);  // nullptr: the default

extern const char* const kHelpNotInstalledText;
