#include "platform/FailureCause.h"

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
