#include "platform/LongWork.h"

#include <atomic>

namespace {
// Only the interface thread changes it; atomic so a reader elsewhere is no race.
std::atomic<int> g_longWork {0};
}  // namespace

bool LongWorkRunning()
{
    return g_longWork.load() > 0;
}

void BeginLongWork()
{
    ++g_longWork;
}

void EndLongWork()
{
    --g_longWork;
}
