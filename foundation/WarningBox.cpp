#include "foundation/WarningBox.h"

#include "foundation/Strings.h"
#include "platform/FailureCause.h"
#include "platform/UserInterface.h"

int WarningBox(const std::string& text)
{
    // Only a status warning takes the cause: another warning is no report
    // of that failure.
    return UI().Warning(text.rfind("Error ", 0) == 0 ? WithFailureCause(text) : text);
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
