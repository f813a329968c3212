/*
 * Exercises two passphrase-based ciphers, through their streaming filters and through
 * whole-message encipher() and decipher(), and the provider that builds a list of them from a
 * table. The parameterised tests run once for each Kind, and the rest cover what one cipher
 * promises alone, the reading of keys, and the provider. Whole-message failures must arrive as
 * IException with the transform code, while the filters let Crypto++ exceptions through. Messages
 * are also exchanged with Crypto++'s own encryptors and read from stored files, so the byte format
 * is fixed and not just the round trip.
 */
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <cryptopp/default.h>
#include <cryptopp/filters.h>
#include <cryptopp/secblock.h>
#include <gtest/gtest.h>

#include "TestSupport/FilterTestSupport.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Crypto/ABlockCipherImpl.h"
#include "Utils/Crypto/QXBlockCipherProvider.h"
#include "Utils/Values/IException.h"

namespace blockciphertest {

using namespace Security;

using filtertest::bytesOf;
using filtertest::readFile;

// Key sources. The provider takes plain function pointers, so the keys live in statics.
const ByteString& passphrase() {
    static const ByteString k = bytesOf("correct horse battery staple");
    return k;
}
// Differs from passphrase() by one added letter, so even a near miss has to be refused.
const ByteString& otherPassphrase() {
    static const ByteString k = bytesOf("correct horse battery stapler");
    return k;
}
const ByteString& fixturePassphrase() {
    static const ByteString k = bytesOf("fixture passphrase");
    return k;
}
// Gives the same bytes as passphrase() through the other kind of key source, so ciphers built from
// either one must read each other's messages.
bool passphraseBlock(CryptoPP::SecByteBlock& key) {
    key.Assign(passphrase().data(), passphrase().size());
    return true;
}
const ByteString& emptyKey() {
    static const ByteString k;
    return k;
}
// Reports through its result that there is no key, and leaves the block as it was.
bool failingBlock(CryptoPP::SecByteBlock&) {
    return false;
}

// These two globals belong to countedKey() and to the one test that uses it. That test sets both
// before it builds a cipher, so it does not depend on what ran earlier.
int g_keyCalls = 0;
ByteString g_changingKey = bytesOf("first");
// Returns a reference to the global, not a copy, so a cipher that held on to the reference would
// see later changes of the key.
const ByteString& countedKey() {
    ++g_keyCalls;
    return g_changingKey;
}

// Runs `data` through a filter made by the cipher, with a string sink as its attachment.
ByteString throughFilter(CryptoPP::BufferedTransformation* filter, const ByteString& data, ByteString& sink) {
    // Takes over the filter, which in turn owns its attached sink, so both are freed on return or
    // when Put() or MessageEnd() throws. The string outlives them because it belongs to the
    // caller, which passes it once inside the sink and once as the result.
    std::unique_ptr<CryptoPP::BufferedTransformation> owned(filter);
    owned->Put(data.data(), data.size());
    // The end of the message makes the filter handle the last padded block and its closing checks.
    // Without it the output would lack its tail and damage there would go unseen.
    owned->MessageEnd();
    return sink;
}
ByteString encipherByFilter(const ABlockCipherImpl& cipher, const ByteString& clear) {
    ByteString out;
    return throughFilter(cipher.getEncryptor(new CryptoPP::StringSinkTemplate<ByteString>(out)), clear, out);
}
ByteString decipherByFilter(const ABlockCipherImpl& cipher, const ByteString& message) {
    ByteString out;
    return throughFilter(cipher.getDecryptor(new CryptoPP::StringSinkTemplate<ByteString>(out)), message,
                         out);
}

// Gives the same bytes for the same size: 7, 38, 69 and so on, cut to 8 bits. Because 31 is odd,
// no value comes twice within 256 bytes, so a lost or swapped block changes the data.
ByteString clearOfSize(size_t n) {
    ByteString s(n, 0);
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<unsigned char>(i * 31 + 7);
    return s;
}

// Passes only if fn throws an IException with the transform code. A normal return is recorded as a
// failure, and an exception of another type is not caught here, so it ends the test. The text in
// what tells the callers apart in the report.
template <class Fn> void expectTransformError(Fn&& fn, const char* what) {
    try {
        fn();
        ADD_FAILURE() << what << ": damaged data was accepted";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), IException::kTransform) << what;
    }
}

enum class Kind { Default, Legacy };
// GoogleTest finds this function through the namespace of Kind and prints the parameter by name,
// not as raw bytes.
void PrintTo(Kind kind, std::ostream* os) {
    *os << (kind == Kind::Default ? "Default" : "Legacy");
}

