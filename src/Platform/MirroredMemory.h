// Platform::MirroredMemory: storage mapped twice, back to back, so that the bytes at base + k and
// base + size + k are the same memory for every k below size. A ring buffer over it hands out every range of
// at most `size` bytes as one contiguous piece. Made from a memfd mapped twice into a reserved region.
#pragma once

#include <cstddef>

namespace Platform {

struct MirroredMemory {
    unsigned char* base = nullptr; // null when the set-up failed
    size_t size = 0;               // bytes of one half
    // On failure: the step that failed ("Create memory entry", "Buffer allocation", "Map buffer memory") and
    // its error number.
    const char* failedStep = nullptr;
    int error = 0;
};

// Bytes of a virtual-memory page as the mirror needs them: pageSize() (SystemInfo.h), 4096 when the system
// cannot say.
size_t mirrorPageSize();

// Sets up `size` bytes mirrored once (2 x size of address space). `size` must be a non-zero multiple of
// mirrorPageSize(); anything else fails at "Buffer allocation" with EINVAL. Nothing is left reserved on
// failure.
MirroredMemory createMirroredMemory(size_t size);

// Unmaps both halves of memory made by createMirroredMemory; nothing for a failed one.
void releaseMirroredMemory(MirroredMemory& memory);

} // namespace Platform
