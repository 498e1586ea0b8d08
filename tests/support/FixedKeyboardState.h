// The keyboard of the tests.
#pragma once

#include "platform/Keyboard.h"

#include <optional>

// For tests: answers the modifiers and the locks it is given; no locks
// given, it stands for a display without a keyboard state.
class CFixedKeyboardState : public IKeyboardState {
public:
    explicit CFixedKeyboardState(KeyModifiers m = {}) : m_modifiers(m) {}
    KeyModifiers Modifiers() override { return m_modifiers; }
    bool Locks(LockKeys& locks) override
    {
        if (!m_locks)
            return false;
        locks = *m_locks;
        return true;
    }
    void Set(KeyModifiers m) { m_modifiers = m; }
    void SetLocks(std::optional<LockKeys> locks) { m_locks = locks; }

private:
    KeyModifiers m_modifiers;
    std::optional<LockKeys> m_locks;
};
