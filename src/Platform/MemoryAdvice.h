// Platform::adviseLargePages: asks the kernel to back a large buffer that has not been written yet with
// large pages where it can (transparent huge pages in "madvise" mode). Writing a fresh buffer of many
// megabytes otherwise takes a page fault per 4 KiB page, which costs far more than the bytes written. Only
// the whole pages inside the range are advised; a refusal (no support, a kernel without it) changes nothing.
//
// Platform::adviseFreeable: tells the kernel that the content of a large buffer kept for later use is no
// longer needed (MADV_FREE). The pages stay in place and are written again without a page fault, unless
// memory runs short, in which case the kernel takes them back and they read as zeros until written. Only
// the whole pages inside the range are advised: bytes before the first and after the last whole page keep
// their content.
#pragma once

#include <cstddef>

namespace Platform {

// Buffers below this size are left alone.
constexpr size_t kLargePageAdviceMinimum = size_t(1) << 20;

void adviseLargePages(const void* data, size_t bytes);

// For a buffer whose bytes nobody reads before writing them again; below kLargePageAdviceMinimum nothing.
void adviseFreeable(const void* data, size_t bytes);

} // namespace Platform
