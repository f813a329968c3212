// LargeBufferCache: large storage kept and handed back with the content of the taker, small or oversized
// buffers refused, the preference between kept buffers, and messages that reuse a kept buffer reading only
// their own bytes.
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "Net/Wire/LargeBufferCache.h"
#include "Net/Wire/Request.h"
#include "Utils/Storage/MemStorage.h"

namespace largebuffercachetest {

constexpr size_t kMiB = size_t(1) << 20;

ByteString filled(size_t capacity, unsigned char value) {
    ByteString b;
    b.reserve(capacity);
    b.assign(capacity / 2, value);
    return b;
}

class LargeBufferCacheTest : public ::testing::Test {
protected:
    void SetUp() override { LargeBufferCache::clear(); }
    void TearDown() override { LargeBufferCache::clear(); }
};

TEST_F(LargeBufferCacheTest, KeptStorageReturnsWithTheTakersContent) {
    ByteString big = filled(4 * kMiB, 'x');
    const unsigned char* storage = big.data();
    LargeBufferCache::give(big);
    EXPECT_TRUE(big.empty());
    EXPECT_EQ(LargeBufferCache::keptCount(), 1u);

    ByteString small(reinterpret_cast<const unsigned char*>("header"), 6);
    ASSERT_TRUE(LargeBufferCache::take(small, 2 * kMiB, 3 * kMiB));
    EXPECT_EQ(small.data(), storage);
    EXPECT_GE(small.capacity(), 4 * kMiB);
    EXPECT_EQ(small, ByteString(reinterpret_cast<const unsigned char*>("header"), 6));
    EXPECT_EQ(LargeBufferCache::keptCount(), 0u);
}

TEST_F(LargeBufferCacheTest, RefusesWhatItShouldNotKeepOrCannotServe) {
    ByteString small = filled(kMiB / 2, 's');
    LargeBufferCache::give(small);
    EXPECT_FALSE(small.empty()) << "a small buffer stays with its owner";
    ByteString huge = filled(LargeBufferCache::cm_maxCapacity + kMiB, 'h');
    LargeBufferCache::give(huge);
    EXPECT_FALSE(huge.empty());
    EXPECT_EQ(LargeBufferCache::keptCount(), 0u);

    ByteString two = filled(2 * kMiB, '2');
    LargeBufferCache::give(two);
    ByteString want;
    EXPECT_FALSE(LargeBufferCache::take(want, 8 * kMiB, 8 * kMiB)) << "nothing large enough";
    EXPECT_FALSE(LargeBufferCache::take(want, kMiB / 4, kMiB / 4)) << "small needs use the heap";
    EXPECT_TRUE(want.empty());
    EXPECT_EQ(LargeBufferCache::keptCount(), 1u);
}

TEST_F(LargeBufferCacheTest, PrefersTheSmallestThatHoldsThePreferredSizeAndKeepsTheLargest) {
    ByteString a = filled(2 * kMiB, 'a');
    ByteString b = filled(8 * kMiB, 'b');
    const unsigned char* storageB = b.data();
    LargeBufferCache::give(a);
    LargeBufferCache::give(b);
    ByteString c = filled(4 * kMiB, 'c');
    const unsigned char* storageC = c.data();
    LargeBufferCache::give(c); // full: replaces the 2 MiB one
    EXPECT_EQ(LargeBufferCache::keptCount(), LargeBufferCache::cm_maxBuffers);

    ByteString first;
    ASSERT_TRUE(LargeBufferCache::take(first, 1 * kMiB, 3 * kMiB));
    EXPECT_EQ(first.data(), storageC);
    ByteString second;
    ASSERT_TRUE(LargeBufferCache::take(second, 1 * kMiB, 3 * kMiB));
    EXPECT_EQ(second.data(), storageB);
}

// A kept buffer above the warm size has its pages handed to the kernel as freeable; a taker that writes over
// them in chunks, as a download does, reads back exactly what it wrote, up to the largest size kept.
TEST_F(LargeBufferCacheTest, StorageAdvisedFreeableHoldsWhatTheTakerWritesAgain) {
    ByteString old;
    LargeBufferCache::reserveFresh(old, LargeBufferCache::cm_warmCapacity + kMiB);
    old.assign(8 * kMiB, 'p'); // the pages the taker writes again were written before the advice
    const unsigned char* storage = old.data();
    LargeBufferCache::give(old);
    ASSERT_EQ(LargeBufferCache::keptCount(), 1u);

    ByteString expected(reinterpret_cast<const unsigned char*>("head"), 4);
    for (size_t i = 0; expected.size() < 8 * kMiB - 7; ++i)
        expected.push_back(static_cast<unsigned char>((i * 2654435761u) >> 13));
    ByteString taker(reinterpret_cast<const unsigned char*>("head"), 4);
    ASSERT_TRUE(LargeBufferCache::take(taker, expected.size(), expected.size()));
    EXPECT_EQ(taker.data(), storage);
    for (size_t at = 4; at < expected.size(); at += 16384)
        taker.append(expected, at, 16384);
    EXPECT_TRUE(taker == expected) << "bytes written after the advice must read back";

    // The largest size kept, far beyond what the taker writes (only the pages written are touched).
    ByteString largest;
    largest.reserve(LargeBufferCache::cm_maxCapacity);
    largest.assign(4096, 'l');
    LargeBufferCache::give(largest);
    EXPECT_TRUE(largest.empty());
    ByteString wanted;
    ASSERT_TRUE(LargeBufferCache::take(wanted, LargeBufferCache::cm_maxCapacity / 2, 0));
    EXPECT_GE(wanted.capacity(), LargeBufferCache::cm_maxCapacity);
}

// A message built in a kept buffer that held a longer earlier message carries only its own bytes.
TEST_F(LargeBufferCacheTest, MessagesReusingAKeptBufferReadTheirOwnBytes) {
    const ByteString firstBlob(6 * kMiB, 'f');
    {
        Request r("Iface", "first");
        r << firstBlob;
        r.makeHeaderFinal(true);
    }
    ASSERT_EQ(LargeBufferCache::keptCount(), 1u);
    ByteString secondBlob(2 * kMiB, 0);
    for (size_t i = 0; i < secondBlob.size(); ++i)
        secondBlob[i] = static_cast<unsigned char>(i * 7);
    Request sent("Iface", "second");
    sent << secondBlob << 42;
    sent.makeHeaderFinal(true);
    EXPECT_EQ(LargeBufferCache::keptCount(), 0u) << "the second message took the kept buffer";

    Request received("", "");
    received.construct(MemStorage(sent.buffer().m_buffer, false), ByteOrder(ByteOrder::sm_hostByteOrder));
    EXPECT_EQ(std::string(received.command()), "second");
    ByteString back;
    int number = 0;
    received >> back >> number;
    EXPECT_EQ(back, secondBlob);
    EXPECT_EQ(number, 42);
    EXPECT_EQ(received.nextType(), Request::kEnd);
}

} // namespace largebuffercachetest
