// The memory storage: writing over and past the end, reads past the end, seeking, resizing, copies, growth.
#include <climits>

#include <gtest/gtest.h>

#include "Utils/Values/IException.h"
#include "Utils/Storage/MemStorage.h"
#include "TestSupport/StorageTestSupport.h"

namespace memstoragetest {


using storagetest::bytes;
using storagetest::hex;

// Each test puts a MemStorage into a known state, makes a few calls on it and then compares the
// public m_buffer and Tell() with exact values. Bytes and position are the state that the calls
// share: Write and Read start at the position and advance it, Seek moves it, and Size(n) or an
// assignment may pull it back. The tests build their storages afresh, so they can run in any
// order.
TEST(MemStorage, WritesOverwriteFromThePositionAndAppendTheRest) {
    MemStorage s(bytes("0a 0b"), true);
    ASSERT_TRUE(s.Seek(1, IFile::SeekStart));
    const unsigned char three[] = {1, 2, 3};
    // From position 1 the first byte replaces 0b and the other two are appended, so the size goes
    // from 2 to 4.
    s.Write(three, 3);
    EXPECT_EQ(hex(s.m_buffer), "0a 01 02 03");
    EXPECT_EQ(s.Size(), 4u);
    EXPECT_EQ(s.Tell(), 4u);

    // Inside the buffer nothing is appended.
    s.Seek(0, IFile::SeekStart);
    s.Write(three, 2);
    EXPECT_EQ(hex(s.m_buffer), "01 02 02 03");
    EXPECT_EQ(s.Tell(), 2u);

    // No data or no length: nothing happens.
    s.Write(nullptr, 5);
    s.Write(three, 0);
    EXPECT_EQ(s.Size(), 4u);
    EXPECT_EQ(s.Tell(), 2u);
}

TEST(MemStorage, ReadingPastTheEndThrowsAndKeepsThePosition) {
    MemStorage s(bytes("01 02 03"), false);
    unsigned char out[4] = {};
    s.Read(out, 2);
    EXPECT_EQ(s.Tell(), 2u);
    try {
        // One byte is left at position 2 of 3, so a request for two fails as a whole instead of
        // consuming that byte.
        s.Read(out, 2);
        FAIL() << "no exception";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), IException::kGeneral);
        EXPECT_EQ(e.message(), "MemStorage::Read past end");
    }
    EXPECT_EQ(s.Tell(), 2u);
    s.Read(out, 1);
    s.Read(out, 0); // nothing left, nothing asked: fine
    EXPECT_THROW(s.Read(out, 1), IException);
    EXPECT_EQ(s.Remaining(), 0u);

    // An owner that shortens the buffer below the position gets an error, not bytes from beyond it.
    MemStorage cut(bytes("01 02 03 04"), false);
    cut.Seek(3, IFile::SeekStart);
    // Resizing m_buffer directly leaves the position at 3 with one byte stored. Remaining() must
    // then give 0, where a plain unsigned 1 - 3 would wrap to a huge count.
    cut.m_buffer.resize(1);
    EXPECT_THROW(cut.Read(out, 1), IException);
    EXPECT_EQ(cut.Remaining(), 0u);
}

TEST(MemStorage, SeekStaysWithinTheBuffer) {
    struct Case {
        long offset;
        IFile::SeekPos from;
        bool ok;
        uint32_t position; // after the call, from position 4 of 10
    };
    // The end itself is a valid position, so with 10 bytes an offset of -10 from the end lands on
    // 0 and -11 is refused. LONG_MAX from the end would overflow a long if simply added to 10.
    const Case cases[] = {
        {0, IFile::SeekEnd, true, 10},
        {1, IFile::SeekEnd, false, 4},
        {-10, IFile::SeekEnd, true, 0},
        {-11, IFile::SeekEnd, false, 4},
        {-1, IFile::SeekStart, false, 4},
        {10, IFile::SeekStart, true, 10},
        {11, IFile::SeekStart, false, 4},
        {3, IFile::SeekCurrent, true, 7},
        {-4, IFile::SeekCurrent, true, 0},
        {-5, IFile::SeekCurrent, false, 4},
        {LONG_MAX, IFile::SeekEnd, false, 4},
        {LONG_MIN, IFile::SeekCurrent, false, 4},
        {2, static_cast<IFile::SeekPos>(7), true, 4}, // an unknown origin leaves the position
    };
    for (const Case& c : cases) {
        // A new storage for each case keeps one seek from changing the starting point of the next.
        MemStorage s(ByteString(10, 0), false);
        ASSERT_TRUE(s.Seek(4, IFile::SeekStart));
        EXPECT_EQ(s.Seek(c.offset, c.from), c.ok) << c.offset << " from " << c.from;
        EXPECT_EQ(s.Tell(), c.position) << c.offset << " from " << c.from;
    }
    EXPECT_TRUE(MemStorage(false).CanSeek());
}

