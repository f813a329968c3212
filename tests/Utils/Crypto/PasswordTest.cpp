#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/Hex.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Crypto/Password.h"

namespace passwordtest {


const std::string kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

using testsupport::hex;

// The salt between the tag and the separator before the 22 hash characters.
std::string saltOf(const std::string& crypt) {
    return crypt.substr(3, crypt.size() - 3 - 23);
}

struct CryptCase {
    std::string clear;
    std::string salt;         // the constructor's salt argument; empty for a fresh salt
    const char* expectedSalt; // what must stand between the tag and the separator; null for a fresh salt
};

std::vector<CryptCase> cryptCases() {
    std::vector<CryptCase> cases = {
        {"", "abcdefgh", "abcdefgh"},
        {"", "z", "z"},
        {"a", "abcdefgh", "abcdefgh"},
        {"password", "$1$saltsalt$anything", "saltsalt"},
        {"password", "$1$longer_than_eight$x", "longer_t"},
        {"password", "$1$abc", "abc"},
        {"password", "$1$$", ""},
        {"password", "a salt without the tag, kept whole", "a salt without the tag, kept whole"},
        {"password", "s$a$l", "s$a$l"},
        {"P\xc3\xa4sswo\xcc\x88rd", "Xy/+09az", "Xy/+09az"},
        {std::string("nul\0inside", 10), "saltsalt", "saltsalt"},
        {std::string(15, 'q'), "", nullptr},
        {std::string(16, 'r'), "", nullptr},
        {std::string(17, 's'), "", nullptr},
        {std::string(32, 't'), "", nullptr},
        {std::string(33, 'u'), "", nullptr},
        {std::string(100, 'v'), "", nullptr},
        {"Secret-1", "", nullptr},
    };
    for (int n = 1; n <= 9; ++n)
        cases.push_back({std::string("abcdefghi").substr(0, n), "", nullptr});
    return cases;
}

TEST(Password, CryptTextsMatchIndependentReference) {
    const std::vector<CryptCase> cases = cryptCases();
    std::vector<std::string> ours;
    std::string input;
    for (const CryptCase& c : cases) {
        Password p(c.clear, c.salt);
        ours.push_back(p.cryptText());
        if (c.expectedSalt) {
            EXPECT_EQ(saltOf(ours.back()), c.expectedSalt) << c.salt;
        }
        // A fresh salt is handed to the reference as the stored crypt text, which carries it.
        input += hex(c.clear) + ":" + hex(c.salt.empty() ? ours.back() : c.salt) + "\n";
    }
    const std::string path = testsupport::writeTempFile(input);
    const std::string out = testsupport::runProgram(
        {"python3", testsupport::dataPath("password/crypt_text.py"), path});
    std::remove(path.c_str());

    std::vector<std::string> theirs;
    size_t start = 0;
    for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
        theirs.push_back(out.substr(start, nl - start));
    ASSERT_EQ(theirs.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(hex(ours[i]), theirs[i]) << "case " << i << ": " << ours[i];
}

TEST(Password, ValidateAcceptsOnlyTheSamePassword) {
    const Password stored("Secret-1", "");
    EXPECT_TRUE(stored.validate("Secret-1"));
    for (const char* wrong : {"secret-1", "Secret-", "Secret-12", "", "Secret-1 ", "Secret-2"})
        EXPECT_FALSE(stored.validate(wrong)) << wrong;

    // A stored crypt text as salt reproduces it exactly, so a login cache can compare the texts.
    const Password again("Secret-1", stored.cryptText());
    EXPECT_EQ(again.cryptText(), stored.cryptText());
    EXPECT_EQ(again.clearText(), "Secret-1");
    EXPECT_NE(Password("Secret-2", stored.cryptText()).cryptText(), stored.cryptText());
}

TEST(Password, FreshSaltsComeFromSecureRandomness) {
    std::set<std::string> salts;
    for (int i = 0; i < 200; ++i) {
        const std::string crypt = Password("same password", "").cryptText();
        ASSERT_EQ(crypt.size(), 34u);
        EXPECT_EQ(crypt.substr(0, 3), "$1$");
        EXPECT_EQ(crypt[11], '$');
        EXPECT_EQ(crypt.find_first_not_of(kBase64Alphabet, 3), 11u) << crypt;
        EXPECT_EQ(crypt.find_first_not_of(kBase64Alphabet, 12), std::string::npos) << crypt;
        salts.insert(saltOf(crypt));
    }
    // Salts are never a sequence that a clock or a seed predicts: 200 draws of 48 bits do not repeat.
    EXPECT_EQ(salts.size(), 200u);
}

TEST(Password, NewClearTextGetsNewSalt) {
    Password p("first", "");
    const std::string before = p.cryptText();
    p.clearText("second");
    EXPECT_EQ(p.clearText(), "second");
    EXPECT_NE(saltOf(p.cryptText()), saltOf(before));
    EXPECT_TRUE(p.validate("second"));
    EXPECT_FALSE(p.validate("first"));

    p.encrypt("fixedsal");
    EXPECT_EQ(p.cryptText(), Password("second", "fixedsal").cryptText());
}


} // namespace passwordtest
