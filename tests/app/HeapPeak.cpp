/*
 * Keeps a running total of heap bytes and remembers its highest value from StartHeapCount on.
 * Allocations and releases, seen through the sanitizer hooks or through replacements that forward
 * to glibc's own functions, pass their change in size to Held, which ignores them until counting
 * is on. The counters are atomic because any thread may allocate.
 */
#include "tests/app/HeapPeak.h"

#include <atomic>
#include <cstddef>

namespace {

std::atomic<bool> g_counting{false};
// Signed, since blocks allocated before the count started may be freed during it and take the
// total below zero.
std::atomic<int64_t> g_held{0};
std::atomic<int64_t> g_peak{0};

void Held(int64_t change)
{
    if (!g_counting.load(std::memory_order_relaxed))
        return;
    const int64_t now = g_held.fetch_add(change, std::memory_order_relaxed) + change;
    int64_t peak = g_peak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once another thread has stored a higher
    // value.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

}  // namespace

void StartHeapCount()
{
    g_counting = false;
    g_held = 0;
    g_peak = 0;
    g_counting = true;
}

uint64_t HeapPeakBytes()
{
    return uint64_t(g_peak.load());
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// From the sanitizers' allocator interface (GCC installs no header for it).
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);

extern "C" void __sanitizer_malloc_hook(const volatile void*, size_t size)
{
    Held(int64_t(size));
}

extern "C" void __sanitizer_free_hook(const volatile void* ptr)
{
    if (ptr)
        Held(-int64_t(__sanitizer_get_allocated_size(ptr)));
}

#else
#include <malloc.h>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

void* malloc(size_t size)
{
    void* p = __libc_malloc(size);
    if (p)
        Held(int64_t(malloc_usable_size(p)));
    return p;
}

void* calloc(size_t n, size_t size)
{
    void* p = __libc_calloc(n, size);
    if (p)
        Held(int64_t(malloc_usable_size(p)));
    return p;
}

void* realloc(void* old, size_t size)
{
    // Read beforehand, because realloc may release the old block.
    const int64_t before = old ? int64_t(malloc_usable_size(old)) : 0;
    void* p = __libc_realloc(old, size);
    if (p)
        Held(int64_t(malloc_usable_size(p)) - before);
    else if (size == 0)
        Held(-before);
    return p;
}

void free(void* p)
{
    if (p)
        Held(-int64_t(malloc_usable_size(p)));
    __libc_free(p);
}
}
#endif
