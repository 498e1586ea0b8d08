#include "foundation/WarningBox.h"

#include "foundation/Strings.h"
#include "platform/FailureCause.h"
#include "platform/UserInterface.h"

int WarningBox(const std::string& text)
{
    // Only a status warning takes the cause: another warning is no report
    // of that failure.
    if (text.rfind("Error ", 0) == 0)
        if (const std::string cause = TakeFailureCause(); !cause.empty())
            return UI().Warning(text + "\n\n" + cause + ".");
    return UI().Warning(text);
}

void WarningBoxText(const std::string& text)
{
    (void)WarningBox(text);  // an OK box: its answer says nothing
}

int WarningBoxId(uint32_t baseId, uint32_t index)
{
    char buffer[256];
    LoadIndexedString(buffer, static_cast<uint16_t>(baseId), static_cast<uint16_t>(index));
    return WarningBox(buffer);
}
