// Called by the database engine while it waits for a file lock and inside
// its long loops, so the user interface stays alive.
#pragma once

#include <cstdint>

void IdleHook(uint32_t value);  // value is not used
