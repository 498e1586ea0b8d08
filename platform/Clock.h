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
    virtual void SleepMs(uint32_t ms) = 0;
};

IClock& Clock();
void SetClock(IClock* clock);  // nullptr restores the system clock

// A clock for tests: time stands still until advanced; sleeping advances it.
class CManualClock : public IClock {
public:
    uint64_t MonotonicMs() override { return m_ms; }
    LocalTimeFields LocalNow() override { return m_local; }
    void SleepMs(uint32_t ms) override { m_ms += ms; m_sleptMs += ms; }

    void Advance(uint64_t ms) { m_ms += ms; }
    void SetMonotonic(uint64_t ms) { m_ms = ms; }
    void SetLocal(const LocalTimeFields& t) { m_local = t; }
    uint64_t SleptMs() const { return m_sleptMs; }

private:
    uint64_t m_ms = 1000;
    uint64_t m_sleptMs = 0;
    LocalTimeFields m_local{2026, 1, 1, 12, 0, 0, 5};
};
