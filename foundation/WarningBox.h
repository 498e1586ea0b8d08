// The exclamation-icon warning box that carries most messages to the user.
#pragma once

#include <cstdint>
#include <string>

int WarningBox(const std::string& text);
void WarningBoxText(const std::string& text);
// String-table entry baseId + index - 1; an empty box when it is missing.
int WarningBoxId(uint32_t baseId, uint32_t index);
