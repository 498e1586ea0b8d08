/*
 * Gives the user interface one round of idle work per call.
 */
#include "foundation/Idle.h"

#include "platform/UserInterface.h"

void IdleHook(uint32_t)
{
    UI().Idle();
}
