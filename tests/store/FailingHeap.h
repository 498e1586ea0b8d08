// While one of these lives, every allocation through operator new made on
// a thread other than the one that made it fails with std::bad_alloc: how
// a helper thread meets a full heap. The test binary's operator new is
// replaced for this (FailingHeap.cpp); otherwise it is malloc's.
#pragma once

class CFailingHeap {
public:
    CFailingHeap();
    ~CFailingHeap();
    CFailingHeap(const CFailingHeap&) = delete;
    CFailingHeap& operator=(const CFailingHeap&) = delete;
    // Allocations refused so far.
    static unsigned long Refused();
};
