// A thread about to allocate much has its heap grown once, ahead.
#pragma once

#include <cstddef>

// The C library gives each further thread a heap of its own and grows it
// a page at a time as the thread allocates, each step a call into the
// kernel that changes the process's memory map while the other threads
// wait. This grows the thread's heap by about bytes in large steps and
// hands them back as one free block, which the thread's later allocations
// split without a call; a small block kept until the end keeps the heap
// from shrinking back meanwhile. Nothing where the library grows heaps
// otherwise.
class CThreadHeapReserve {
public:
    explicit CThreadHeapReserve(size_t bytes);
    ~CThreadHeapReserve();
    CThreadHeapReserve(const CThreadHeapReserve&) = delete;
    CThreadHeapReserve& operator=(const CThreadHeapReserve&) = delete;

private:
    void* m_guard = nullptr;
};
