/*
 * Replaces the global operator new and delete with versions on malloc and free that can count
 * allocations. Each form of new goes through allocate or allocateAligned, which call
 * countAllocation before asking for memory. While g_counting is set, the frame thread's
 * allocations go to the counter of the current phase, with call stacks of some of them if
 * g_tracing is on, and those of other threads go to one shared total. Releases are not counted.
 */
#include "AllocationCount.h"

#include <execinfo.h>

#include <algorithm>
#include <cstdlib>
#include <new>

// Every global allocation function of the process comes here (the shared libraries' C++ code too).
namespace framebench {

std::atomic<bool> g_counting{false};
// False in each new thread until set there. The phase counters and traces are plain variables, so
// only one thread at a time may count with it set.
thread_local bool t_frameThread = false;
int32_t g_phase = 0;
std::array<uint64_t, 16> g_phaseAllocations{};
std::atomic<uint64_t> g_otherAllocations{0};
bool g_tracing = false;
std::array<AllocationTrace, kTraceSlots> g_traces{};
size_t g_traceCount = 0;

namespace {

thread_local bool t_tracing = false;

// One in 16 counted allocations of the frame's thread, chosen at random, leaves its call stack when asked. (A
// fixed stride would keep hitting the same allocations of a frame whose count divides it, and miss the rest.)
void traceAllocation() {
    // A xorshift generator: from a nonzero seed it never reaches 0, while 0 would stay 0 and pass
    // the test below each time.
    static uint64_t state = 0x9E3779B97F4A7C15ull;
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    if ((state & 15) != 0 || g_traceCount >= kTraceSlots || t_tracing)
        return;
    // If backtrace itself allocates with new, the call comes back to this function and must not
    // start another trace.
    t_tracing = true;
    AllocationTrace& trace = g_traces[g_traceCount++];
    trace.depth = backtrace(trace.frames.data(), int(trace.frames.size()));
    t_tracing = false;
}

void countAllocation() {
    if (!g_counting.load(std::memory_order_relaxed))
        return;
    if (t_frameThread) {
        // The mask keeps the index within the 16 slots: phase 17 counts in slot 1.
        ++g_phaseAllocations[size_t(g_phase) & 15];
        if (g_tracing)
            traceAllocation();
    } else {
        g_otherAllocations.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace

void* allocate(std::size_t size) {
    countAllocation();
    // malloc(0) may return null, which operator new would take for failure, so an empty request
    // asks for 1 byte.
    return std::malloc(size != 0 ? size : 1);
}

void* allocateAligned(std::size_t size, std::align_val_t align) {
    countAllocation();
    void* p = nullptr;
    // posix_memalign refuses an alignment below the size of a pointer: 4 becomes 8 on a 64-bit
    // platform.
    const std::size_t a = std::max(std::size_t(align), sizeof(void*));
    return posix_memalign(&p, a, size != 0 ? size : 1) == 0 ? p : nullptr;
}

} // namespace framebench

// This form must not return null, so failure becomes an exception; the nothrow forms pass the null
// on.
void* operator new(std::size_t size) {
    if (void* p = framebench::allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = framebench::allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return framebench::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return framebench::allocate(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
    if (void* p = framebench::allocateAligned(size, align))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
    if (void* p = framebench::allocateAligned(size, align))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return framebench::allocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return framebench::allocateAligned(size, align);
}
// free suits the aligned forms below too, since memory from posix_memalign is released the same
// way as that from malloc; null is ignored.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}

