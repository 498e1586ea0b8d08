#include "platform/ThreadHeap.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

CThreadHeapReserve::CThreadHeapReserve(size_t bytes)
{
#ifdef __GLIBC__
    // Below the size the library maps apart, so the blocks come from the
    // thread's heap, one after another; at most what one heap holds.
    constexpr size_t kBlock = 64 * 1024;
    constexpr size_t kMost = 48 * 1024 * 1024;
    bytes = std::min(bytes, kMost);
    std::vector<void*> blocks;
    blocks.reserve(bytes / kBlock + 1);
    for (size_t got = 0; got < bytes; got += kBlock) {
        void* block = std::malloc(kBlock);
        if (!block)
            break;
        blocks.push_back(block);
    }
    if (blocks.size() < 2) {
        for (void* block : blocks)
            std::free(block);
        return;
    }
    // All but the last, in the order taken: each joins the free one before
    // it, into one free block that later allocations split. The last one
    // keeps it from the heap's top, which would hand its pages back.
    for (size_t i = 0; i + 1 < blocks.size(); ++i)
        std::free(blocks[i]);
    m_guard = blocks.back();
#else
    (void)bytes;
#endif
}

CThreadHeapReserve::~CThreadHeapReserve()
{
    std::free(m_guard);
}
