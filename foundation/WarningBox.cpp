#include "foundation/WarningBox.h"

#include "foundation/Strings.h"
#include "platform/UserInterface.h"

int WarningBox(const std::string& text)
{
    return UI().Warning(text);
}

void WarningBoxText(const std::string& text)
{
    UI().Warning(text);
}

int WarningBoxId(uint32_t baseId, uint32_t index)
{
    char buffer[256];
    LoadIndexedString(buffer, static_cast<uint16_t>(baseId), static_cast<uint16_t>(index));
    return WarningBox(buffer);
}
