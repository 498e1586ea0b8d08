// Monotonic and wall clocks, and sleeping. Injectable so waits and periods
// are tested without sleeping.
#pragma once

#include <cstdint>

struct LocalTimeFields {
    int year = 1904;   // e.g. 2026
    int month = 1;     // 1..12
    int day = 1;       // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 1;   // 1 = Sunday .. 7 = Saturday
};

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds since an arbitrary start; never goes back, never wraps.
    virtual uint64_t MonotonicMs() = 0;
    virtual LocalTimeFields LocalNow() = 0;
    // The same moment in UTC, which every copy of the program shares
    // whatever its zone.
    virtual LocalTimeFields UtcNow();
    virtual void SleepMs(uint32_t ms) = 0;
};

IClock& Clock();
void SetClock(IClock* clock);  // nullptr restores the system clock

