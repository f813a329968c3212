// The sample buffers: sizes of the ring, the mirror that makes wrapping ranges contiguous, the memory
// buffer's offsets, the holder the engine hands out (never one without storage), and the ring between two
// threads.
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioEngineMix/Source/core/AudioErrorHandler.h"
#include "AudioEngineMix/Source/utils/AudioDataIOBuffer.h"
#include "AudioEngineMix/Source/utils/MemoryBuffer.h"
#include "AudioEngineMix/Source/utils/StreamingRingBuffer.h"
#include "Platform/MirroredMemory.h"
#include "TestSupport/ScopedFileSizeLimit.h"

namespace samplebufferstest {

using namespace QXAudio;


// Exercises the sample buffers through the cycle their users follow: get a writing range, fill it,
// commit the write, then get a reading range and commit the read. A range only shows where bytes
// may go or come from; the commits are what move the fill. Several tests commit without writing,
// because they check just sizes and offsets. Reports raised on the way are gathered in this list,
// which a ReportCapture empties when it is created.
std::vector<std::string> g_reports;
void recordReport(bool, const char* message, int) {
    g_reports.push_back(message);
}

// Routes reports into the global list while it lives, then puts the previous handler back so later
// tests are unaffected.
class ReportCapture {
public:
    ReportCapture() {
        g_reports.clear();
        m_previous = AudioErrorHandler::SetReportHandler(&recordReport);
    }
    ~ReportCapture() { AudioErrorHandler::SetReportHandler(m_previous); }

private:
    AudioErrorHandler::ReportHandler m_previous;
};

TEST(StreamingRingBufferTest, TrueSizeIsTheNextPowerOfTwo) {
    // Zero and negative requests still give one byte. The last size does not fit a signed int,
    // which is why the expected sizes are unsigned.
    const struct {
        int bytes;
        unsigned size;
    } cases[] = {{0, 1},
                 {-5, 1},
                 {1, 1},
                 {2, 2},
                 {3, 4},
                 {1000, 1024},
                 {1024, 1024},
                 {1025, 2048},
                 {72000, 131072},
                 {0x40000000, 0x40000000u},
                 {0x40000001, 0x80000000u}};
    for (const auto& c : cases)
        EXPECT_EQ(StreamingRingBuffer::ComputeTrueStreamingBufferSize(c.bytes), c.size) << c.bytes;
}

TEST(StreamingRingBufferTest, MirroredSizeIsWholePages) {
    const int page = static_cast<int>(Platform::mirrorPageSize());
    ASSERT_EQ(page, 4096); // the sizes below assume 4096-byte pages
    // Sizes are powers of two as well as whole pages: 10000 bytes would fit three pages (12288)
    // but get 16384.
    const struct {
        unsigned asked;
        int size;
    } cases[] = {{0, 4096},    {1, 4096},      {1000, 4096},  {4096, 4096},
                 {4097, 8192}, {10000, 16384}, {65536, 65536}};
    for (const auto& c : cases) {
        StreamingRingBuffer ring(c.asked, false);
        ASSERT_TRUE(ring.HasStorage()) << c.asked;
        EXPECT_EQ(ring.GetSize(), c.size) << c.asked;
        EXPECT_TRUE(ring.IsEmpty());
    }
}

TEST(StreamingRingBufferTest, WriteAcrossTheEndAppearsAtTheStart) {
    StreamingRingBuffer ring(4096, false);
    ASSERT_EQ(ring.GetSize(), 4096);
    validStreamingRange range;
    ring.GetWritingRange(range);
    // A fresh ring writes at offset 0, so this is the start of its storage.
    unsigned char* base = range.data;
    // Writing and reading 4000 bytes leaves the ring empty with both offsets 96 bytes before the
    // end.
    ring.CommitWrite(4000);
    ring.CommitRead(4000);
    ring.GetWritingRange(range);
    ASSERT_EQ(range.data, base + 4000);
    // The whole ring is offered as one range although just 96 bytes lie before the end; the rest
    // is reached through the mirror.
    ASSERT_EQ(range.length, 4096u);
    std::vector<unsigned char> pattern(500);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<unsigned char>(i * 7 + 3);
    memcpy(range.data, pattern.data(), pattern.size()); // one copy into a range that wraps
    ring.CommitWrite(500);
    // Of the 500 bytes, 96 fit before the end, so pattern bytes 96 to 499 must appear at the start
    // of the storage.
    EXPECT_EQ(memcmp(base, pattern.data() + 96, 404), 0);
    ring.GetReadingRange(range);
    EXPECT_EQ(range.data, base + 4000);
    ASSERT_EQ(range.length, 500u);
    EXPECT_EQ(memcmp(range.data, pattern.data(), 500), 0);
    ring.CommitRead(500);
    ring.GetWritingRange(range);
    // 4000 + 500 wraps to 4500 - 4096 = 404.
    EXPECT_EQ(range.data, base + 404);
    EXPECT_TRUE(ring.IsEmpty());
}

TEST(StreamingRingBufferTest, FullEmptyResetAndOverlongCommits) {
    StreamingRingBuffer ring(4096, false);
    validStreamingRange range;
    ring.CommitWrite(5000); // cut to the free bytes
    EXPECT_TRUE(ring.IsFull());
    ring.GetWritingRange(range);
    EXPECT_EQ(range.length, 0u);
    ring.CommitRead(100);
    // A negative count changes nothing: the fill stays at 4096 - 100 = 3996.
    ring.CommitRead(-3);
    EXPECT_EQ(ring.GetFill(), 3996);
    ring.Reset(true, false); // everything readable again from offset 0
    ring.GetReadingRange(range);
    EXPECT_EQ(range.length, 4096u);
    ring.Reset(true, true);
    EXPECT_TRUE(ring.IsEmpty());
    ring.GetWritingRange(range);
    unsigned char* start = range.data;
    ring.GetReadingRange(range);
    EXPECT_EQ(range.data, start);
    // Filled with a non-null pointer and an odd length beforehand, so that any write to the range
    // would show.
    validStreamingRange kept{reinterpret_cast<unsigned char*>(&ring), 9};
    ring.GetReadingRange(kept, 10); // not read by offset
    EXPECT_EQ(kept.length, 9u);
}

TEST(StreamingRingBufferTest, PlainStorageEndsRangesAtTheEnd) {
    // Plain storage keeps the exact size asked for, with no rounding to pages or powers of two.
    StreamingRingBuffer ring(100, true);
    EXPECT_EQ(ring.GetSize(), 100);
    validStreamingRange range;
    ring.CommitWrite(90);
    ring.CommitRead(80);
    ring.GetWritingRange(range);
    EXPECT_EQ(range.length, 10u); // 90 free, but only 10 before the end
    ring.CommitWrite(10);
    ring.GetReadingRange(range);
    // Without a mirror the readable bytes still form one range here, since they run from 80 to 100
    // without wrapping.
    EXPECT_EQ(range.length, 20u);
    ring.CommitRead(20);
    ring.GetWritingRange(range);
    // Both offsets are back at the start, so nothing cuts the range short.
    EXPECT_EQ(range.length, 100u);
}

TEST(StreamingRingBufferTest, FailedMirrorReportsAndHandsOutNothing) {
    ReportCapture capture;
    {
        // The limit holds only inside this block, so the allocation after it fails for another
        // reason and gives a different report.
        testsupport::ScopedFileSizeLimit limit(0); // the memory file cannot be sized
        StreamingRingBuffer ring(4096, false);
        EXPECT_FALSE(ring.HasStorage());
        // Starts out filled, so the null pointer and zero length below must have been set by the
        // call.
        validStreamingRange range{reinterpret_cast<unsigned char*>(&ring), 5};
        ring.GetWritingRange(range);
        EXPECT_EQ(range.data, nullptr);
        EXPECT_EQ(range.length, 0u);
        ring.CommitWrite(10);
        EXPECT_TRUE(ring.IsEmpty());
        // The holder comes back empty instead of wrapping a ring that has no storage.
        EXPECT_FALSE(AudioDataIOBuffer::Create(true, 4096)); // never handed out
    }
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_NE(g_reports[0].find(": Create memory entry: File too large"), std::string::npos) << g_reports[0];
    StreamingRingBuffer huge(0x80000000u, false);
    EXPECT_FALSE(huge.HasStorage());
    ASSERT_EQ(g_reports.size(), 3u);
    EXPECT_NE(g_reports[2].find(": Buffer allocation: "), std::string::npos) << g_reports[2];
}

TEST(MemoryBufferTest, ReadsByOffset) {
    MemoryBuffer buffer(100);
    EXPECT_TRUE(buffer.IsEmpty());
    EXPECT_FALSE(buffer.IsFull());
    validStreamingRange range;
    buffer.GetWritingRange(range);
    EXPECT_EQ(range.length, 100u);
    unsigned char* base = range.data;
    EXPECT_EQ(base[99], 0); // zero-filled
    for (int i = 0; i < 40; ++i)
        base[i] = static_cast<unsigned char>(i);
    buffer.CommitWrite(40);
    // Full here means that data has been committed, not that no room is left: 60 of the 100 bytes
    // are still free.
    EXPECT_TRUE(buffer.IsFull());
    // An offset at or past the 40 committed bytes gives an empty range. The huge one would pass
    // for a small negative number if it were treated as signed.
    const struct {
        unsigned offset;
        unsigned length;
    } cases[] = {{0, 40}, {30, 10}, {40, 0}, {41, 0}, {0xFFFFFFF0u, 0}};
    for (const auto& c : cases) {
        buffer.GetReadingRange(range, c.offset);
        EXPECT_EQ(range.length, c.length) << c.offset;
        if (c.length > 0) {
            // Byte i was written with value i, so the first byte of the range names its own
            // offset.
            EXPECT_EQ(range.data[0], c.offset);
        }
    }
    buffer.GetWritingRange(range);
    EXPECT_EQ(range.data, base + 40);
    EXPECT_EQ(range.length, 60u);
    buffer.CommitWrite(1000); // cut to the free bytes
    // Reading by offset consumes nothing, so the full 100 bytes are there from offset 0.
    buffer.GetReadingRange(range, 0);
    EXPECT_EQ(range.length, 100u);
    buffer.ClearBuffer();
    EXPECT_TRUE(buffer.IsEmpty());
    buffer.GetWritingRange(range);
    EXPECT_EQ(range.length, 100u);
}

TEST(AudioDataIOBufferTest, StreamingAndMemoryForms) {
    RefCountedPtr<IDataIOBuffer> streaming = AudioDataIOBuffer::Create(true, 1000);
    ASSERT_TRUE(streaming);
    EXPECT_TRUE(streaming->IsStreaming());
    streaming->GetProducerBuffer()->CommitWrite(100);
    streaming->GetConsumerBuffer()->CommitRead(60);
    streaming->ResetRead(); // a ring that holds a whole sound reads it again
    validStreamingRange range;
    streaming->GetConsumerBuffer()->GetReadingRange(range);
    // The request for 1000 was rounded up to 4096, and the reset makes all of it readable, not
    // just the 100 bytes committed.
    EXPECT_EQ(range.length, 4096u);
    streaming->Clear();
    EXPECT_TRUE(streaming->GetConsumerBuffer()->IsEmpty());

    RefCountedPtr<IDataIOBuffer> memory = AudioDataIOBuffer::Create(false, 64);
    ASSERT_TRUE(memory);
    EXPECT_FALSE(memory->IsStreaming());
    memory->GetProducerBuffer()->CommitWrite(64);
    memory->ResetRead();
    memory->GetConsumerBuffer()->GetReadingRange(range, 0);
    EXPECT_EQ(range.length, 64u);
    memory->Clear();
    EXPECT_TRUE(memory->GetConsumerBuffer()->IsEmpty());
    EXPECT_TRUE(AudioDataIOBuffer::Create(false, 0)); // an empty sound still has its (empty) buffer
}

// The byte at position i of the stream the producer writes.
unsigned char streamByte(unsigned long long i) {
    // The multiplier mixes the position so that bytes 4096 apart always differ; data left from the
    // previous lap of the ring cannot pass for the current bytes.
    return static_cast<unsigned char>((i * 2654435761ull) >> 13);
}

TEST(StreamingRingBufferTest, TwoThreadsMoveRandomChunksIntact) {
    StreamingRingBuffer ring(4096, false);
    ASSERT_TRUE(ring.HasStorage());
    // 8 MiB, which is 2048 times round a 4096-byte ring.
    constexpr unsigned long long kTotal = 8ull << 20;
    // This thread only writes and the main thread only reads; the ring is tested with one of each.
    // Both use fixed seeds, so the sequence of random numbers repeats from run to run while the
    // timing does not.
    std::thread producer([&] {
        std::mt19937 random(1);
        unsigned long long written = 0;
        while (written < kTotal) {
            validStreamingRange range;
            ring.GetWritingRange(range);
            // May be 0 when the ring is full; the thread then yields and asks again.
            unsigned chunk = std::min<unsigned>(range.length, 1 + random() % 3000);
            chunk = static_cast<unsigned>(std::min<unsigned long long>(chunk, kTotal - written));
            for (unsigned i = 0; i < chunk; ++i)
                range.data[i] = streamByte(written + i);
            // Committed only after the bytes are in place, because from here on the consumer may
            // read them.
            ring.CommitWrite(static_cast<int>(chunk));
            written += chunk;
            if (chunk == 0)
                std::this_thread::yield();
        }
    });
    std::mt19937 random(2);
    unsigned long long read = 0, expectedSum = 0, sum = 0;
    bool intact = true;
    while (read < kTotal) {
        validStreamingRange range;
        ring.GetReadingRange(range);
        const unsigned chunk = std::min<unsigned>(range.length, 1 + random() % 3000);
        for (unsigned i = 0; i < chunk; ++i) {
            // Multiplying before adding makes the sum depend on the order of the bytes, not just
            // on their values.
            sum = sum * 31 + range.data[i];
            expectedSum = expectedSum * 31 + streamByte(read + i);
            intact = intact && range.data[i] == streamByte(read + i);
        }
        // Comes after the checks, since the producer may overwrite these bytes once they are given
        // back.
        ring.CommitRead(static_cast<int>(chunk));
        read += chunk;
        if (chunk == 0)
            std::this_thread::yield();
    }
    // The producer uses the ring and locals of this function by reference, so it has to finish
    // before they go out of scope.
    producer.join();
    EXPECT_TRUE(intact);
    EXPECT_EQ(sum, expectedSum);
    EXPECT_TRUE(ring.IsEmpty());
}

} // namespace samplebufferstest
