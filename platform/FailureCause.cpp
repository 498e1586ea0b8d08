/*
 * Holds one failure text per thread, a newer one replacing the older; taking it empties the slot,
 * so a cause is told once at most.
 */
#include "platform/FailureCause.h"

#include "platform/UserInterface.h"

#include <utility>

namespace {
thread_local std::string t_failureCause;
}  // namespace

void NoteFailureCause(const std::string& cause)
{
    t_failureCause = cause;
}

std::string TakeFailureCause()
{
    return std::exchange(t_failureCause, std::string());
}

void ClearFailureCause()
{
    t_failureCause.clear();
}

std::string WithFailureCause(const std::string& text)
{
    const std::string cause = TakeFailureCause();
    // "Not saved." with the cause "Disk full" becomes "Not saved.", a blank line, then "Disk
    // full.".
    return cause.empty() ? text : text + "\n\n" + cause + ".";
}

void TellUntoldFailureCause()
{
    if (const std::string cause = TakeFailureCause(); !cause.empty())
        (void)UI().Information(cause);  // an OK box: its answer says nothing
}
