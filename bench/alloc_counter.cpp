/*
 * Replaces the global operator new and delete so that each plain or array allocation adds to two
 * shared atomic totals before malloc serves it; frees leave the totals alone, so they count
 * requests, not live memory.
 */
#include "alloc_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<size_t> g_count{0};
std::atomic<size_t> g_bytes{0};

void* counted(std::size_t n) {
    g_count.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_add(n, std::memory_order_relaxed);
    // malloc(0) may return null, which would read as out of memory here, so a zero-byte request
    // asks for 1.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

namespace alloc_counter {
size_t count() { return g_count.load(); }
size_t bytes() { return g_bytes.load(); }
void reset() {
    g_count = 0;
    g_bytes = 0;
}
}  // namespace alloc_counter

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
