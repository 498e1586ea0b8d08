// The most heap a stretch of code held at once, counted at every
// allocation: with AddressSanitizer through its allocation hooks, else by
// standing in for malloc and free. Reserved but untouched memory counts
// too, which the resident size of a process does not show.
#pragma once

#include <cstdint>

void StartHeapCount();
// Bytes above what was held at StartHeapCount.
uint64_t HeapPeakBytes();
