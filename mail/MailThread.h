// The background mail thread: lowest priority, sleeps until woken, and
// runs the sender loop whenever a queue is active and not empty. A wake
// given while it is sending is remembered.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CMailThread {
public:
    // work runs in the thread; hasWork says whether a run is worth it.
    CMailThread(std::function<void()> work, std::function<bool()> hasWork)
        : m_work(std::move(work)), m_hasWork(std::move(hasWork))
    {
    }
    ~CMailThread() { Stop({}); }

    bool IsRunning() const { return m_thread.joinable(); }
    void Start();
    void Wake();
    // beforeJoin runs after the run flag was cleared and before the join:
    // it cancels what the thread may be waiting for.
    void Stop(const std::function<void()>& beforeJoin);
    // Completed runs (for tests).
    uint32_t Runs() const;

private:
    void Main();

    std::function<void()> m_work;
    std::function<bool()> m_hasWork;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_run = false;
    bool m_pending = false;
    uint32_t m_runs = 0;
};
