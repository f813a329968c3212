/*
 * Tests the 32-bit hash against rows printed by a Python script, then covers input the table
 * cannot express: an unaligned address, a null pointer and a negative length. Each row holds the
 * input, the seed and the expected hash as hexadecimal text, which is decoded and passed through a
 * small wrapper.
 */
#include <cstdint>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport/RunProgram.h"
#include "Utils/Values/IException.h"
#include "Utils/Text/MurmurHash3.h"

namespace murmurhash3test {


// Takes two digits per byte, so "0aff" gives 0x0a and 0xff; an odd last digit is ignored.
std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

uint32_t hash(const std::string& bytes, uint32_t seed) {
    uint32_t out = 0;
    MurmurHash3_x86_32(bytes.data(), static_cast<int>(bytes.size()), seed, &out);
    return out;
}

// The table comes from an independent Python implementation that first checks itself against published
// test vectors (tests/data/Utils/murmur3_reference.py).
TEST(MurmurHash3, MatchesReferenceImplementation) {
    std::istringstream table(
        testsupport::runProgram({"python3", testsupport::dataPath("Utils/murmur3_reference.py")}));
    std::string input, seed, expected;
    int rows = 0;
    while (table >> input >> seed >> expected) {
        // Reading with >> cannot yield an empty field, so the table writes empty input as "-".
        std::string bytes = input == "-" ? std::string() : fromHex(input);
        EXPECT_EQ(hash(bytes, static_cast<uint32_t>(std::stoul(seed, nullptr, 16))),
                  std::stoul(expected, nullptr, 16))
            << "input " << input << " seed " << seed;
        ++rows;
    }
    // Without this check, a script that printed nothing would skip the loop and the test would
    // pass.
    EXPECT_GT(rows, 50);
}

TEST(MurmurHash3, UnalignedInputAndEmptyInput) {
    // The same bytes at an odd address hash the same.
    char buffer[40] = {};
    std::string text = "The quick brown fox jumps";
    text.copy(buffer + 1, text.size());
    uint32_t out = 0;
    MurmurHash3_x86_32(buffer + 1, static_cast<int>(text.size()), 0, &out);
    EXPECT_EQ(out, hash(text, 0));

    // The preset value proves that the call really writes the zero.
    out = 0xdeadbeef;
    MurmurHash3_x86_32(nullptr, 0, 0, &out);
    EXPECT_EQ(out, 0u);
}

TEST(MurmurHash3, NegativeLengthIsRejected) {
    uint32_t out = 0;
    char byte = 0;
    try {
        MurmurHash3_x86_32(&byte, -1, 0, &out);
        FAIL() << "no exception";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), IException::kInvalidArgument);
    }
}


} // namespace murmurhash3test
