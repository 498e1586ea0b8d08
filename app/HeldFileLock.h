// The file lock of a shared file for the length of a scope (none in a file
// opened without locking, or when the caller holds it already).
#pragma once

#include "store/DBEngine.h"
#include "store/DBRecordList.h"

#include <cstdint>
#include <memory>

class CHeldFileLock {
public:
    explicit CHeldFileLock(CDBEngine& engine) : m_engine(engine)
    {
        m_took = engine.IsLockingEnabled() && !engine.IsFileLockHeld();
        if (m_took)
            m_status = engine.Lock(true);
        if (m_status)
            m_took = false;
    }
    ~CHeldFileLock()
    {
        // Nothing was written under it; a byte that stays locked frees
        // with the file's descriptor and only delays the others meanwhile.
        if (m_took)
            (void)m_engine.Unlock(false);
    }
    CHeldFileLock(const CHeldFileLock&) = delete;
    CHeldFileLock& operator=(const CHeldFileLock&) = delete;
    uint32_t Status() const { return m_status; }

private:
    CDBEngine& m_engine;
    bool m_took = false;
    uint32_t m_status = 0;
};

// The file lock for a scope, a busy file asked about as the tables' own
// writes ask; none, with the status, when it could not be had.
inline std::unique_ptr<CHeldFileLock> HoldFileLockAsking(CDBEngine& engine, uint32_t& status)
{
    std::unique_ptr<CHeldFileLock> hold;
    status = RetryWhileBusy([&] {
        hold = std::make_unique<CHeldFileLock>(engine);
        return DBStatus(hold->Status());
    });
    if (status)
        hold.reset();
    return hold;
}