TEST(MemStorage, ResizingCutsOrPadsAndPullsThePositionIn) {
    MemStorage s(bytes("01 02 03 04 05 06 07 08 09 0a"), true);
    s.Seek(7, IFile::SeekStart);
    s.Size(4u);
    EXPECT_EQ(hex(s.m_buffer), "01 02 03 04");
    EXPECT_EQ(s.Tell(), 4u);

    MemStorage t(ByteString(10, 0xEE), true);
    t.Seek(7, IFile::SeekStart);
    t.Size(12u);
    // Bytes 8 and 9 are the last old ones; 10 and 11 are the zero padding.
    EXPECT_EQ(hex(t.m_buffer.substr(8)), "ee ee 00 00");
    EXPECT_EQ(t.Tell(), 7u);
}

TEST(MemStorage, CopiesTakeBytesPositionLimitAndModeButNotTheEncoding) {
    MemStorage original(bytes("01 02 03"), false);
    original.Seek(2, IFile::SeekStart);
    // The limit and the two encoding settings are moved off their defaults, so a copied setting
    // can be told from a fresh one.
    original.m_maxStringLength = 100;
    original.m_compactInts = false;
    original.swapBytes(true);

    MemStorage copy(original);
    EXPECT_EQ(copy.m_buffer, original.m_buffer);
    EXPECT_EQ(copy.Tell(), 2u);
    EXPECT_EQ(copy.m_maxStringLength, 100u);
    EXPECT_FALSE(copy.m_writeMode);
    EXPECT_TRUE(copy.m_compactInts);
    EXPECT_FALSE(copy.swapBytes());

    // With an explicit mode only the bytes are taken over; position and string limit start at
    // their defaults.
    MemStorage fresh(original, true);
    EXPECT_EQ(fresh.m_buffer, original.m_buffer);
    EXPECT_EQ(fresh.Tell(), 0u);
    EXPECT_EQ(fresh.m_maxStringLength, Storage::kDefaultMaxStringLength);
    EXPECT_TRUE(fresh.m_writeMode);

    MemStorage assigned(true);
    assigned.m_compactInts = false;
    assigned = original;
    EXPECT_EQ(assigned.m_buffer, original.m_buffer);
    EXPECT_EQ(assigned.Tell(), 2u);
    EXPECT_EQ(assigned.m_maxStringLength, 100u);
    EXPECT_FALSE(assigned.m_writeMode);
    EXPECT_FALSE(assigned.m_compactInts); // its own settings stay

    // From bytes: position 0; assignment keeps the write flag, assume sets it.
    assigned = bytes("09");
    EXPECT_EQ(hex(assigned.m_buffer), "09");
    EXPECT_EQ(assigned.Tell(), 0u);
    EXPECT_FALSE(assigned.m_writeMode);
    // Moves off 0 so that the reset done by assume shows.
    assigned.Seek(1, IFile::SeekStart);
    assigned.assume(bytes("07 08"), true);
    EXPECT_EQ(hex(assigned.m_buffer), "07 08");
    EXPECT_EQ(assigned.Tell(), 0u);
    EXPECT_TRUE(assigned.m_writeMode);
}

TEST(MemStorage, LargeBuffersGrowGeometrically) {
    // 16 MB written 16 bytes at a time: the buffer moves a few dozen times, not once per 64 KiB.
    MemStorage s(true);
    const unsigned char piece[16] = {};
    const unsigned char* last = s.m_buffer.data();
    int moves = 0;
    for (int i = 0; i < 1 << 20; ++i) {
        s.Write(piece, sizeof piece);
        // A changed data pointer means the buffer was reallocated.
        if (s.m_buffer.data() != last) {
            ++moves;
            last = s.m_buffer.data();
        }
    }
    EXPECT_EQ(s.Size(), 16u << 20);
    // Doubling from 16 bytes reaches 16 MB in 20 steps, whereas steps of 64 KiB would need about
    // 256.
    EXPECT_LT(moves, 30);
}


} // namespace memstoragetest
