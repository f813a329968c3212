/*
 * Checks that a key made from a table of indices is the SHA-256 of the characters those indices
 * pick from an ordered set of character classes. The expected digest comes from the external
 * sha256sum program, so it does not depend on the hashing under test. A scheme is set before the
 * key is generated, since it decides which character an index means. Rejected schemes and picks
 * that are too short must leave the earlier state in place.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <cryptopp/secblock.h>
#include <gtest/gtest.h>

#include "TestSupport/Hex.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Crypto/KeyGen.h"

namespace keygentest {

using Security::KeyGen;


std::string hexOf(const CryptoPP::SecByteBlock& key) {
    return testsupport::hex(key.data(), key.size());
}

// The SHA-256 of `text` as coreutils' sha256sum computes it, in lower-case hexadecimal.
std::string sha256sum(const std::string& text) {
    const std::string path = testsupport::writeTempFile(text);
    const std::string out = testsupport::runProgram({"sha256sum", "-b", path});
    std::remove(path.c_str());
    // The digest is the first 64 characters of the output; the file name after it is cut off.
    return out.substr(0, 64);
}

struct LayoutCase {
    const char* name;
    std::vector<KeyGen::SymbolTypes> scheme; // empty: the constructor's layout
    std::vector<int> indices;
    // Classes missing from the scheme follow the listed ones: with kDigits alone, 0 to 9 are
    // digits, 10 to 35 a-z, 36 to 61 A-Z and 62 onwards punctuation, so 10 picks 'a'.
    std::string characters; // what the indices must pick
};

// Each case picks the first and last character of every class run, the highest index (never used), negative
// indices and indices past the space.
const LayoutCase kLayouts[] = {
    {"default", {}, {0, 25, 26, 51, 52, 61, 62, 82, 83, -1, 84}, "azAZ09!["},
    {"digitsOnly", {KeyGen::kDigits}, {0, 9, 10, 35, 36, 61, 62, 82, 83, -5, 1000}, "09azAZ!["},
    {"repeatsAndUnknownCodesSkipped",
     {KeyGen::kPunctuation, KeyGen::kDigits, KeyGen::kDigits, static_cast<KeyGen::SymbolTypes>(99),
      KeyGen::kUpperCase},
     {0, 21, 22, 31, 32, 57, 58, 82, 83},
     "!]09AZay"},
    {"fullOrder",
     {KeyGen::kUpperCase, KeyGen::kPunctuation, KeyGen::kLowerCase, KeyGen::kDigits},
     {0, 25, 26, 47, 48, 73, 74, 82, 83, 13},
     "AZ!]az08N"},
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyGenLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(KeyGenLayout, KeyIsSha256OfPickedCharacters) {
    const LayoutCase& c = GetParam();
    KeyGen gen;
    if (!c.scheme.empty()) {
        ASSERT_TRUE(gen.setScheme(c.scheme));
    }
    ASSERT_TRUE(gen.genPassword(c.indices.data(), static_cast<int>(c.indices.size())));
    ASSERT_EQ(gen.getKey().size(), 32u);
    EXPECT_EQ(hexOf(gen.getKey()), sha256sum(c.characters));

    // The same table always gives the same key, also from another generator.
    KeyGen again;
    if (!c.scheme.empty())
        again.setScheme(c.scheme);
    again.genPassword(c.indices.data(), static_cast<int>(c.indices.size()));
    EXPECT_EQ(again.getKey(), gen.getKey());
}

INSTANTIATE_TEST_SUITE_P(Schemes, KeyGenLayout, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST(KeyGen, RejectedSchemeKeepsLayout) {
    KeyGen gen;
    ASSERT_TRUE(gen.setScheme({KeyGen::kDigits}));
    // The digits must stay in front after both refusals: 0 and 1 still pick "01", where the
    // constructor's layout would give "ab".
    EXPECT_FALSE(gen.setScheme({}));
    EXPECT_FALSE(gen.setScheme({static_cast<KeyGen::SymbolTypes>(0), static_cast<KeyGen::SymbolTypes>(16)}));

    const int indices[] = {0, 1};
    ASSERT_TRUE(gen.genPassword(indices, 2));
    EXPECT_EQ(hexOf(gen.getKey()), sha256sum("01"));
}

TEST(KeyGen, TooFewCharactersLeaveKeyUnchanged) {
    KeyGen gen;
    // Only 5 picks a character, 'f'; the other three are skipped, and one character is too few.
    const int one[] = {5, -1, 83, 500};
    EXPECT_FALSE(gen.genPassword(one, 4));
    EXPECT_TRUE(gen.getKey().empty());
    EXPECT_FALSE(gen.genPassword(one, 0));
    EXPECT_FALSE(gen.genPassword(one, -3));

    const int two[] = {5, 83, 6};
    ASSERT_TRUE(gen.genPassword(two, 3));
    // A copy, so the last comparison is against the key as it was before the failed call.
    const CryptoPP::SecByteBlock before = gen.getKey();
    EXPECT_EQ(hexOf(before), sha256sum("fg"));

    EXPECT_FALSE(gen.genPassword(one, 4));
    EXPECT_EQ(gen.getKey(), before);
}


} // namespace keygentest
