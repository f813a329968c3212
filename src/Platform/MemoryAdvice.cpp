#include "Platform/MemoryAdvice.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace Platform {

namespace {

// Calls madvise with `advice` on the whole pages inside [data, data + bytes), for ranges of at least
// kLargePageAdviceMinimum bytes.
void adviseWholePages(const void* data, size_t bytes, int advice) {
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
    ::madvise(reinterpret_cast<void*>(start), end - start, advice);
}

} // namespace

void adviseLargePages(const void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
    adviseWholePages(data, bytes, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void adviseFreeable(const void* data, size_t bytes) {
#ifdef MADV_FREE
    adviseWholePages(data, bytes, MADV_FREE);
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace Platform
