/*
 * Runs the work in a loop on one thread, which sleeps on a condition variable between passes. The
 * run and pending flags are shared under the mutex, which is released during the work so that Wake
 * and Stop don't wait for it.
 */
#include "mail/MailThread.h"

#include <sys/resource.h>
#include <unistd.h>

void CMailThread::Start()
{
    if (m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        // Set before the thread exists, or Main could find it false and end at once.
        m_run = true;
        m_pending = false;
    }
    m_thread = std::thread([this] { Main(); });
}

void CMailThread::Wake()
{
    if (!m_thread.joinable() || !m_hasWork())
        return;
    std::lock_guard lock(m_mutex);
    m_pending = true;
    m_wake.notify_one();
}

void CMailThread::Stop(const std::function<void()>& beforeJoin)
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_run = false;
        m_wake.notify_one();
    }
    if (beforeJoin)
        beforeJoin();
    m_thread.join();
}

uint32_t CMailThread::Runs() const
{
    std::lock_guard lock(m_mutex);
    return m_runs;
}

void CMailThread::Main()
{
    // Advisory: the lowest priority for this thread alone.
    ::setpriority(PRIO_PROCESS, ::gettid(), 19);
    std::unique_lock lock(m_mutex);
    while (m_run) {
        // Cleared before the work is looked for: a Wake from here on sets it again, and the wait
        // below then returns at once.
        m_pending = false;
        lock.unlock();
        if (m_hasWork())
            m_work();
        lock.lock();
        // Counts a pass even when there was no work.
        ++m_runs;
        m_wake.wait(lock, [this] { return m_pending || !m_run; });
    }
}
