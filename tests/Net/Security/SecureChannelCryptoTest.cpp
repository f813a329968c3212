// The cryptography of the secure channel against references nobody here wrote: the key exchange against
// python3-cryptography, the channel ciphers opened by Crypto++'s own decryptors, RSA-OAEP opened by openssl,
// Base64 against base64 -w 72, the URL escapes against Python's urllib; and the connection's key-exchange
// hooks.
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <cryptopp/default.h>
#include <cryptopp/filters.h>
#include <cryptopp/oids.h>
#include <cryptopp/secblock.h>

#include <gtest/gtest.h>

#include "Net/Security/ChannelCiphers.h"
#include "Net/Security/NetSecurity.h"
#include "Net/Security/QXKeyExchange.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Values/IException.h"

namespace securechannelcryptotest {

using Str = QXString<char>;

// Each byte gives its high four bits first, so 0x4B becomes "4b" and no bytes give an empty
// string. The key agreement test compares this text directly with the secret printed by the Python
// script, so the lower-case digits matter.
std::string hex(const unsigned char* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

// Takes two digits at a time: "04ff" gives the bytes 4 and 255. The condition i + 1 < size drops a
// last odd digit, and std::stoi throws when a pair does not begin with a number.
ByteString unhex(const std::string& text) {
    ByteString out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// The length comes from size(), not from a terminator, so zero bytes within DER or cipher text are
// kept.
ByteString bytes(const std::string& s) {
    return ByteString(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// Binary mode keeps each byte as stored. A file that cannot be opened gives an empty string, not
// an error, so a caller must check for that, as the RSA test does with its DER key.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns a copy of the exception so that its code and message can be checked after the call. A
// call that does not throw answers kUnknown with an empty message, which then meets the expected
// code in the comparison. Exceptions of other types pass through and fail the test.
IException thrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const IException& e) {
        return e;
    }
    return IException(IException::kUnknown, "");
}

// The script receives our public key and answers with a public key of its own and the secret it
// derived. Feeding its key back here and comparing the secrets covers both directions with an
// independent implementation.
TEST(KeyExchange, AgreesWithPythonCryptographyBothWays) {
    CountedPointer<Net::QXKeyExchange> ours(
        new Net::QXKeyExchange(CryptoPP::ASN1::secp256r1(), nullptr, false));
    // An uncompressed P-256 point is one format byte, 4, and two coordinates of 32 bytes: 1 + 32 +
    // 32 = 65. The private key and the shared secret are 32 bytes each.
    ASSERT_EQ(ours->publicKey().size(), 65u);
    EXPECT_EQ(ours->publicKey()[0], 4);
    EXPECT_EQ(ours->privateKey().size(), 32u);
    EXPECT_EQ(ours->getAgreedValueLength(), 32u);

    std::istringstream out(
        testsupport::runProgram({"/usr/bin/python3", testsupport::dataPath("Net/ecdh_reference.py"),
                                 hex(ours->publicKey().data(), ours->publicKey().size())}));
    std::string theirKey, theirSecret;
    // Both words have to be there before going on; otherwise a script that printed nothing would
    // show up later as a misleading key size mismatch.
    ASSERT_TRUE(out >> theirKey >> theirSecret);
    EXPECT_EQ(ours->doKeyAgreement(unhex(theirKey), 32), ECDH::KeyAgreementSucceeded);
    EXPECT_EQ(hex(ours->agreedValue().data(), ours->agreedValue().size()), theirSecret);
}

TEST(KeyExchange, TwoExchangesAgreeAndTheirCiphersOpenEachOther) {
    CountedPointer<Net::QXKeyExchange> a(new Net::QXKeyExchange(CryptoPP::ASN1::secp256r1(), nullptr, false));
    CountedPointer<Net::QXKeyExchange> b(new Net::QXKeyExchange(CryptoPP::ASN1::secp256r1(), nullptr, true));
    // One side passes 0 for the length of the shared secret and the other 32, and both succeed. A
    // length other than 0 has to match, as the refusal of 31 in the next test shows.
    ASSERT_EQ(a->doKeyAgreement(ByteString(b->publicKey().data(), b->publicKey().size()), 0),
              ECDH::KeyAgreementSucceeded);
    ASSERT_EQ(b->doKeyAgreement(ByteString(a->publicKey().data(), a->publicKey().size()), 32),
              ECDH::KeyAgreementSucceeded);
    ASSERT_EQ(a->agreedValue(), b->agreedValue());

    // Each cipher is keyed from its own side's result, so the round trip runs as it would between
    // two separate processes.
    Net::DefaultSecureAlgorithm ca(a->agreedValue().data(), a->agreedValue().size());
    Net::DefaultSecureAlgorithm cb(b->agreedValue().data(), b->agreedValue().size());
    ByteString sealed, opened;
    const ByteString message = bytes("a request of the secure channel");
    ca.encrypt(message.data(), static_cast<unsigned>(message.size()), sealed);
    cb.decrypt(sealed.data(), static_cast<unsigned>(sealed.size()), opened);
    EXPECT_EQ(opened, message);
}

TEST(KeyExchange, StatusesOfBadPeerKeys) {
    CapturedLog log;
    CountedPointer<Net::QXKeyExchange> x(new Net::QXKeyExchange(CryptoPP::ASN1::secp256r1(), nullptr, false));
    CountedPointer<Net::QXKeyExchange> peer(
        new Net::QXKeyExchange(CryptoPP::ASN1::secp256r1(), nullptr, false));
    const ByteString good(peer->publicKey().data(), peer->publicKey().size());
    // A copy taken before the first attempt, so that the check after the failures compares
    // contents and not the same object with itself.
    const CryptoPP::SecByteBlock before = x->agreedValue();

    // The key is cut to 64 bytes here and padded to 66 on the next line, so both sides of the
    // exact length of 65 are covered.
    EXPECT_EQ(x->doKeyAgreement(good.substr(0, 64), 0), ECDH::PublicKeySizeMismatch);
    EXPECT_EQ(x->doKeyAgreement(good + ByteString(1, 0), 32), ECDH::PublicKeySizeMismatch);
    // The key itself is good; only the requested secret length, one less than 32, is wrong.
    EXPECT_EQ(x->doKeyAgreement(good, 31), ECDH::SharedKeySizeMismatch);
    ByteString offCurve = good;
    // Changing one bit keeps the length at 65 and the format byte at 4. The key therefore passes
    // the size checks, and it is the agreement itself that has to refuse the point.
    offCurve[64] ^= 1; // y no longer matches x
    EXPECT_EQ(x->doKeyAgreement(offCurve, 32), ECDH::KeyAgreementFailed);
    EXPECT_EQ(x->agreedValue(), before); // untouched by every failure
    // One result line is expected for each of the four calls, refusals by size included. The
    // exchange has no connection, hence the empty host and port 0, and its last constructor
    // argument makes it name itself "Client".
    EXPECT_EQ(log.linesWith("Net: From (QXKeyExchange::doKeyAgreement): Client (:0) - Key agreement result: ")
                  .size(),
              4u);
    // Of the four results only the off-curve key carries this text; the other three report a size
    // mismatch.
    EXPECT_EQ(log.linesWith("Key agreement failed").size(), 1u);

    EXPECT_STREQ(Net::AECDHImpl::Status(ECDH::NoError), "No error");
    EXPECT_STREQ(Net::AECDHImpl::Status(ECDH::SharedKeySizeMismatch), "Shared key size mismatch");
    // A status outside the table gives an empty string and not a null pointer, which EXPECT_STREQ
    // would tell apart. Callers can put the result straight into a message.
    EXPECT_STREQ(Net::AECDHImpl::Status(static_cast<ECDH::StatusType>(7)), "");
}

// Locks nest: two calls of lock need two of unlock. The time is set by the first lock, kept by the
// second, and returns to 0 only with the last unlock.
TEST(KeyExchange, CountedLock) {
    CountedPointer<Net::QXKeyExchange> x(new Net::QXKeyExchange(CryptoPP::ASN1::secp256r1(), nullptr, false));
    EXPECT_FALSE(x->isLocked());
    EXPECT_EQ(x->lockTime(), 0);
    x->lock();
    const int64_t first = x->lockTime();
    EXPECT_NE(first, 0);
    x->lock();
    EXPECT_EQ(x->lockTime(), first);
    x->unlock();
    EXPECT_TRUE(x->isLocked());
    x->unlock();
    EXPECT_FALSE(x->isLocked());
    EXPECT_EQ(x->lockTime(), 0);
}

TEST(KeyExchange, ConnectionHooks) {
    CountedPointer<Connection> c(new Connection());
    // Before genKeyExchange has run, both reading the exchange and agreeing on a key throw 3115
    // instead of working on a null pointer.
    EXPECT_EQ(thrownBy([&] { c->keyexchnge(); }).code(), 3115);
    // 65 bytes of value 4 have the length and the format byte of a real key, so the refusal comes
    // from the missing exchange and not from the argument.
    const IException e = thrownBy([&] { c->doKeyAgreement(ByteString(65, 4), 0); });
    EXPECT_EQ(e.code(), 3115);
    EXPECT_EQ(e.message(), "key exchange not generated for this connection");

    // The counted pointer keeps the first exchange alive after the connection replaces it. The
    // second can then not reuse its address, and the reference count can still be read.
    CountedPointer<Net::AECDHImpl> first = c->genKeyExchange(CryptoPP::ASN1::secp256r1(), false);
    EXPECT_EQ(c->keyexchnge().get(), first.get());
    CountedPointer<Net::AECDHImpl> second = c->genKeyExchange(CryptoPP::ASN1::secp256r1(), false);
    EXPECT_NE(second.get(), first.get());
    EXPECT_EQ(first->refCount(), 1); // the connection let go of the first
    CountedPointer<Net::QXKeyExchange> peer(
        new Net::QXKeyExchange(CryptoPP::ASN1::secp256r1(), nullptr, true));
    // The connection passes the agreement on to its current exchange, so the result is read from
    // the second one below.
    EXPECT_EQ(c->doKeyAgreement(ByteString(peer->publicKey().data(), peer->publicKey().size()), 32),
              ECDH::KeyAgreementSucceeded);
    EXPECT_EQ(second->agreedValue().size(), 32u);
}

TEST(KeyExchange, TraceLinesNameTheConnectionAndHoldNoKey) {
    CapturedLog log;
    // The flag is static and holds for the whole process. It is set before the key pair is made,
    // since that step writes one of the expected lines, and is cleared again before the checks.
    ConnectionManager::sm_trace = true;
    CountedPointer<Connection> c(new Connection());
    CountedPointer<Net::AECDHImpl> x = c->genKeyExchange(CryptoPP::ASN1::secp256r1(), true);
    CountedPointer<Net::QXKeyExchange> peer(
        new Net::QXKeyExchange(CryptoPP::ASN1::secp256r1(), nullptr, false));
    c->doKeyAgreement(ByteString(peer->publicKey().data(), peer->publicKey().size()), 0);
    ConnectionManager::sm_trace = false;
    // The text is matched exactly: this line has a blank after the port, ":0 )", while those of
    // the key agreement have none.
    EXPECT_TRUE(log.contains(
        "Net: From (QXKeyExchange::generateKeyPair): Server (:0 ) - Initiating new DH key exchange."));
    EXPECT_TRUE(
        log.contains("Net: From (QXKeyExchange::doKeyAgreement): Server (:0) - Performing key agreement."));
    EXPECT_TRUE(log.contains("Net: From (QXKeyExchange::doKeyAgreement): Server (:0) - Key agreement result: "
                             "Key agreement succeeded"));
    // The first 8 bytes, 16 hexadecimal digits, are enough to find a key written whole or cut
    // short. Both blocks hold 32 bytes by now, because the success line above shows that the
    // agreement took place.
    for (const auto* block : {&x->privateKey(), &x->agreedValue()})
        for (const std::string& line : log.lines())
            EXPECT_EQ(line.find(hex(block->data(), 8)), std::string::npos) << line;
}

// The source owns the decryptor and the decryptor owns the sink, so nothing is deleted here. The
// argument true pumps all input and ends the message within this statement, which makes plain
// complete on the next line. A wrong passphrase surfaces as a Crypto++ exception, not as an
// IException.
template <class Decryptor> ByteString openDirectly(const ByteString& passphrase, const ByteString& sealed) {
    std::string plain;
    CryptoPP::StringSource(
        sealed.data(), sealed.size(), true,
        new Decryptor(passphrase.data(), passphrase.size(), new CryptoPP::StringSink(plain)));
    return bytes(plain);
}

TEST(ChannelCiphers, RoundTripOpenWithCryptoPPAndRefuseOtherKeys) {
    const ByteString key = bytes("0123456789abcdef0123456789abcdef");
    Net::DefaultSecureAlgorithm aes(key.data(), key.size());
    // Each legacy cipher makes a passphrase of its own, 16 bytes long, so the second object serves
    // as the holder of a wrong key.
    Net::LegacySecureAlgorithm des;
    Net::LegacySecureAlgorithm otherDes;
    const ByteString otherKey = bytes("fedcba9876543210fedcba9876543210");
    Net::DefaultSecureAlgorithm otherAes(otherKey.data(), otherKey.size());
    EXPECT_EQ(des.passphrase().size(), 16u);
    EXPECT_NE(des.passphrase(), otherDes.passphrase());

    // The lengths cover no data at all, less than one cipher block, and many blocks.
    for (const std::string& text : {std::string(), std::string("x"), std::string(1000, 'q')}) {
        const ByteString message = bytes(text);
        ByteString sealedAes = bytes("kept"), sealedDes;
        // encrypt appends and returns only the number of bytes it added, so the 4 bytes already in
        // the buffer are subtracted from its size.
        const int added = aes.encrypt(message.data(), static_cast<unsigned>(message.size()), sealedAes);
        EXPECT_EQ(static_cast<size_t>(added), sealedAes.size() - 4);
        EXPECT_EQ(sealedAes.substr(0, 4), bytes("kept"));
        // The prefix has to go before opening, because the decryptors expect the salt at the very
        // start.
        sealedAes.erase(0, 4);
        des.encrypt(message.data(), static_cast<unsigned>(message.size()), sealedDes);

        EXPECT_EQ(openDirectly<CryptoPP::DefaultDecryptor>(key, sealedAes), message);
        EXPECT_EQ(openDirectly<CryptoPP::LegacyDecryptor>(des.passphrase(), sealedDes), message);

        ByteString opened;
        aes.decrypt(sealedAes.data(), static_cast<unsigned>(sealedAes.size()), opened);
        EXPECT_EQ(opened, message);
        // decrypt appends too; without clearing, the second result would follow the first.
        opened.clear();
        des.decrypt(sealedDes.data(), static_cast<unsigned>(sealedDes.size()), opened);
        EXPECT_EQ(opened, message);

        ByteString wrong = bytes("kept");
        EXPECT_EQ(thrownBy([&] {
                      otherAes.decrypt(sealedAes.data(), static_cast<unsigned>(sealedAes.size()), wrong);
                  }).code(),
                  7170);
        EXPECT_EQ(thrownBy([&] {
                      otherDes.decrypt(sealedDes.data(), static_cast<unsigned>(sealedDes.size()), wrong);
                  }).code(),
                  7170);
        EXPECT_EQ(wrong, bytes("kept")); // nothing appended by a failure
    }
    // Too short to hold the salt and the key check.
    ByteString out;
    // The AES form begins with 8 bytes of salt and a 16-byte key check, 24 in all, so 23 is the
    // longest input that is still too short.
    EXPECT_EQ(thrownBy([&] { aes.decrypt(key.data(), 23, out); }).code(), 7170);
    EXPECT_EQ(thrownBy([&] { des.decrypt(key.data(), 3, out); }).code(), 7170);
}

// A 512-bit key from openssl genrsa; RSAEncrypt's output opened by openssl pkeyutl with OAEP.
TEST(NetSecurity, RSAEncryptIsOpenedByOpenssl) {
    // The empty files only provide paths, which openssl then overwrites with the private key and
    // its public half in DER form.
    const std::string keyFile = testsupport::writeTempFile("");
    const std::string derFile = testsupport::writeTempFile("");
    testsupport::runProgram({"openssl", "genrsa", "-out", keyFile, "512"});
    testsupport::runProgram(
        {"openssl", "rsa", "-in", keyFile, "-pubout", "-outform", "DER", "-out", derFile});
    const ByteString der = bytes(readFile(derFile));
    ASSERT_FALSE(der.empty());

    // OAEP with SHA-1 takes 2 * 20 + 2 = 42 bytes of a block. A 512-bit key has blocks of 64,
    // which leaves 64 - 42 = 22 bytes of text, so the second case is the longest that fits.
    for (const std::string& text : {std::string("p"), std::string(22, 'k')}) {
        ByteString cipher = bytes("xy");
        Net::NetSecurity::RSAEncrypt(cipher, bytes(text), der);
        // Two bytes were there before and one block of 64 is appended, which makes 66. The prefix
        // is skipped when the cipher text is written for openssl.
        ASSERT_EQ(cipher.size(), 66u);
        const std::string cipherFile =
            testsupport::writeTempFile(std::string(cipher.begin() + 2, cipher.end()));
        EXPECT_EQ(testsupport::runProgram({"openssl", "pkeyutl", "-decrypt", "-inkey", keyFile, "-in",
                                           cipherFile, "-pkeyopt", "rsa_padding_mode:oaep"}),
                  text);
    }
    ByteString cipher;
    CapturedLog log;
    // 23 bytes are one more than the padding leaves room for. This and the unreadable key on the
    // next line end in the same code, and each writes one log line.
    EXPECT_EQ(thrownBy([&] { Net::NetSecurity::RSAEncrypt(cipher, ByteString(23, 'k'), der); }).code(), 7170);
    EXPECT_EQ(thrownBy([&] { Net::NetSecurity::RSAEncrypt(cipher, bytes("p"), bytes("not a key")); }).code(),
              7170);
    EXPECT_EQ(log.linesWith("Net: From (NetSecurity::RSAEncrypt): Caught ").size(), 2u);
    EXPECT_TRUE(cipher.empty());
}

TEST(NetSecurity, EncryptUnderTheSettingsKey) {
    // The built-in key: 92 bytes of DER, a 512-bit modulus (64 bytes of cipher text, 88 of Base64).
    EXPECT_EQ(Net::publicKeySetting().bytes().size(), 92u);
    Str out = "kept:";
    Net::NetSecurity::encrypt(out, "secret", false);
    EXPECT_EQ(out.substr(0, 5), "kept:");
    // 64 bytes take 22 groups of 4 digits, 88 in all, wrapped into lines of 72 and 16 that each
    // end with a line break.
    EXPECT_EQ(out.size(), 5u + 88u + 2u); // two lines of Base64
    Str url;
    Net::NetSecurity::encrypt(url, "secret", true);
    // In the form for URLs the line breaks are gone, and the three Base64 signs that have a
    // meaning in a URL do not appear as themselves.
    EXPECT_EQ(url.find('\n'), Str::npos);
    EXPECT_EQ(url.find_first_of("+/="), Str::npos);
    EXPECT_EQ(thrownBy([&] {
                  Str o;
                  Net::NetSecurity::encrypt(o, Str(23, 's'), false);
              }).code(),
              7170);

    // An installation's own key replaces the built-in one.
    const std::string keyFile = testsupport::writeTempFile("");
    const std::string derFile = testsupport::writeTempFile("");
    testsupport::runProgram({"openssl", "genrsa", "-out", keyFile, "1024"});
    testsupport::runProgram(
        {"openssl", "rsa", "-in", keyFile, "-pubout", "-outform", "DER", "-out", derFile});
    // The setting outlives this test, so it is reset right after the one call that needs the other
    // key.
    Net::publicKeySetting().set(bytes(readFile(derFile)));
    Str longer;
    Net::NetSecurity::encrypt(longer, Str(23, 's'), false); // room for more than 22 bytes now
    Net::publicKeySetting().reset();
    // A 1024-bit key gives 128 bytes, which are 172 Base64 digits before line breaks. The built-in
    // key would give only 90 characters, so the bound shows which key was used.
    EXPECT_GT(longer.size(), 170u);
}

TEST(NetSecurity, Base64MatchesBase64Wrapped) {
    // 54 bytes fill one line of 72 digits exactly, 53 reach the same length with padding, and 55
    // start a second line. 0 must give no line break at all, and 1 to 3 cover the padding.
    for (size_t size : {0u, 1u, 2u, 3u, 53u, 54u, 55u, 200u}) {
        ByteString data;
        for (size_t i = 0; i < size; ++i)
            data.push_back(static_cast<unsigned char>(i * 37 + 11));
        Str out = "x";
        Net::NetSecurity::Base64Encode(out, data);
        const std::string file = testsupport::writeTempFile(std::string(data.begin(), data.end()));
        EXPECT_EQ(out, "x" + testsupport::runProgram({"base64", "-w", "72", file})) << size;
    }
}

TEST(NetSecurity, UrlEscapes) {
    Str out = "pre:";
    // With the flag set, only the three Base64 signs are escaped and the blank stays. Without it,
    // the blank is escaped too, while the brackets and "*-._" are left alone.
    Net::NetSecurity::EscapeURL(out, "a+b/c= d", true);
    EXPECT_EQ(out, "pre:a%2Bb%2Fc%3D d");
    out.clear();
    Net::NetSecurity::EscapeURL(out, "a b(c)*-._", false);
    EXPECT_EQ(out, "a%20b(c)*-._");

    // Digits of either case are read, and in one pass only: "%252B" gives "%2B", not "+".
    // Incomplete or malformed escapes stay as they are, and so does "%41", which names a letter,
    // whereas "%7e" is turned into its character.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"%2b%2B", "++"},   {"%3C%3c", "<<"}, {"%252B", "%2B"},
        {"%41%4", "%41%4"}, {"%", "%"},       {"%zz%7e", "%zz~"},
    };
    for (const Case& c : cases) {
        // UnescapeURL replaces what the output held, unlike EscapeURL, which appends after "pre:"
        // above.
        Str result = "replaced";
        Net::NetSecurity::UnescapeURL(result, c.in);
        EXPECT_EQ(result, c.out) << c.in;
    }

    // Every byte value round-trips, and Python's unquote reads the escaped text the same way.
    Str all;
    // The counter is an int because an unsigned char would never reach 256. In this string '%' is
    // followed by '&' and an apostrophe, which are not hexadecimal digits, so even an unescaped
    // '%' survives the way back.
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    for (bool base64Only : {false, true}) {
        Str escaped, back;
        Net::NetSecurity::EscapeURL(escaped, all, base64Only);
        Net::NetSecurity::UnescapeURL(back, escaped);
        EXPECT_EQ(back, all);
        // The text goes through a file because a program argument cannot carry a zero byte.
        const std::string python =
            testsupport::runProgram({"/usr/bin/python3", testsupport::dataPath("Net/unquote_reference.py"),
                                     testsupport::writeTempFile(escaped)});
        EXPECT_EQ(python, hex(reinterpret_cast<const unsigned char*>(all.data()), all.size()) + "\n");
    }
}

} // namespace securechannelcryptotest
