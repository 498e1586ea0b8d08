// Installs a service for a scope: the guard's end puts the default back, so
// a test that returns early (a failed ASSERT) or forgets the second half
// of a Set...() pair cannot leave its double installed for the next test.
//
//   CRecordingUserInterface ui;
//   CServiceGuard uiGuard(SetUserInterface, &ui);
#pragma once

#include "tests/support/RecordingUserInterface.h"

template <class Service>
class CServiceGuard {
public:
    using Setter = void (*)(Service*);

    CServiceGuard(Setter set, Service* service) : m_set(set) { m_set(service); }
    ~CServiceGuard() { Restore(); }
    CServiceGuard(const CServiceGuard&) = delete;
    CServiceGuard& operator=(const CServiceGuard&) = delete;

    // Puts the default back now, for a test that goes on without the double.
    void Restore()
    {
        if (m_set)
            m_set(nullptr);
        m_set = nullptr;
    }

private:
    Setter m_set;
};

// Deduces the service from the setter, for a double of a derived class.
template <class Service, class Double>
CServiceGuard(void (*)(Service*), Double*) -> CServiceGuard<Service>;