// Covers only keys that come as byte strings. Tests that need a key-block source construct the
// cipher class directly.
std::unique_ptr<ABlockCipherImpl> make(Kind kind, ABlockCipherImpl::ByteStringKeyFn key) {
    if (kind == Kind::Default)
        return std::make_unique<QXBlockCipherDefault>(key);
    return std::make_unique<QXBlockCipherLegacy>(key);
}

class BlockCipherKinds : public testing::TestWithParam<Kind> {};

TEST_P(BlockCipherKinds, RoundTripsThroughFiltersAndWholeMessages) {
    auto cipher = make(GetParam(), &passphrase);
    // The sizes run from empty to many blocks and sit on both sides of 8 and 16 bytes, where
    // padding changes the number of blocks.
    for (size_t n : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 1000u, 70000u}) {
        SCOPED_TRACE(n);
        const ByteString clear = clearOfSize(n);
        const ByteString byFilter = encipherByFilter(*cipher, clear);
        // Even empty clear data gives a message, because the salt and the passphrase check are
        // written anyway.
        EXPECT_FALSE(byFilter.empty());
        EXPECT_EQ(decipherByFilter(*cipher, byFilter), clear);
        EXPECT_EQ(cipher->decipher(byFilter), clear);

        const ByteString whole = cipher->encipher(clear);
        EXPECT_EQ(cipher->decipher(whole), clear);
        // A shorter piece of clear data could turn up in the output by chance, so the search needs
        // at least 16 bytes.
        if (n >= 16) { // the clear bytes do not show through
            EXPECT_EQ(whole.find(clear.substr(0, 16)), ByteString::npos);
        }
    }
}

TEST_P(BlockCipherKinds, SameFormatAsCryptoPlusPlusEncryptors) {
    // Our filters are those encryptors with the key bytes as passphrase: each side reads the other's output.
    auto cipher = make(GetParam(), &passphrase);
    // Crypto++ takes this passphrase as a C string and stops at the first zero byte, so the
    // comparison holds only for keys without one.
    const std::string pass(passphrase().chars(), passphrase().size());
    const std::string clear = "interchange between our ciphers and the library's own";
    std::string theirs, ours;
    if (GetParam() == Kind::Default) {
        // The argument true pumps the whole input through at once, including the end of the
        // message, so theirs is complete when the statement ends. The source owns the filter and
        // the sink made with new.
        CryptoPP::StringSource(
            clear, true,
            new CryptoPP::DefaultEncryptorWithMAC(pass.c_str(), new CryptoPP::StringSink(theirs)));
        const ByteString mine = cipher->encipher(bytesOf(clear));
        CryptoPP::StringSource(
            mine.data(), mine.size(), true,
            new CryptoPP::DefaultDecryptorWithMAC(pass.c_str(), new CryptoPP::StringSink(ours)));
    } else {
        CryptoPP::StringSource(clear, true,
                               new CryptoPP::LegacyEncryptor(pass.c_str(), new CryptoPP::StringSink(theirs)));
        const ByteString mine = cipher->encipher(bytesOf(clear));
        CryptoPP::StringSource(mine.data(), mine.size(), true,
                               new CryptoPP::LegacyDecryptor(pass.c_str(), new CryptoPP::StringSink(ours)));
    }
    EXPECT_EQ(ours, clear);
    EXPECT_EQ(cipher->decipher(bytesOf(theirs)), bytesOf(clear));
}

TEST_P(BlockCipherKinds, ReadsStoredFixture) {
    auto cipher = make(GetParam(), &fixturePassphrase);
    // The stored messages hold the format still over time: a change made to enciphering and
    // deciphering alike would pass the round trip but fail here.
    const char* file = GetParam() == Kind::Default ? "default_cipher.bin" : "legacy_cipher.bin";
    const ByteString stored = readFile(testsupport::dataPath(std::string("crypto/") + file));
    EXPECT_EQ(cipher->decipher(stored), bytesOf("Enciphered once, readable forever.\n"));
}

TEST_P(BlockCipherKinds, WrongPassphraseAndOtherKindThrow) {
    auto cipher = make(GetParam(), &passphrase);
    auto wrongPass = make(GetParam(), &otherPassphrase);
    auto otherKind = make(GetParam() == Kind::Default ? Kind::Legacy : Kind::Default, &passphrase);
    const ByteString message = cipher->encipher(bytesOf("secret"));

    // The filters throw Crypto++'s passphrase-check error, which users catch as a standard exception.
    EXPECT_THROW(decipherByFilter(*wrongPass, message), CryptoPP::KeyBadErr);
    // The other format can fail in more than one way on these bytes, so any standard exception is
    // accepted from the filter.
    EXPECT_THROW(decipherByFilter(*otherKind, message), std::exception);
    // The whole-message calls report the same failures as an IException, so their callers need not
    // know the Crypto++ types.
    expectTransformError([&] { wrongPass->decipher(message); }, "wrong passphrase");
    expectTransformError([&] { otherKind->decipher(message); }, "other kind");
}

