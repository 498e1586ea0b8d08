/*
 * Supplies the time and sleeping from the standard libraries, or from a clock a caller has put in
 * place. Clock() chooses on each call, so a replacement given to SetClock counts from the next
 * call on and must outlive its use.
 */
#include "platform/Clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace {

class CSystemClock : public IClock {
public:
    uint64_t MonotonicMs() override
    {
        using namespace std::chrono;
        return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }

    LocalTimeFields LocalNow() override
    {
        const std::time_t now = std::time(nullptr);
        std::tm tm {};
        localtime_r(&now, &tm);
        // tm counts years from 1900, months and weekdays from 0: tm_year 126 with tm_mon 0 is
        // January 2026.
        return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday + 1};
    }

    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

CSystemClock g_systemClock;
IClock* g_clock = nullptr;

}  // namespace

// An injected clock that does not override this still reports the system's UTC time.
LocalTimeFields IClock::UtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm {};
    gmtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday + 1};
}

IClock& Clock()
{
    return g_clock ? *g_clock : g_systemClock;
}

void SetClock(IClock* clock)
{
    g_clock = clock;
}
