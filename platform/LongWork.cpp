/*
 * Counts nested long work and tells observers when the count leaves zero or returns to it. A
 * CStoppableWorkScope counts as long work through its m_work member and links to the scope around
 * it, so StopLongWork can walk outwards from the innermost. The function that follows a stop waits
 * until TakeAfterStoppedWork finds no work running. The mutex covers only the observers; keep the
 * chain and that function on one thread.
 */
#include "platform/LongWork.h"

#include "platform/UserInterface.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace {
// Only the interface thread changes it; atomic so a reader elsewhere is no race.
std::atomic<int> g_longWork {0};
// The stoppable work running, innermost first, and how many.
CStoppableWorkScope* g_stoppable = nullptr;
int g_stoppableCount = 0;
const void* g_afterOwner = nullptr;
std::function<void()> g_after;

std::mutex g_observersMutex;
std::map<int, std::function<void()>> g_observers;
int g_nextObserver = 1;

void TellObservers()
{
    std::map<int, std::function<void()>> observers;
    {
        const std::lock_guard<std::mutex> hold(g_observersMutex);
        // Observers are called from a copy, outside the lock, so they may add or remove observers
        // without deadlock.
        observers = g_observers;
    }
    for (auto& [id, observer] : observers)
        observer();
}
}  // namespace

bool LongWorkRunning()
{
    return g_longWork.load() > 0;
}

bool RefusedInsideLongWork()
{
    if (!LongWorkRunning())
        return false;
    UI().Information(kLongWorkRunningText);
    return true;
}

void BeginLongWork()
{
    if (++g_longWork == 1)
        TellObservers();
}

void EndLongWork()
{
    if (--g_longWork == 0)
        TellObservers();
}

int AddLongWorkObserver(std::function<void()> observer)
{
    const std::lock_guard<std::mutex> hold(g_observersMutex);
    const int id = g_nextObserver++;
    g_observers[id] = std::move(observer);
    return id;
}

void RemoveLongWorkObserver(int id)
{
    const std::lock_guard<std::mutex> hold(g_observersMutex);
    g_observers.erase(id);
}

CStoppableWorkScope::CStoppableWorkScope(std::function<void()> stop) : m_stop(std::move(stop)), m_outer(g_stoppable)
{
    g_stoppable = this;
    ++g_stoppableCount;
}

CStoppableWorkScope::~CStoppableWorkScope()
{
    // Scopes must end in the reverse order of their start, or the chain would lead to one already
    // gone.
    g_stoppable = m_outer;
    --g_stoppableCount;
}

bool StopLongWork(const void* owner, std::function<void()> then)
{
    // Work that holds a status box or a lock wait cannot be stopped.
    if (!g_stoppable || g_longWork.load() != g_stoppableCount)
        return false;
    for (CStoppableWorkScope* work = g_stoppable; work; work = work->m_outer) {
        if (!work->m_stopped && work->m_stop)
            work->m_stop();
        work->m_stopped = true;
    }
    // A later stop replaces the owner and function kept here.
    g_afterOwner = owner;
    g_after = std::move(then);
    return true;
}

std::function<void()> TakeAfterStoppedWork()
{
    if (LongWorkRunning())
        return {};
    g_afterOwner = nullptr;
    return std::exchange(g_after, {});
}

void ForgetAfterStoppedWork(const void* owner)
{
    if (owner && owner == g_afterOwner) {
        g_afterOwner = nullptr;
        g_after = {};
    }
}