TEST_P(BlockCipherKinds, TruncatedMessagesThrow) {
    auto cipher = make(GetParam(), &passphrase);
    const ByteString message = cipher->encipher(clearOfSize(40));
    // The cuts begin at 0, so an empty message must be refused as well, and end one byte short of
    // the whole message.
    for (size_t cut = 0; cut < message.size(); ++cut)
        expectTransformError([&] { cipher->decipher(message.substr(0, cut)); }, "truncated");
}

TEST_P(BlockCipherKinds, NoKeyGivesNoFilter) {
    // Three ways to have no key: a null function, a function that returns no bytes, and a block
    // function that returns false. In each case the cipher can still be constructed, and the lack
    // shows only when it is used.
    const std::unique_ptr<ABlockCipherImpl> ciphers[] = {
        make(GetParam(), static_cast<ABlockCipherImpl::ByteStringKeyFn>(nullptr)),
        make(GetParam(), &emptyKey),
        GetParam() == Kind::Default
            ? std::unique_ptr<ABlockCipherImpl>(new QXBlockCipherDefault(&failingBlock))
            : std::unique_ptr<ABlockCipherImpl>(new QXBlockCipherLegacy(&failingBlock)),
    };
    for (const auto& cipher : ciphers) {
        // The attachment stays ours when no filter is made (the sanitizer reports a double free or a leak).
        std::unique_ptr<CryptoPP::BufferedTransformation> sink(new CryptoPP::ByteQueue);
        EXPECT_EQ(cipher->getEncryptor(sink.get()), nullptr);
        EXPECT_EQ(cipher->getDecryptor(sink.get()), nullptr);
        // The whole-message calls have no null to return, so they throw the same code as for
        // damaged data. A caller that tries several ciphers in turn can then treat both cases
        // alike.
        expectTransformError([&] { cipher->encipher(bytesOf("x")); }, "encipher without key");
        expectTransformError([&] { cipher->decipher(bytesOf("x")); }, "decipher without key");
    }
}

INSTANTIATE_TEST_SUITE_P(Ciphers, BlockCipherKinds, testing::Values(Kind::Default, Kind::Legacy),
                         [](const testing::TestParamInfo<Kind>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so they are plain words. They become the last part of each
                             // test's name.
                             return info.param == Kind::Default ? "Default" : "Legacy";
                         });

TEST(QXBlockCipherDefault, EveryDamagedByteIsRejected) {
    QXBlockCipherDefault cipher(&passphraseBlock);
    const ByteString message = cipher.encipher(clearOfSize(20));
    // Each position is damaged in turn, so the salt, the passphrase check, the body and the MAC
    // are all hit. A changed salt is caught because it leads to another key.
    for (size_t i = 0; i < message.size(); ++i) {
        for (unsigned char flip : {0x01, 0x80}) {
            ByteString damaged = message;
            // Flipping the lowest or the highest bit changes the byte whatever it held, so the
            // damaged copy is never equal to the message.
            damaged[i] ^= flip;
            expectTransformError([&] { cipher.decipher(damaged); }, "damaged byte");
        }
    }
}

// Every message gets a salt of its own (the IV comes from the salt), and every one reads with Crypto++'s own
// decryptor, with this cipher (keys it remembered) and with a fresh cipher (keys derived again).
TEST(QXBlockCipherDefault, EveryMessageHasItsOwnSalt) {
    QXBlockCipherDefault cipher(&passphrase);
    const std::string pass(passphrase().chars(), passphrase().size());
    std::vector<ByteString> clears;
    std::vector<ByteString> messages;
    for (unsigned i = 0; i < 40; ++i) {
        // Every third message, from i = 0, holds the same 48 bytes; the others have i bytes.
        // Messages 0 and 3 are therefore equal in clear, which the last check needs when it
        // compares them past their salts.
        clears.push_back(clearOfSize(i % 3 == 0 ? 48 : i));
        messages.push_back(cipher.encipher(clears.back()));
    }
    std::set<ByteString> salts;
    for (size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        // The salt is the first 8 bytes of a message. The set refuses a value it already holds,
        // and second is then false.
        EXPECT_TRUE(salts.insert(messages[i].substr(0, 8)).second);
        std::string theirs;
        CryptoPP::StringSource(
            messages[i].data(), messages[i].size(), true,
            new CryptoPP::DefaultDecryptorWithMAC(pass.c_str(), new CryptoPP::StringSink(theirs)));
        EXPECT_EQ(bytesOf(theirs), clears[i]);
        EXPECT_EQ(cipher.decipher(messages[i]), clears[i]);
        EXPECT_EQ(QXBlockCipherDefault(&passphrase).decipher(messages[i]), clears[i]);
    }
    // Equal clear data enciphers to different bytes.
    EXPECT_NE(messages[0].substr(8), messages[3].substr(8));
}

