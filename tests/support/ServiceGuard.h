// Installs a service for a scope: the guard's end puts the default back, so
// a test that returns early (a failed ASSERT) or forgets the second half
// of a Set...() pair cannot leave its double installed for the next test.
//
//   CRecordingUserInterface ui;
//   CServiceGuard uiGuard(SetUserInterface, &ui);
#pragma once

#include "tests/support/RecordingUserInterface.h"

#include <memory>
#include <vector>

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

// The guards a fixture takes in SetUp (or a support object in its
// constructor), put back last first when it ends. Declared as the fixture's
// last member it ends before the doubles it installed. Restore puts one
// back earlier, for a service whose object goes before the fixture does.
class CServiceGuards {
public:
    CServiceGuards() = default;
    CServiceGuards(const CServiceGuards&) = delete;
    CServiceGuards& operator=(const CServiceGuards&) = delete;
    ~CServiceGuards()
    {
        while (!m_guards.empty())
            m_guards.pop_back();
    }

    template <class Service, class Double>
    void Install(void (*set)(Service*), Double* service)
    {
        m_guards.push_back(std::make_unique<Held<Service>>(set, service));
    }
    template <class Service>
    void Restore(void (*set)(Service*))
    {
        for (auto& guard : m_guards)
            if (guard->Restores(reinterpret_cast<void (*)()>(set)))
                guard->Restore();
    }

private:
    struct Base {
        virtual ~Base() = default;
        virtual bool Restores(void (*set)()) const = 0;
        virtual void Restore() = 0;
    };
    template <class Service>
    struct Held : Base {
        Held(void (*set)(Service*), Service* service) : setter(set), guard(set, service) {}
        bool Restores(void (*set)()) const override { return reinterpret_cast<void (*)()>(setter) == set; }
        void Restore() override { guard.Restore(); }
        void (*setter)(Service*);
        CServiceGuard<Service> guard;
    };
    std::vector<std::unique_ptr<Base>> m_guards;
};
