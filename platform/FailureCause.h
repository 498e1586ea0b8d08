// The system's words for the last failed write ("No space left on
// device"), kept for the warning that tells the failure's status
// (foundation/WarningBox.h) rather than shown in a box of their own. Each
// thread keeps its own; a new command starts without one.
#pragma once

#include <string>

void NoteFailureCause(const std::string& cause);
std::string TakeFailureCause();
void ClearFailureCause();
