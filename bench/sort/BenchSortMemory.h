// The peak memory of an open whose sort keeps keys (BenchSortMemory.cpp).
#pragma once

#include <cstdint>

namespace bench {

// Writes a project of count defects and measures its open, and its open and
// a sort by summary, each in a fresh process started with
// "--sort-memory <path> <live bytes> <field>".
void SortMemory(uint32_t count);
[[noreturn]] void MeasureSortMemory(const char* path, uint64_t liveBytes, uint16_t field);

}  // namespace bench
