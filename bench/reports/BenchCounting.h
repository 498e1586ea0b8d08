#pragma once

#include <cstdint>

// Prints the figures of the trend and distribution tables against SQLite.
int RunCountingBench(uint32_t defects, int rounds);
