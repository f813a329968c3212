// The frame benchmark's count of allocations: the program replaces every global allocation function
// (AllocationCount.cpp, a file of its own so that no caller sees the pairing of malloc and free inlined).
// While g_counting is set, an allocation on a thread marked as the frame's is added to the entry of the phase
// the frame is in (g_phase), one on any other thread to g_otherAllocations.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace framebench {

extern std::atomic<bool> g_counting;
extern thread_local bool t_frameThread;
// Written by the frame's thread only.
extern int32_t g_phase;
extern std::array<uint64_t, 16> g_phaseAllocations;
extern std::atomic<uint64_t> g_otherAllocations;

// With g_tracing set, the call stacks of a sample of the frame's thread's counted allocations (at most
// kTraceSlots) are kept in g_traces (the report lists the commonest).
struct AllocationTrace {
    std::array<void*, 12> frames{};
    int depth = 0;
};
inline constexpr size_t kTraceSlots = 4096;
extern bool g_tracing;
extern std::array<AllocationTrace, kTraceSlots> g_traces;
extern size_t g_traceCount;

void* allocate(std::size_t size);
void* allocateAligned(std::size_t size, std::align_val_t align);

} // namespace framebench
