/*
 * Tests one storage that computes a CRC-32 of what is written to it and another that drops what is
 * written. Checksums are compared with a known check value and with zlib's, run by Python on
 * temporary files. For the stream operators the same values also go to a MemStorage, whose buffer
 * gives zlib the bytes the checksum should cover. Reading crc32() restarts the sum, so a value
 * that is needed later has to be kept.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/FilterTestSupport.h"
#include "TestSupport/StorageTestSupport.h"
#include "Utils/Crypto/Crc32Storage.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Storage/NullStorage.h"

namespace crc32storagetest {

using filtertest::bytesOf;
using filtertest::expectCode;


// zlib's CRC-32 of each byte string, computed by Python.
std::vector<uint32_t> zlibCrcs(const std::vector<ByteString>& inputs) {
    // Each input is passed as the path of a file, so it may hold zero bytes, which an argument
    // could not. One run handles all inputs and prints one number a line, in their order.
    std::vector<std::string> args = {"python3", "-c",
                                     "import sys, zlib\n"
                                     "for p in sys.argv[1:]:\n"
                                     "    print(zlib.crc32(open(p, 'rb').read()) & 0xFFFFFFFF)\n"};
    for (const ByteString& input : inputs)
        args.push_back(filtertest::tempFileOf(input));
    std::istringstream out(testsupport::runProgram(args));
    std::vector<uint32_t> crcs;
    for (uint32_t crc; out >> crc;)
        crcs.push_back(crc);
    // Reading stops at the first text that is not a number, so a failed Python run shows up here
    // as a wrong count.
    EXPECT_EQ(crcs.size(), inputs.size());
    return crcs;
}


TEST(Crc32Storage, CheckValueAndRestart) {
    Crc32Storage crc(true);
    crc.WriteRaw("123456789", 9);
    // 0xCBF43926 is the well-known CRC-32 check value for these nine digits, so the expectation
    // does not come from our own code.
    EXPECT_EQ(crc.crc32(), 0xCBF43926u);
    EXPECT_EQ(crc.crc32(), 0u); // restarted: no bytes since
    crc.WriteRaw("1234", 4);
    crc.WriteRaw("56789", 5);
    EXPECT_EQ(crc.crc32(), 0xCBF43926u); // only the bytes since the last call, however they were split
    EXPECT_EQ(crc.Tell(), 18u);          // the position keeps counting across restarts
    // The one-block form gives the same values.
    EXPECT_EQ(Crc32Storage::of("123456789", 9), 0xCBF43926u);
    // A null pointer is allowed when the length is 0, and no bytes give a sum of 0.
    EXPECT_EQ(Crc32Storage::of(nullptr, 0), 0u);
}

// The checksum covers exactly the bytes the stream operators produce, so it follows the compact flag.
TEST(Crc32Storage, ChecksumsTheEncodedValuesAsZlibDoes) {
    Crc32Storage compact(true);
    compact << QXString<char>("abc");
    const uint32_t abc = compact.crc32();

    struct Case {
        bool compactInts;
        int pieces; // large data written in pieces of varying size
    } cases[] = {{true, 0}, {false, 0}, {true, 300}};
    // In compact form "abc" is one length byte, 3, followed by its three characters.
    std::vector<ByteString> encoded = {storagetest::bytes("03 61 62 63")};
    std::vector<uint32_t> ours = {abc};
    for (const Case& c : cases) {
        Crc32Storage crc(c.compactInts);
        MemStorage same(true);
        // Both storages need the same flag, or the buffer given to zlib would not hold the bytes
        // that were summed.
        same.m_compactInts = c.compactInts;
        if (c.pieces == 0) {
            storagetest::writeRecord(crc);
            storagetest::writeRecord(same);
        } else {
            const ByteString data = filtertest::noise(1 << 20);
            size_t at = 0;
            for (int i = 0; at < data.size(); ++i) {
                // The piece sizes run 0, 977, 1954 up to 7816 at i = 8, then wrap to 602 at i = 9.
                // The first piece is empty and must leave the sum alone, and the last is cut to
                // what remains.
                const size_t n = std::min<size_t>(data.size() - at, (i * 977) % 8191);
                crc.Write(data.data() + at, static_cast<unsigned int>(n));
                at += n;
            }
            same.Write(data.data(), static_cast<unsigned int>(data.size()));
        }
        EXPECT_EQ(crc.Tell(), same.Size());
        encoded.push_back(same.m_buffer);
        ours.push_back(crc.crc32());
    }
    EXPECT_EQ(ours, zlibCrcs(encoded));
    // Index 0 is the short string, so 1 and 2 are the same record written with and without compact
    // integers.
    EXPECT_NE(ours[1], ours[2]); // compact and fixed-width encodings differ
}

TEST(Crc32Storage, IsWriteOnly) {
    Crc32Storage crc(true);
    crc << 5;
    // The size stays 0 after a write because no bytes are kept to be read back.
    EXPECT_EQ(crc.Size(), 0u);
    EXPECT_FALSE(crc.CanSeek());
    unsigned char byte;
    expectCode([&] { crc.Read(&byte, 1); }, IException::kConversion, "XStorage::Read() past eof");
    expectCode([&] { crc.Seek(0, IFile::SeekStart); }, IException::kUnsupported,
               "XStorage::Seek() not implemented");
    // The value 5 is the single byte 05 in compact form. The sum must still cover just that byte
    // after the refused read and seek.
    EXPECT_EQ(crc.crc32(), zlibCrcs({storagetest::bytes("05")})[0]); // still usable
}

TEST(NullStorage, DiscardsWritesAndRefusesReadsAndSeeks) {
    NullStorage sink;
    EXPECT_TRUE(sink.m_writeMode);
    sink << QXString<char>("discarded") << 123456789;
    EXPECT_EQ(sink.Size(), 0u);
    // The position does not move, unlike that of Crc32Storage, which counts the bytes written.
    EXPECT_EQ(sink.Tell(), 0u);
    EXPECT_FALSE(sink.CanSeek());
    unsigned char byte;
    expectCode([&] { sink.Read(&byte, 1); }, IException::kGeneral, "NullStorage::Read past end");
    // Even a read of no bytes is refused.
    expectCode([&] { sink.Read(&byte, 0); }, IException::kGeneral, "NullStorage::Read past end");
    expectCode([&] { sink.Seek(0, IFile::SeekStart); }, IException::kUnsupported, "IException thrown.");
}

} // namespace crc32storagetest
