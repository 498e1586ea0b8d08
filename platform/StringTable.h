// The program's string table (compiled in from resources/).
#pragma once

#include <cstdint>
#include <string>

// The entry's text, or nullptr when the table has no such id.
const char* FindTableString(uint32_t id);
bool HasTableString(uint32_t id);
// The entry's text; empty when the table has no such id.
std::string TableText(uint32_t id);
// The entry's text; fallback when the table has no such id.
std::string TableText(uint32_t id, const char* fallback);
