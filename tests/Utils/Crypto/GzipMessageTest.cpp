// One-pass gzip of bytes in memory: each member inflated by gzip(1), which nobody here wrote, gives the bytes
// back; what `out` held before stays in front; levels outside 0 to 9 are refused.
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Crypto/GzipMessage.h"
#include "Utils/Values/IException.h"

namespace gzipmessagetest {

// Unpacks one member with the gzip program and returns what it prints. Each call overwrites the
// same file, so a test needs only one directory.
std::string gunzipWithTool(const testsupport::ScopedTempDir& dir, const ByteString& member) {
    const std::string path = dir / "member.gz";
    {
        // The inner block closes the stream, which puts all the bytes in the file before the
        // program opens it.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(member.data()), static_cast<std::streamsize>(member.size()));
    }
    return testsupport::runProgram({"gzip", "-dc", path});
}

TEST(GzipMessage, GzipInflatesEveryMemberToTheBytes) {
    testsupport::ScopedTempDir dir;
    std::string random(1 << 20, '\0');
    // The fixed seed gives the same bytes on every run. The top 8 bits are taken because the low
    // bits of such a generator repeat after a short while.
    uint32_t x = 12345;
    for (char& c : random) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    // Covers no data, a short text, 3 MiB that shrinks to very little and 1 MiB that hardly
    // shrinks at all.
    const std::string inputs[] = {"", "a few words, a few words, a few words\n", std::string(3 << 20, 'L'), random};
    for (int level : {0, 1, 6, 9}) {
        for (const std::string& input : inputs) {
            ByteString member;
            Security::gzipMessage(reinterpret_cast<const unsigned char*>(input.data()), input.size(), level,
                                  member);
            // A member has at least a 10-byte header and an 8-byte trailer. The test stops here if
            // it is shorter, since the next lines index into it.
            ASSERT_GE(member.size(), 18u);
            EXPECT_EQ(member[0], 0x1f);
            EXPECT_EQ(member[1], 0x8b);
            // Comparing inside EXPECT_TRUE keeps megabytes of data out of the failure message.
            EXPECT_TRUE(gunzipWithTool(dir, member) == input) << "level " << level << ", " << input.size();
        }
    }
}

TEST(GzipMessage, AppendsAndRefusesBadLevels) {
    ByteString out(reinterpret_cast<const unsigned char*>("head"), 4);
    Security::gzipMessage(reinterpret_cast<const unsigned char*>("x"), 1, 6, out);
    EXPECT_EQ(out.substr(0, 4), ByteString(reinterpret_cast<const unsigned char*>("head"), 4));
    // The new member begins right behind the four old bytes.
    EXPECT_EQ(out[4], 0x1f);
    for (int level : {-1, 10}) {
        // Each bad level gets its own copy, which must come back unchanged after the refusal.
        ByteString kept = out;
        try {
            Security::gzipMessage(reinterpret_cast<const unsigned char*>("x"), 1, level, kept);
            ADD_FAILURE() << level;
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), 7170);
        }
        EXPECT_EQ(kept, out);
    }
}

} // namespace gzipmessagetest
