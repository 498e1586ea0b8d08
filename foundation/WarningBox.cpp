#include "foundation/WarningBox.h"

#include "platform/StringTable.h"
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
    const char* text = FindTableString((baseId + index - 1) & 0xFFFF);
    return WarningBox(text ? text : "");
}
