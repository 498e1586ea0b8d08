// Whether a modifier key is held down now, and which lock keys are on.
// Opening a project looks at Ctrl and Alt; the status bar shows the locks.
// Injectable; without a front, no key is down and no lock is known.
#pragma once

struct KeyModifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};

// The keyboard's indicators.
struct LockKeys {
    bool caps = false;
    bool num = false;
    bool scroll = false;
};

class IKeyboardState {
public:
    virtual ~IKeyboardState() = default;
    virtual KeyModifiers Modifiers() = 0;
    // False where the platform gives no such state.
    virtual bool Locks(LockKeys& locks) = 0;
};

void SetKeyboardState(IKeyboardState* state);  // nullptr: no key is down

bool IsCtrlDown();
bool IsShiftDown();
bool IsAltDown();
// False, and locks untouched, where the platform gives no such state.
bool ReadLockKeys(LockKeys& locks);

