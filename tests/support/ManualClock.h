// The clock of the tests.
#pragma once

#include <cstdint>

#include "platform/Clock.h"

// A clock for tests: time stands still until advanced; sleeping advances it.
class CManualClock : public IClock {
public:
    uint64_t MonotonicMs() override { return m_ms; }
    LocalTimeFields LocalNow() override { return m_local; }
    // A manual clock keeps no zone: its time is taken as UTC too.
    LocalTimeFields UtcNow() override { return m_local; }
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
