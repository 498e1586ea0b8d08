/*
 * Replaces the program's operator new and delete with forms built on malloc and free. The new
 * forms all pass through Allocate, which throws and counts a refusal when the flag is up and the
 * caller is not the owning thread. Constructing a CFailingHeap names the owner and raises the
 * flag; destroying it lowers the flag.
 */
#include "tests/store/FailingHeap.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

std::atomic<bool> g_failing{false};
std::atomic<unsigned long> g_refused{0};
std::thread::id g_owner;  // written only while g_failing is false

void* Allocate(std::size_t n)
{
    // The acquire load pairs with the constructor's release store, so a thread that sees the flag
    // up also sees the owner.
    if (g_failing.load(std::memory_order_acquire) && std::this_thread::get_id() != g_owner) {
        g_refused.fetch_add(1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would pass for a full heap.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

void* AllocateOrNull(std::size_t n) noexcept
{
    try {
        return Allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

CFailingHeap::CFailingHeap()
{
    g_owner = std::this_thread::get_id();
    g_failing.store(true, std::memory_order_release);
}

CFailingHeap::~CFailingHeap()
{
    g_failing.store(false, std::memory_order_release);
}

unsigned long CFailingHeap::Refused()
{
    // The count is not reset between objects, so compare two readings.
    return g_refused.load();
}

// Every plain and array form goes to malloc and free, so that each pair
// matches whichever form freed it.
void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return AllocateOrNull(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return AllocateOrNull(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
