/*
 * Tests the stream that reads an asset through its handle and unpacks it if it is in the CMP2
 * form. The tests build such files with the real gzip program, wrap them in a 16-byte header and
 * put a memory handle under the stream. Unpacking happens in the constructor, so damaged content
 * throws there and not at the first read. Anything else is passed through unchanged, a missing
 * asset acts as an empty stream, and write mode sends bytes straight to the handle.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "Res/Manager/AssetStoreMgr.h"
#include "Res/ResTestSupport.h"
#include "Res/Stores/CompressedAssetCheck.h"
#include "Res/Streams/ResStorage.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Values/IException.h"

namespace resstoragetest {

using restest::MemHandle;

// The gzip stream of `content`, made by gzip itself.
std::string gzipOf(const std::string& content) {
    // The -n option leaves the file name and time out of the gzip header, so equal content gives
    // equal bytes whatever the temporary file is called.
    return testsupport::runProgram({"gzip", "-c", "-n", testsupport::writeTempFile(content)});
}

// A CMP2 file: signature, 4 unread bytes, the 4 bytes that replace content bytes 8..11, the stated size
// (big-endian), then the gzip stream.
std::string cmp2Of(const std::string& gzip, const std::string& patch, uint32_t statedSize) {
    // The fields add up to 16 bytes before the gzip data; the tests rely on that when they cut a
    // file down to its header.
    std::string file = "CMP2";
    file += std::string("\x01\x02\x03\x04", 4);
    file += patch;
    // The highest byte goes first: a size of 16 is written as 00 00 00 10.
    for (int shift = 24; shift >= 0; shift -= 8)
        file += static_cast<char>((statedSize >> shift) & 0xFF);
    return file + gzip;
}

// The stream is given the handle by reference, so each test keeps the returned pointer alive for
// as long as the stream.
CountedPointer<MemHandle> handleOver(const std::string& bytes) {
    return CountedPointer<MemHandle>(new MemHandle("asset", 1, uint32_t(bytes.size()), bytes));
}

// Read reports no short count; asking for more than is left throws, so a returned string has its
// full length.
std::string readAll(ResStorage& stream, uint32_t n) {
    std::string out(n, '\0');
    stream.Read(out.data(), n);
    return out;
}

// An empty message means that only the code is compared, for errors whose text isn't fixed here.
// An exception of another type is not caught and fails the test.
void expectIException(const std::function<void()>& f, IException::Code code, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no exception; expected " << message;
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), code);
        if (!message.empty()) {
            EXPECT_EQ(std::string(e.message().c_str()), message);
        }
    }
}

TEST(ResStorage, PlainAssetsReadThroughTheirHandle) {
    // 16 bytes that are not CMP2, and a short file that begins with CMP2: both are read unchanged.
    for (const std::string& bytes : {std::string("ABCDEFGHIJKLMNOP"), std::string("CMP2short")}) {
        // "CMP2short" has the signature but only 9 bytes, fewer than the 16-byte header, so it is
        // treated as plain.
        CountedPointer<MemHandle> h = handleOver(bytes);
        ResStorage stream(*h, false);
        EXPECT_EQ(stream.Size(), bytes.size());
        EXPECT_FALSE(stream.CanSeek());
        EXPECT_EQ(readAll(stream, 4), bytes.substr(0, 4));
        EXPECT_TRUE(stream.Seek(0, IFile::SeekStart)) << "Seek answers true and moves nothing";
        EXPECT_EQ(stream.Tell(), 4u);
        // Reading carries on at position 4 in spite of the Seek to 0 above, which is why the rest
        // is compared from there.
        EXPECT_EQ(readAll(stream, uint32_t(bytes.size() - 4)), bytes.substr(4));
        EXPECT_EQ(stream.Remaining(), 0u);
        char one;
        EXPECT_THROW(stream.Read(&one, 1), IException) << "past the end";
    }
}

TEST(ResStorage, Cmp2InflatesAndTakesTheHeaderBytes) {
    struct Case {
        std::string content;
        std::string expected;
    } cases[] = {
        {"abcdefghijklmnop", "abcdefghWXYZmnop"},
        {"abcdefghij", "abcdefghWX"}, // only the positions that exist take header bytes
        {"abc", "abc"},
    };
    for (const Case& c : cases) {
        // The header bytes WXYZ take the place of content bytes 8 to 11. In the 16-letter case
        // "ijkl" becomes "WXYZ"; with 10 letters only positions 8 and 9 exist, so W and X are
        // used; with 3 none are.
        const std::string file = cmp2Of(gzipOf(c.content), "WXYZ", uint32_t(c.content.size()));
        CountedPointer<MemHandle> h = handleOver(file);
        ResStorage stream(*h, false);
        ASSERT_EQ(stream.Size(), c.content.size());
        EXPECT_EQ(readAll(stream, stream.Size()), c.expected);
        expectIException([&] { stream.Write("x", 1); }, IException::kFile, "ResStorage::Write");
    }
    // A large, compressible body inflates to the original byte for byte.
    std::string big;
    // The lines repeat after 97 numbers, which gives roughly 158,000 bytes that compress well.
    for (int i = 0; i < 20000; ++i)
        big += "line " + std::to_string(i % 97) + "\n";
    // The header carries the content's own bytes 8 to 11, so replacing them changes nothing and
    // the result can be compared with the input directly.
    CountedPointer<MemHandle> h = handleOver(cmp2Of(gzipOf(big), big.substr(8, 4), uint32_t(big.size())));
    ResStorage stream(*h, false);
    EXPECT_EQ(readAll(stream, stream.Size()), big);
}

TEST(ResStorage, StatedSizeLargerThanTheContent) {
    const std::string content(80, 'q');
    // The header states 100 bytes for a body of 80. Size reports the stated number, the 80 real
    // bytes can be read, and the next byte throws.
    CountedPointer<MemHandle> h = handleOver(cmp2Of(gzipOf(content), "qqqq", 100));
    ResStorage stream(*h, false);
    EXPECT_EQ(stream.Size(), 100u);
    EXPECT_EQ(readAll(stream, 80), content);
    char one;
    expectIException([&] { stream.Read(&one, 1); }, IException::kFile, "ResStorage::Read (invalid index)");
}

TEST(ResStorage, DamagedBodiesGive7170WithTwoWarnings) {
    const std::string content = "The quick brown fox jumps over the lazy dog, again and again and again.";
    const std::string good = cmp2Of(gzipOf(content), "WXYZ", uint32_t(content.size()));
    // Damage made with dd conv=notrunc at three places: the deflate data, the CRC-32 and the length.
    for (size_t offset : {good.size() / 2, good.size() - 6, good.size() - 2}) {
        const std::string path = testsupport::writeTempFile(good);
        // XOR with a non-zero value changes the byte whatever it was, so each round does real
        // damage.
        const std::string patch = testsupport::writeTempFile(std::string(1, char(good[offset] ^ 0x5A)));
        // With bs=1 the seek value counts bytes, and conv=notrunc keeps what follows the patched
        // byte. gzip ends in a 4-byte CRC and a 4-byte length, so 6 from the end hits the first
        // and 2 from the end the second.
        testsupport::runProgram({"dd", "if=" + patch, "of=" + path, "bs=1", "seek=" + std::to_string(offset),
                                 "conv=notrunc", "status=none"});
        const std::string damaged = testsupport::readFile(path);
        ASSERT_EQ(damaged.size(), good.size());
        ASSERT_NE(damaged, good);
        CountedPointer<MemHandle> h = handleOver(damaged);
        CapturedLog log;
        // The message is left unchecked because damage in different places may be reported in
        // different words.
        expectIException([&] { ResStorage stream(*h, false); }, IException::kTransform, "");
        EXPECT_EQ(log.linesWith("Caught").size(), 2u) << "initialize and the constructor each warn";
        EXPECT_FALSE(AssetStoreMgr::Validate(*h)) << "the manager's validation uses the same stream";
    }
    // A body cut short, and one missing entirely.
    for (const std::string& cut : {good.substr(0, good.size() - 10), good.substr(0, 16)}) {
        // Cutting 10 bytes takes the whole 8-byte gzip trailer and the last 2 bytes of compressed
        // data. Keeping 16 leaves the header with no body.
        CountedPointer<MemHandle> h = handleOver(cut);
        expectIException([&] { ResStorage stream(*h, false); }, IException::kTransform, "");
    }
    // The undamaged file passes the same validation, so the failures above come from the damage
    // and not from how the file was built.
    CountedPointer<MemHandle> h = handleOver(good);
    EXPECT_TRUE(AssetStoreMgr::Validate(*h));
}

TEST(ResStorage, MissingAssetsAndWriteMode) {
    // Opening an asset that doesn't exist does not throw. The failure appears at the first Read,
    // with a message different from the one for reading past the end of real content.
    ResStorage missing(FileVer("no\\such\\asset", 0, 0), false);
    EXPECT_EQ(missing.Size(), 0u);
    char one;
    expectIException([&] { missing.Read(&one, 1); }, IException::kFile, "ResStorage::Read (zero length)");
    expectIException([&] { missing.Write("x", 1); }, IException::kFile, "ResStorage::Write");

    // In write mode nothing is read and writes go through the handle from position 0.
    CountedPointer<MemHandle> h = handleOver("");
    // An empty handle is fine in write mode, since no header is looked for.
    ResStorage writer(*h, true);
    EXPECT_EQ(writer.Size(), 0u);
    writer.Write("hello", 5);
    EXPECT_EQ(writer.Tell(), 5u);
    EXPECT_EQ(h->m_bytes, "hello");
}

} // namespace resstoragetest
