/*
 * Checks the rules a file handle applies before a read reaches its storage, the form in which it
 * is streamed, and how the store manager recognises and validates file contents. MemHandle records
 * the length and offset of the reads that get through, so a test can tell a shortened read from
 * one that was refused. Validation looks at the first four bytes and, for compressed files, also
 * runs a check installed globally, which the tests replace with one that fails on demand.
 */
#include <gtest/gtest.h>

#include <new>

#include "Res/Manager/AssetStoreMgr.h"
#include "Res/ResTestSupport.h"
#include "Res/Stores/CompressedAssetCheck.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace assetfilehandletest {

using restest::MemHandle;

using Call = MemHandle::Call;

// The handle's declared size is 100 in all rows while `written` varies, so the first row shows
// that the limit is the bytes written and not the size. `expected` holds the length and offset
// that should reach the storage.
struct BoundedReadCase {
    uint32_t written;
    int32_t len;
    int32_t offset;
    Call expected;
};

TEST(AssetFileHandle, BoundedReadsAreCutToTheBytesWritten) {
    const BoundedReadCase cases[] = {
        {0, 10, 0, {0, 0}},              // nothing written: a read at 0 asks for nothing
        {100, 50, 80, {20, 80}},         // runs past the end: cut
        {100, -1, 30, {70, 30}},         // negative length: the rest
        {100, 10, 100, {0, 100}},        // exactly at the end
        {100, 10, 20, {10, 20}},         // inside
        {100, 0x7FFFFFFF, 90, {10, 90}}, // offset + length beyond 32 bits
    };
    for (const BoundedReadCase& c : cases) {
        CountedPointer<MemHandle> h(new MemHandle("a", 1, 100, std::string(c.written, 'x')));
        unsigned char buffer[128];
        h->FileSeekRead(buffer, c.len, c.offset);
        ASSERT_EQ(h->calls.size(), 1u) << c.written << " " << c.len << " " << c.offset;
        EXPECT_EQ(h->calls[0], c.expected) << c.written << " " << c.len << " " << c.offset;
    }
}

// Offset 1 or -1 on an empty handle and 101 on one with 100 bytes are all refused, while offset
// 100 on 100 bytes is still allowed and reads nothing. FileSeekRead throws; CheckedFileSeekRead
// logs the caller's context and returns 0. Neither reaches the storage.
TEST(AssetFileHandle, ReadsStartingPastTheWrittenBytesThrowOrAreAvoided) {
    CapturedLog log;
    for (int32_t offset : {1, -1, 101}) {
        CountedPointer<MemHandle> h(new MemHandle("a", 7, 100, offset == 101 ? std::string(100, 'x') : ""));
        unsigned char buffer[16];
        try {
            h->FileSeekRead(buffer, 10, offset);
            ADD_FAILURE() << "no exception at " << offset;
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), 3);
            EXPECT_EQ(e.message(), "AssetFileHandle::FileSeekRead: seek past end of file.");
        }
        EXPECT_EQ(h->CheckedFileSeekRead(buffer, 10, offset, "SoundReader"), 0);
        EXPECT_TRUE(h->calls.empty());
    }
    const auto thrown = log.linesWith("About to throw exception ");
    // One line per offset in loop order, so the first belongs to offset 1 on the empty handle.
    ASSERT_EQ(thrown.size(), 3u);
    EXPECT_NE(
        thrown[0].find("Res: From (AssetFileHandle::FileSeekRead): About to throw exception IException: "
                       "code(0x3)"),
        std::string::npos)
        << thrown[0];
    EXPECT_NE(thrown[0].find(" for file handle with revision = 7, size = 100, bytes written = 0, valid = "),
              std::string::npos)
        << thrown[0];
    EXPECT_NE(thrown[0].find(", when requesting to begin reading at bytes = 1"), std::string::npos);
    const auto avoided = log.linesWith("Avoided exception");
    ASSERT_EQ(avoided.size(), 3u);
    EXPECT_NE(
        avoided[0].find("Avoided exception for file handle with revision = 7, size = 100, bytes written = 0, "
                        "valid = "),
        std::string::npos)
        << avoided[0];
    EXPECT_NE(avoided[0].find("when requesting to begin reading at bytes = 1 for ctx = SoundReader"),
              std::string::npos)
        << avoided[0];
}

TEST(AssetFileHandle, NullBufferReadsNothingAndLoadSaveUseOffsetZero) {
    CountedPointer<MemHandle> h(new MemHandle("a", 1, 4, "abcd"));
    EXPECT_EQ(h->FileSeekRead(nullptr, 4, 0), 0);
    // Offset 50 is past the 4 bytes, yet the null buffer is dealt with before the offset is
    // judged.
    EXPECT_EQ(h->FileSeekRead(nullptr, 4, 50), 0); // no exception either
    EXPECT_TRUE(h->calls.empty());
    unsigned char buffer[4];
    EXPECT_EQ(h->Load(buffer, 4), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "abcd");
    const unsigned char xy[] = {'x', 'y'};
    EXPECT_EQ(h->Save(xy, 2), 2);
    EXPECT_EQ(h->m_bytes, "xycd");
}

