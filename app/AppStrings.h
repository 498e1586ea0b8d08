// String-table texts for the application's logic.
#pragma once

#include <cstdint>
#include <string>

#include "platform/StringTable.h"

// The entry's text; empty when the table has no such id.
inline std::string AppString(uint32_t id)
{
    const char* text = FindTableString(id);
    return text ? std::string(text) : std::string();
}
