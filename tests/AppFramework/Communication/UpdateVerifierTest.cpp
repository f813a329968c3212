/*
 * Runs an ECDSA signature check against openssl as an independent signer, and a digest against
 * sha256sum. The one test makes key pairs in a temporary directory, signs one text with two of
 * them and sends altered texts, signatures and keys through a table of cases. It then repeats the
 * good case through the shared signing key setting, which it resets before and after so that no
 * key carries over from or to other code in the process.
 */
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/Communication/AppUpdateTestSupport.h"
#include "AppFramework/Communication/UpdateVerifier.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"

namespace updateverifiertest {

using appupdatetest::readAll;
using appupdatetest::writeFile;

// Signatures made by openssl (`openssl dgst -sha256 -sign`), checked by our code; digests against sha256sum.
TEST(UpdateVerifier, ChecksSignaturesMadeByOpenssl) {
    testsupport::ScopedTempDir dir;
    // Leaves the private key in the directory as PEM, where sign finds it by name, and returns the
    // public half as DER.
    auto key = [&](const std::string& name, const std::string& curve) {
        testsupport::runProgram(
            {"openssl", "ecparam", "-name", curve, "-genkey", "-noout", "-out", dir / name});
        testsupport::runProgram({"openssl", "ec", "-in", dir / name, "-pubout", "-outform", "DER", "-out",
                                 dir / (name + ".der")});
        const std::string der = readAll(dir / (name + ".der"));
        return ByteString(der.begin(), der.end());
    };
    const ByteString p256 = key("a.pem", "prime256v1");
    const ByteString other = key("b.pem", "prime256v1");
    const ByteString p384 = key("c.pem", "secp384r1");
    const std::string text = "[Header]\nformat = 2\nversion = 7\n";
    writeFile(dir / "m", text);
    // Signs the file "m", so the text must be written first. A second call overwrites "m.sig",
    // which is why the bytes are returned rather than the path.
    auto sign = [&](const std::string& pem) {
        testsupport::runProgram(
            {"openssl", "dgst", "-sha256", "-sign", dir / pem, "-out", dir / "m.sig", dir / "m"});
        return readAll(dir / "m.sig");
    };
    const std::string good = sign("a.pem");
    const std::string by384 = sign("c.pem");
    std::string flipped = text;
    // Flips the lowest bit of the fourth character: 'a' (0x61) in "[Header]" becomes '`' (0x60),
    // with the length unchanged.
    flipped[3] ^= 1;
    std::string badDer = good;
    // A DER signature opens with the SEQUENCE tag 0x30; 0x31 is the tag of a SET.
    badDer[0] = 0x31;
    const struct {
        const char* name;
        std::string data;
        std::string signature;
        ByteString key;
        bool valid;
    } cases[] = {
        {"good", text, good, p256, true},
        {"another key", text, good, other, false},
        {"a flipped byte", flipped, good, p256, false},
        {"a cut text", text.substr(0, text.size() - 1), good, p256, false},
        {"no signature", text, "", p256, false},
        {"a signature that is no DER", text, badDer, p256, false},
        {"a cut signature", text, good.substr(0, good.size() - 2), p256, false},
        {"a key on another curve", text, by384, p384, false},
        {"no key", text, good, ByteString(), false},
        {"a key that is no key", text, good, ByteString(40, 0x30), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpdateVerifier::verify(c.data.data(), c.data.size(), c.signature.data(), c.signature.size(),
                                         c.key),
                  c.valid);
    }

    // Through the setting: none set, none valid; the configuration's hexadecimal text sets it.
    UpdateVerifier::signingKey().reset();
    EXPECT_FALSE(UpdateVerifier::verifyWithSigningKey(text.data(), text.size(), good.data(), good.size()));
    std::string hex;
    for (unsigned char b : p256) {
        const char digits[] = "0123456789ABCDEF";
        // The high half comes first, so the byte 0x3A becomes "3A".
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    UpdateVerifier::configureKey("not hexadecimal");
    EXPECT_FALSE(UpdateVerifier::signingKey().isSet());
    UpdateVerifier::configureKey(hex.c_str());
    EXPECT_TRUE(UpdateVerifier::verifyWithSigningKey(text.data(), text.size(), good.data(), good.size()));
    UpdateVerifier::signingKey().reset();

    const std::string sum = testsupport::runProgram({"sha256sum", dir / "m"});
    // sha256sum prints 64 hexadecimal digits and then the file name, which is cut off here.
    EXPECT_EQ(std::string(UpdateVerifier::sha256Hex(text.data(), text.size()).c_str()), sum.substr(0, 64));
}

} // namespace updateverifiertest
