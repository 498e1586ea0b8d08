// Run-time identities of objects, unique within the process. The numbers
// go to each thread in blocks, so that objects made on several threads at
// once (the start's defect builders) never share one and seldom meet on
// the counter. Identities only: they say nothing of the order of making.
#pragma once

#include <atomic>
#include <cstdint>

// One counter per Tag.
template <class Tag>
uint32_t TakeSerial()
{
    constexpr uint32_t kBlock = 256;
    static std::atomic<uint32_t> counter{1};
    thread_local uint32_t next = 0, end = 0;
    if (next == end) {
        next = counter.fetch_add(kBlock, std::memory_order_relaxed);
        end = next + kBlock;
    }
    return next++;
}
