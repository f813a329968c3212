/*
 * Builds the mirror in three steps: a memfd sized to one half, a reserved region of two halves,
 * and two shared mappings of the same file pages placed over that region. A step that fails undoes
 * the earlier ones and reports through failed(), whose result keeps a null base.
 * releaseMirroredMemory uses that null base to tell a failed set-up from a live one.
 */
#include "Platform/MirroredMemory.h"

#include "Platform/SystemInfo.h"

#include <cerrno>

#include <sys/mman.h>
#include <unistd.h>

namespace Platform {

size_t mirrorPageSize() {
    const uint32_t size = pageSize();
    return size > 0 ? size : 4096;
}

namespace {
MirroredMemory failed(const char* step, int error) {
    MirroredMemory memory;
    memory.failedStep = step;
    memory.error = error;
    return memory;
}
} // namespace

MirroredMemory createMirroredMemory(size_t size) {
    const size_t page = mirrorPageSize();
    // With 4096-byte pages 8192 passes and 6000 fails; the cap also keeps 2 * size from
    // overflowing.
    if (size == 0 || size % page != 0 || size > (static_cast<size_t>(1) << 40))
        return failed("Buffer allocation", EINVAL);

    const int fd = memfd_create("orrindal-ring", MFD_CLOEXEC);
    if (fd < 0)
        return failed("Create memory entry", errno);
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        // close() may change errno, so it is saved first.
        const int error = errno;
        close(fd);
        return failed("Create memory entry", error);
    }
    // Reserve the whole region first, so that both halves land next to each other.
    void* region = mmap(nullptr, 2 * size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) {
        const int error = errno;
        close(fd);
        return failed("Buffer allocation", error);
    }
    auto* base = static_cast<unsigned char*>(region);
    for (int half = 0; half < 2; ++half) {
        void* at = base + half * size;
        // MAP_FIXED replaces the reserved pages in place, and MAP_SHARED makes a write through one
        // half appear in the other.
        void* mapped = mmap(at, size, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_SHARED, fd, 0);
        if (mapped != at) {
            const int error = mapped == MAP_FAILED ? errno : EFAULT;
            munmap(region, 2 * size);
            close(fd);
            return failed("Map buffer memory", error);
        }
    }
    close(fd); // the mappings keep the memory
    MirroredMemory memory;
    memory.base = base;
    memory.size = size;
    return memory;
}

void releaseMirroredMemory(MirroredMemory& memory) {
    if (memory.base)
        munmap(memory.base, 2 * memory.size);
    memory.base = nullptr;
    memory.size = 0;
}

} // namespace Platform
