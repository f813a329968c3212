#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/FilterTestSupport.h"
#include "TestSupport/StorageTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Storage/FileStorage.h"
#include "Utils/Crypto/GzipStorage.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Storage/MemStorage.h"

namespace gzipstoragetest {

using filtertest::bytesOf;
using filtertest::expectCode;
using filtertest::stringOf;


ByteString compress(const ByteString& data) {
    MemStorage out(true);
    GzipStorage gz(out, 6);
    gz.Write(data.data(), static_cast<unsigned int>(data.size()));
    gz.Close();
    return out.m_buffer;
}

// Inflates `length` bytes, then closes the filter, which checks the rest of the member.
ByteString inflate(const ByteString& member, size_t length) {
    MemStorage in(member, false);
    GzipStorage gz(in, 6);
    ByteString out(length, 0);
    gz.ReadRaw(out.data(), static_cast<unsigned int>(length));
    gz.Close();
    return out;
}

// A gzip member made by Python's zlib: `megabytes` MiB of zero bytes, about a thousandth of that in size.
ByteString zeroBomb(int megabytes) {
    return bytesOf(testsupport::runProgram({"python3", "-c",
                                            "import sys, zlib\n"
                                            "c = zlib.compressobj(9, zlib.DEFLATED, 31)\n"
                                            "block = bytes(1 << 20)\n"
                                            "out = sys.stdout.buffer\n"
                                            "for _ in range(int(sys.argv[1])):\n"
                                            "    out.write(c.compress(block))\n"
                                            "out.write(c.flush())\n",
                                            std::to_string(megabytes)}));
}


// What we write is a gzip member that gzip itself accepts and inflates to the input, and that we read back.
TEST(GzipStorage, WritesMembersThatGzipReads) {
    const std::vector<ByteString> inputs = {ByteString(), bytesOf("x"), filtertest::sampleText(70000),
                                            filtertest::noise(300000), filtertest::sampleText(1 << 20)};
    for (const ByteString& input : inputs) {
        SCOPED_TRACE(input.size());
        const ByteString member = compress(input);
        const std::string path = filtertest::tempFileOf(member);
        testsupport::runProgram({"gzip", "-t", path});
        EXPECT_EQ(testsupport::runProgram({"zcat", path}), stringOf(input));
        EXPECT_EQ(inflate(member, input.size()), input);
    }
}

TEST(GzipStorage, EmptyMemberHasNoNameCommentOrTime) {
    MemStorage out(true);
    {
        GzipStorage gz(out, 6);
        gz.Close();
    }
    const ByteString& member = out.m_buffer;
    ASSERT_GE(member.size(), 18u);
    EXPECT_EQ(storagetest::hex(member.data(), 8),
              "1f 8b 08 00 00 00 00 00"); // magic, deflate, no flags, no time
    EXPECT_EQ(storagetest::hex(member.data() + member.size() - 8, 8),
              "00 00 00 00 00 00 00 00"); // CRC, length
    EXPECT_EQ(testsupport::runProgram({"zcat", filtertest::tempFileOf(member)}), "");

    MemStorage empty(false);
    GzipStorage reader(empty, 6);
    unsigned char byte;
    expectCode([&] { reader.Read(&byte, 1); }, IException::kConversion, "XStorage::Read() past eof");
}

// Members made by gzip and pigz (with file name and time in the header, pigz in several blocks) read back.
TEST(GzipStorage, ReadsMembersMadeByGzipAndPigz) {
    const ByteString input = filtertest::sampleText(600000) + filtertest::noise(50000);
    const std::string path = filtertest::tempFileOf(input);
    const std::vector<std::vector<std::string>> tools = {{"gzip", "-6", "-c", path},
                                                         {"pigz", "-6", "-c", path},
                                                         {"pigz", "-6", "-b", "32", "-p", "2", "-c", path}};
    for (const auto& tool : tools) {
        SCOPED_TRACE(tool[0]);
        const ByteString member = bytesOf(testsupport::runProgram(tool));
        EXPECT_EQ(inflate(member, input.size()), input);

        // Straight from the file, read field by field in small pieces through a FileStorage.
        const std::string gzPath = filtertest::tempFileOf(member);
        FileStorage file(QXString<char>(gzPath), false);
        GzipStorage gz(file, 6);
        ByteString piecewise;
        unsigned char buffer[777];
        while (piecewise.size() + sizeof buffer <= input.size()) {
            gz.ReadRaw(buffer, sizeof buffer);
            piecewise.append(buffer, sizeof buffer);
        }
        const size_t rest = input.size() - piecewise.size();
        gz.ReadRaw(buffer, static_cast<unsigned int>(rest));
        piecewise.append(buffer, rest);
        EXPECT_EQ(piecewise, input);
        expectCode([&] { gz.ReadRaw(buffer, 1); }, IException::kConversion, "XStorage::Read() past eof");
    }
}

TEST(GzipStorage, StreamValuesRoundTripThroughAFile) {
    testsupport::ScopedTempDir dir;
    const QXString<char> path(dir / "values.gz");
    {
        FileStorage file(path, true);
        GzipStorage gz(file, 6);
        for (int i = 0; i < 200; ++i)
            storagetest::writeRecord(gz);
    } // destruction ends the member
    testsupport::runProgram({"gzip", "-t", std::string(path.c_str())});
    FileStorage file(path, false);
    GzipStorage gz(file, 6);
    for (int i = 0; i < 200; ++i)
        storagetest::readRecord(gz);
    EXPECT_EQ(gz.Size(), gz.Tell()); // everything was read
}

// Damaged or truncated members, and bytes after the member, fail with the filter's error instead of handing
// out wrong data.
TEST(GzipStorage, DamageIsNeverAcceptedAsData) {
    const ByteString input = filtertest::sampleText(70000);
    const ByteString good = compress(input);
    auto flipped = [&](size_t at) {
        ByteString b = good;
        b[at] ^= 0x40;
        return b;
    };
    struct Case {
        const char* what;
        ByteString member;
    } cases[] = {
        {"magic", flipped(0)},
        {"compression method", flipped(2)},
        {"deflate data near the start", flipped(12)},
        {"deflate data in the middle", flipped(good.size() / 2)},
        {"CRC in the trailer", flipped(good.size() - 7)},
        {"length in the trailer", flipped(good.size() - 2)},
        {"cut inside the trailer", good.substr(0, good.size() - 3)},
        {"cut before the trailer", good.substr(0, good.size() - 8)},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"header only", good.substr(0, 10)},
        {"bytes after the member", good + bytesOf("GARBAGE")},
        {"a second member", good + compress(bytesOf("more"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            inflate(c.member, input.size());
            ADD_FAILURE() << "accepted";
        } catch (const IException& e) {
            EXPECT_TRUE(e.code() == IException::kTransform || e.code() == IException::kConversion)
                << e.code();
        }
    }
}

// A reader that stops early learns from Close() whether the rest of the member, trailer included, is sound.
TEST(GzipStorage, CloseChecksTheRestOfTheMember) {
    const ByteString input = filtertest::sampleText(200000);
    ByteString damaged = compress(input);
    damaged[damaged.size() - 6] ^= 1; // the CRC

    MemStorage in(damaged, false);
    GzipStorage gz(in, 6);
    unsigned char head[16];
    gz.ReadRaw(head, sizeof head);
    EXPECT_EQ(ByteString(head, sizeof head), input.substr(0, sizeof head));
    const std::string message = expectCode([&] { gz.Close(); }, IException::kTransform);
    EXPECT_EQ(message, "Gunzip: CRC check error");
    expectCode([&] { gz.ReadRaw(head, 1); }, IException::kTransform, "Gunzip: CRC check error");
}

// A small member that inflates hugely is handed out as asked: reads take only a little of the member, a
// length read from it is honoured in bounded pieces, and asking for its size stops at the filter's limit.
TEST(GzipStorage, DecompressionBombIsReadInBoundedPieces) {
    const int megabytes = static_cast<int>(XStorage::kMaxHeld >> 20) + 16;
    const ByteString bomb = zeroBomb(megabytes);
    ASSERT_LT(bomb.size(), static_cast<size_t>(megabytes) * 1100);

    MemStorage in(bomb, false);
    GzipStorage gz(in, 6);
    ByteString piece;
    for (int i = 0; i < 16; ++i)
        gz.readBytes(piece, 64 * 1024);
    EXPECT_EQ(piece, ByteString(64 * 1024, 0));
    EXPECT_LE(in.Tell(), 2 * XStorage::kChunk); // one piece of the member inflates to megabytes

    // A blob whose length says 4 GiB, over data that ends long before: the reader allocates as bytes arrive.
    MemStorage blob(true);
    blob << static_cast<unsigned char>(10) << 0xFFFFFFFFu;
    blob.Write(bomb.data(), 1000);
    MemStorage blobIn(compress(blob.m_buffer), false);
    GzipStorage blobReader(blobIn, 6);
    IVariant value;
    expectCode([&] { blobReader >> value; }, IException::kConversion, "XStorage::Read() past eof");

    MemStorage sizeIn(bomb, false);
    GzipStorage sized(sizeIn, 6);
    expectCode([&] { sized.Size(); }, IException::kTransform);
    EXPECT_LT(sizeIn.Tell(), bomb.size());
}

TEST(GzipStorage, InvalidLevelIsReported) {
    testsupport::LogCapture log;
    MemStorage out(true);
    expectCode([&] { GzipStorage gz(out, 10); }, IException::kTransform);
    const auto lines = log.matching("Mommy! Caught ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find("Crypto: From (GzipStorage::GzipStorage): Mommy! Caught "),
              std::string::npos)
        << lines[0].text;
    EXPECT_NE(lines[0].text.find(" on Gzip"), std::string::npos) << lines[0].text;
    EXPECT_EQ(lines[0].level, AppLog::kError);
}

} // namespace gzipstoragetest
