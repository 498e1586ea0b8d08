// The keyboard of the tests.
#pragma once

#include "platform/Keyboard.h"

// For tests: answers the modifiers it is given.
class CFixedKeyboardState : public IKeyboardState {
public:
    explicit CFixedKeyboardState(KeyModifiers m = {}) : m_modifiers(m) {}
    KeyModifiers Modifiers() override { return m_modifiers; }
    void Set(KeyModifiers m) { m_modifiers = m; }

private:
    KeyModifiers m_modifiers;
};
