#include "Platform/MemoryAdvice.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace Platform {

void adviseLargePages(const void* data, size_t bytes) {
    if (!data || bytes < kLargePageAdviceMinimum)
        return;
    static const uintptr_t page = [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        return static_cast<uintptr_t>(size > 0 ? size : 4096);
    }();
    const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
    if (end <= start)
        return;
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
}

} // namespace Platform