// Three integers are streamed: revision 300, bytes written 3 and size 70000. Plain, they take 3 *
// 4 = 12 bytes; compact, 3 + 1 + 5 = 9, low byte first after the marker. The name and the validity
// are not streamed, so the receiving handle keeps its own.
TEST(AssetFileHandle, StreamsRevisionBytesWrittenAndSize) {
    CountedPointer<MemHandle> out(new MemHandle("name", 300, 70000, "abc"));
    for (bool compact : {false, true}) {
        MemStorage s(true);
        s.m_compactInts = compact;
        out->streamOut(s);
        EXPECT_EQ(s.m_buffer.size(), compact ? 3u + 1u + 5u : 12u); // FE 2C 01, 03, FF 70 11 01 00
        CountedPointer<MemHandle> in(new MemHandle("other", 1, 2));
        in->markInvalid();
        MemStorage r(s.m_buffer, false);
        // The buffer does not say which form was used, so the reader has to be set to match the
        // writer.
        r.m_compactInts = compact;
        in->streamIn(r);
        EXPECT_EQ(in->revision(), 300u);
        EXPECT_EQ(in->bytesWritten(), 3u);
        EXPECT_EQ(in->size(), 70000u);
        EXPECT_EQ(in->filename(), "other");
        EXPECT_FALSE(in->isValid());
    }
}

TEST(AssetFileHandle, AllocDataRefusesNegativeSizes) {
    // Converted to an unsigned size, -1 would ask for nearly the whole address space, so it is
    // turned down as a failed allocation.
    EXPECT_THROW(AssetFileHandle::AllocData(-1), std::bad_alloc);
    std::unique_ptr<unsigned char[]> block(AssetFileHandle::AllocData(16));
    EXPECT_NE(block, nullptr);
}

class FailingCheck : public CompressedAssetCheck {
public:
    // Counts the call before throwing, so failed checks are counted too. While `fail` is set it
    // hides `failUnknown`.
    void check(AssetFileHandle& handle) override {
        ++calls;
        if (fail)
            throw IException(IException::kGeneral, "damaged CMP2");
        if (failUnknown)
            throw 42;
    }
    int calls = 0;
    bool fail = true;
    bool failUnknown = false;
};

// The installed check is global and here lives on a test's stack. Uninstalling it in the
// destructor keeps later tests from calling a dead object, provided the check is declared before
// this guard.
struct Installed {
    explicit Installed(CompressedAssetCheck* c) { CompressedAssetCheck::install(c); }
    ~Installed() { CompressedAssetCheck::install(nullptr); }
};

// The match is on the exact first four bytes, so case matters, and the file must be longer than
// four bytes to be read at all. The signature is filled in even for an unknown type. The entry
// ending in a zero byte gives its length, since a plain C string would stop at four bytes and fall
// below that limit.
TEST(AssetStoreMgr, KnownTypesAndValidation) {
    struct Case {
        std::string bytes;
        bool known;
    };
    const Case cases[] = {
        {"SCEN!", true},  {"SCEN", false} /* 4 bytes: not read */,
        {"CMP2xx", true}, {"DATA....", true},
        {"TMSS0", true},  {"scen!", false},
        {"XXXX1", false}, {std::string("\xCA\xFE\xB0\xEF\x00", 5), true},
        {"ASBG1", true},  {"CACH1", true},
        {"CHAR1", true},  {"PHOS1", true},
        {"AUDO1", true},  {"GSMA1", true},
        {"ADPC1", true},
    };
    for (const Case& c : cases) {
        CountedPointer<MemHandle> h(new MemHandle("f", 1, uint32_t(c.bytes.size()), c.bytes));
        ByteString signature{'z'};
        EXPECT_EQ(AssetStoreMgr::getKnownType(*h, signature), c.known) << c.bytes;
        if (c.bytes.size() < 5) {
            EXPECT_EQ(signature, ByteString{'z'}) << "untouched";
            EXPECT_TRUE(h->calls.empty());
        } else {
            EXPECT_EQ(signature.size(), 4u);
            EXPECT_EQ(std::string(signature.begin(), signature.end()), c.bytes.substr(0, 4));
        }
        EXPECT_EQ(AssetStoreMgr::IsKnownType(*h), c.known);
        EXPECT_EQ(AssetStoreMgr::Validate(*h), c.known) << c.bytes; // no compressed check installed
    }
}

// The same compressed file goes through three outcomes: a known exception, an unknown one and
// success. Both kinds of exception are caught, logged and turned into false. The scene file
// validates without adding to the count.
TEST(AssetStoreMgr, ValidateOpensCompressedFilesAndLogsFailures) {
    CapturedLog log;
    FailingCheck check;
    Installed installed(&check);
    CountedPointer<MemHandle> compressed(new MemHandle("c", 1, 8, "CMP2data"));
    EXPECT_FALSE(AssetStoreMgr::Validate(*compressed));
    EXPECT_EQ(log.linesWith("Download: From (AssetStore::Validate): Caught IException: code(0x1)").size(),
              1u);
    check.fail = false;
    check.failUnknown = true;
    EXPECT_FALSE(AssetStoreMgr::Validate(*compressed));
    EXPECT_TRUE(log.contains("Download: From (AssetStore::Validate): Caught unknown exception"));
    check.failUnknown = false;
    EXPECT_TRUE(AssetStoreMgr::Validate(*compressed));
    CountedPointer<MemHandle> scene(new MemHandle("s", 1, 8, "SCENdata"));
    EXPECT_TRUE(AssetStoreMgr::Validate(*scene));
    EXPECT_EQ(check.calls, 3); // only compressed files are opened
}

} // namespace assetfilehandletest
