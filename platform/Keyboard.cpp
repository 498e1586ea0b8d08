/*
 * Answers questions about modifier and lock keys from one IKeyboardState, asked afresh at each
 * call; it is not owned and must outlive its use.
 */
#include "platform/Keyboard.h"

namespace {
IKeyboardState* g_state = nullptr;

KeyModifiers Current()
{
    return g_state ? g_state->Modifiers() : KeyModifiers{};
}
}  // namespace

void SetKeyboardState(IKeyboardState* state)
{
    g_state = state;
}

bool IsCtrlDown()
{
    return Current().ctrl;
}

bool IsShiftDown()
{
    return Current().shift;
}

bool IsAltDown()
{
    return Current().alt;
}

bool ReadLockKeys(LockKeys& locks)
{
    return g_state && g_state->Locks(locks);
}
