// The mirrored storage: both halves are the same memory, and each failure names its step and error.
#include <cerrno>

#include <gtest/gtest.h>

#include "Platform/MirroredMemory.h"
#include "TestSupport/ScopedFileSizeLimit.h"

namespace mirroredmemorytest {


// Writes every 997th byte of the first half and expects each value at size + k in the second. The
// odd step gives neighbouring probes different values (0, 229, 202), so a shifted mapping would
// show.
TEST(MirroredMemoryTest, HalvesAreTheSameMemory) {
    const size_t size = 2 * Platform::mirrorPageSize();
    Platform::MirroredMemory memory = Platform::createMirroredMemory(size);
    ASSERT_NE(memory.base, nullptr) << memory.failedStep << " " << memory.error;
    EXPECT_EQ(memory.size, size);
    for (size_t k = 0; k < size; k += 997)
        memory.base[k] = static_cast<unsigned char>(k);
    for (size_t k = 0; k < size; k += 997)
        EXPECT_EQ(memory.base[size + k], static_cast<unsigned char>(k)) << k;
    // The other direction: the last byte is written through the second half and read through the
    // first.
    memory.base[2 * size - 1] = 0xAB;
    EXPECT_EQ(memory.base[size - 1], 0xAB);
    Platform::releaseMirroredMemory(memory);
    EXPECT_EQ(memory.base, nullptr);
    Platform::releaseMirroredMemory(memory); // nothing left to release
}

TEST(MirroredMemoryTest, FailuresNameTheirStep) {
    const size_t page = Platform::mirrorPageSize();
    // None of these is a positive multiple of the page size, so each gets EINVAL.
    for (size_t size : {size_t{0}, page + 1, page / 2}) {
        Platform::MirroredMemory memory = Platform::createMirroredMemory(size);
        EXPECT_EQ(memory.base, nullptr) << size;
        EXPECT_STREQ(memory.failedStep, "Buffer allocation");
        EXPECT_EQ(memory.error, EINVAL);
    }
    // Set after the loop so that it meets a valid size, which then fails at another step.
    testsupport::ScopedFileSizeLimit limit(0);
    Platform::MirroredMemory memory = Platform::createMirroredMemory(page);
    EXPECT_EQ(memory.base, nullptr);
    EXPECT_STREQ(memory.failedStep, "Create memory entry");
    EXPECT_EQ(memory.error, EFBIG);
}

} // namespace mirroredmemorytest
