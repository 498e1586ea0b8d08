// The system's words for the last failed write ("No space left on
// device"), kept for the warning that tells the failure's status
// (foundation/WarningBox.h) rather than shown in a box of their own. Each
// thread keeps its own; a new command starts without one.
#pragma once

#include <string>

void NoteFailureCause(const std::string& cause);
std::string TakeFailureCause();
void ClearFailureCause();
// The text with the cause kept (taken) after it, for a box that tells a
// failed status.
std::string WithFailureCause(const std::string& text);
// A cause no warning took (the status went unsaid): in an information box
// of its own, as the only word of that failure. Commands and ticks end so.
void TellUntoldFailureCause();
