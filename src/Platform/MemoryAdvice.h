// Platform::adviseLargePages: asks the kernel to back a large buffer that has not been written yet with
// large pages where it can (transparent huge pages in "madvise" mode). Writing a fresh buffer of many
// megabytes otherwise takes a page fault per 4 KiB page, which costs far more than the bytes written. Only
// the whole pages inside the range are advised; a refusal (no support, a kernel without it) changes nothing.
#pragma once

#include <cstddef>

namespace Platform {

// Buffers below this size are left alone.
constexpr size_t kLargePageAdviceMinimum = size_t(1) << 20;

void adviseLargePages(const void* data, size_t bytes);

} // namespace Platform
