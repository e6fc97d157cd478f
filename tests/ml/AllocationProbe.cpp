/*
 * Replaces the global operator new and delete with malloc and free, so that each request arriving
 * there first raises one shared atomic maximum, which the probe functions reset and read.
 */
#include "AllocationProbe.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> largest{0};
}

namespace tarvek::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
bool probeActive() { return false; }
#else
bool probeActive() { return true; }
#endif

void resetLargestAllocation() { largest.store(0); }
std::size_t largestAllocation() { return largest.load(); }

}  // namespace tarvek::test

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

namespace {
void* allocate(std::size_t size) {
    std::size_t seen = largest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop also ends once another thread has stored an
    // equal or larger size.
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
    // malloc(0) may return null, which would be mistaken for exhaustion here.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#endif
