// The file lock of a shared file for the length of a scope (none in a file
// opened without locking, or when the caller holds it already).
#pragma once

#include "store/DBEngine.h"

#include <cstdint>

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
