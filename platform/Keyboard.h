// Whether a modifier key is held down now. Opening a project looks at Ctrl
// and Alt. Injectable; without a front, no key is down.
#pragma once

struct KeyModifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};

class IKeyboardState {
public:
    virtual ~IKeyboardState() = default;
    virtual KeyModifiers Modifiers() = 0;
};

void SetKeyboardState(IKeyboardState* state);  // nullptr: no key is down

bool IsCtrlDown();
bool IsShiftDown();
bool IsAltDown();