// Keys met while deciphering are kept only for messages that pass every check: damaged copies of a message
// whose salt is already known are refused, and the message still reads afterwards.
TEST(QXBlockCipherDefault, KnownSaltStillChecksEveryMessage) {
    QXBlockCipherDefault writer(&passphrase);
    QXBlockCipherDefault reader(&passphrase);
    QXBlockCipherDefault stranger(&otherPassphrase);
    const ByteString message = writer.encipher(clearOfSize(33));
    // This success makes the salt known to reader, so the damaged copies below meet a key it
    // already remembers.
    EXPECT_EQ(reader.decipher(message), clearOfSize(33));
    // The loop starts after the 8 salt bytes: with a damaged salt the message would no longer
    // belong to the known key, and the test would miss its point.
    for (size_t i = 8; i < message.size(); ++i) {
        ByteString damaged = message;
        damaged[i] ^= 0x20;
        expectTransformError([&] { reader.decipher(damaged); }, "damaged body under a known salt");
    }
    // The same salt under another passphrase is another key.
    expectTransformError([&] { stranger.decipher(message); }, "other passphrase");
    EXPECT_EQ(reader.decipher(message), clearOfSize(33));
}

TEST(QXBlockCipherLegacy, DamagedHeaderIsRejected) {
    // The legacy format has no MAC: only its salt and passphrase check (the first 16 bytes) and the padding
    // are checked, so damage there must be caught.
    QXBlockCipherLegacy cipher(&passphrase);
    const ByteString message = cipher.encipher(clearOfSize(20));
    for (size_t i = 0; i < 16; ++i) {
        ByteString damaged = message;
        damaged[i] ^= 0x01;
        expectTransformError([&] { cipher.decipher(damaged); }, "damaged header");
    }
}

TEST(ABlockCipherImpl, KeyIsReadOnceAtConstruction) {
    g_keyCalls = 0;
    g_changingKey = bytesOf("first");
    QXBlockCipherLegacy cipher(&countedKey);
    EXPECT_EQ(g_keyCalls, 1);
    const ByteString message = cipher.encipher(bytesOf("data"));
    // A cipher that asked for its key again, or kept only the reference, would now work with the
    // new bytes and refuse the message.
    g_changingKey = bytesOf("second");
    EXPECT_EQ(cipher.decipher(message), bytesOf("data"));
    EXPECT_EQ(g_keyCalls, 1);

    // A key-block source is used in the same way.
    QXBlockCipherDefault fromBlock(&passphraseBlock);
    QXBlockCipherDefault fromBytes(&passphrase);
    EXPECT_EQ(fromBytes.decipher(fromBlock.encipher(bytesOf("same key"))), bytesOf("same key"));
}

using tagINIT = QXBlockCipherProvider::tagINIT;

