// The exclamation-icon warning box that carries most messages to the user.
#pragma once

#include <cstdint>
#include <string>

int WarningBox(const std::string& text);
void WarningBoxText(const std::string& text);
// String-table entry baseId + index - 1; an empty box when it is missing.
int WarningBoxId(uint32_t baseId, uint32_t index);

// A warning of a failed status ("Error 1011 occured ...") carries the
// system's words for the failed write kept before it (NoteFailureCause,
// platform/FailureCause.h): one box says what failed and why.