TEST(QXBlockCipherProvider, InitTables) {
    // A record in the table gives, in order, the cipher type, a byte-string key function, a
    // key-block function and the default flag. The other members are what init() should return and
    // leave behind.
    struct Case {
        const char* name;
        std::vector<tagINIT> table;
        int count; // -1: the table's size
        bool result;
        int cipherCount;
        int defaultIndex;
    };
    // A record of a known type without a key makes init() return false and stop, but the ciphers
    // before it stay: secondWithoutKey leaves one cipher with index 0 as default. An unknown type
    // does not fail and still takes a place, so later indices match the table. Of several flagged
    // records the last one wins, and with none flagged the default index is -1.
    const Case cases[] = {
        {"usual", {{1, nullptr, &passphraseBlock, true}, {2, &passphrase, nullptr, false}}, -1, true, 2, 0},
        {"secondFlagged",
         {{1, &passphrase, nullptr, false}, {2, &passphrase, nullptr, true}},
         -1,
         true,
         2,
         1},
        {"lastFlaggedWins",
         {{1, &passphrase, nullptr, true}, {2, &passphrase, nullptr, true}},
         -1,
         true,
         2,
         1},
        {"noneFlagged", {{1, &passphrase, nullptr, false}}, -1, true, 1, -1},
        {"secondWithoutKey",
         {{1, &passphrase, nullptr, true}, {2, nullptr, nullptr, false}},
         -1,
         false,
         1,
         0},
        {"firstWithoutKey",
         {{1, nullptr, nullptr, true}, {2, &passphrase, nullptr, false}},
         -1,
         false,
         0,
         -1},
        {"unknownTypeKeepsIndex",
         {{7, nullptr, nullptr, false}, {2, &passphrase, nullptr, true}},
         -1,
         true,
         2,
         1},
        {"countZero", {{1, &passphrase, nullptr, true}}, 0, false, 0, -1},
        {"countNegative", {{1, &passphrase, nullptr, true}}, -2, false, 0, -1},
        {"nullTable", {}, 1, false, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QXBlockCipherProvider provider;
        // Since -1 stands for the table's own size here, the case with a negative count has to use
        // -2.
        const int count = c.count == -1 ? static_cast<int>(c.table.size()) : c.count;
        // An empty table is passed as a null pointer with a count of 1, so init() must test the
        // pointer before it reads a record.
        EXPECT_EQ(provider.init(c.table.empty() ? nullptr : c.table.data(), count), c.result);
        EXPECT_EQ(provider.getCipherCount(), c.cipherCount);
        EXPECT_EQ(provider.getDefaultIndex(), c.defaultIndex);
        EXPECT_EQ(provider.getCipher(-1), nullptr);
        EXPECT_EQ(provider.getCipher(provider.getCipherCount()), nullptr);
        // With a default index of -1 both sides are null, so having no default is covered by the
        // same line.
        EXPECT_EQ(provider.getDefaultCipher(), provider.getCipher(c.defaultIndex));
    }
}

TEST(QXBlockCipherProvider, BuildsTheKindOfEachRecord) {
    QXBlockCipherProvider provider;
    // Type 1 builds the default cipher and type 2 the legacy one. The unknown type 9 leaves a null
    // entry at index 1, which keeps the last record at index 2.
    const tagINIT table[] = {{1, nullptr, &passphraseBlock, true},
                             {9, &passphrase, nullptr, false},
                             {2, &passphrase, nullptr, false}};
    ASSERT_TRUE(provider.init(table, 3));
    EXPECT_NE(dynamic_cast<QXBlockCipherDefault*>(provider.getCipher(0)), nullptr);
    EXPECT_EQ(provider.getCipher(1), nullptr);
    EXPECT_NE(dynamic_cast<QXBlockCipherLegacy*>(provider.getCipher(2)), nullptr);
}

// How the users read: the first cipher, in index order, that deciphers the whole message wins.
int readWithProvider(const QXBlockCipherProvider& provider, const ByteString& message, ByteString& clear) {
    for (int i = 0; i < provider.getCipherCount(); ++i) {
        ABlockCipherImpl* cipher = provider.getCipher(i);
        // Unknown types in the table leave null entries, so a null in the middle does not mean the
        // end of the list.
        if (!cipher)
            continue;
        try {
            // A refused message throws before the assignment, so clear keeps its old content
            // unless some cipher succeeds.
            clear = cipher->decipher(message);
            return i;
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), IException::kTransform);
        }
    }
    return -1;
}

TEST(QXBlockCipherProvider, ReadingFallsBackFromDefaultToLegacy) {
    QXBlockCipherProvider provider;
    // Both ciphers have the same key bytes, so only the format of a message decides which one can
    // read it.
    const tagINIT table[] = {{1, nullptr, &passphraseBlock, true}, {2, &passphrase, nullptr, false}};
    ASSERT_TRUE(provider.init(table, 2));

    const ByteString clear = bytesOf("remembered password");
    ByteString out;
    EXPECT_EQ(readWithProvider(provider, provider.getDefaultCipher()->encipher(clear), out), 0);
    EXPECT_EQ(out, clear);
    out.clear();
    // The default cipher is asked first and has to refuse the legacy message, or the result would
    // be 0 and not 1.
    EXPECT_EQ(readWithProvider(provider, provider.getCipher(1)->encipher(clear), out), 1);
    EXPECT_EQ(out, clear);

    // Damaged default data is not taken for legacy data.
    ByteString damaged = provider.getDefaultCipher()->encipher(clear);
    damaged[damaged.size() / 2] ^= 0x10;
    out.clear();
    EXPECT_EQ(readWithProvider(provider, damaged, out), -1);
    EXPECT_TRUE(out.empty());
}

} // namespace blockciphertest
