/*
 * Exercises a storage that sends values through an optional filter on their way to or from another
 * storage, with two kinds of block cipher as filters. The helpers encipher a run of records into
 * memory and read them back. The tests compare the result with the cipher's own whole-message
 * calls, with plain copies, and with messages that were damaged, cut short or read with the wrong
 * key. Two orders matter throughout: a writer is closed before its output is examined, and the
 * storage behind a filter outlives the filter.
 */
#include <memory>
#include <string>

#include <cryptopp/filters.h>
#include <gtest/gtest.h>

#include "TestSupport/FilterTestSupport.h"
#include "TestSupport/StorageTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScopedFileSizeLimit.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Crypto/ABlockCipherImpl.h"
#include "Utils/Storage/FileStorage.h"
#include "Utils/Files/IFileUnix.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Crypto/XStorage.h"

namespace xstoragetest {

using filtertest::bytesOf;
using filtertest::expectCode;


// Tests pass the address of this function to the ciphers, so the key is supplied as a callback.
// The static local keeps the returned reference valid after the call.
const ByteString& passphrase() {
    static const ByteString k = bytesOf("filter test passphrase");
    return k;
}
const ByteString& otherPassphrase() {
    static const ByteString k = bytesOf("another passphrase");
    return k;
}

enum class Kind { Default, Legacy };
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Kind.
// It makes the parameter readable in failure messages.
void PrintTo(Kind kind, std::ostream* os) {
    *os << (kind == Kind::Default ? "Default" : "Legacy");
}

// Returns either kind through the common base, so a parameterized test can run the same steps on
// both. The caller owns the cipher.
std::unique_ptr<Security::ABlockCipherImpl> make(Kind kind, Security::ABlockCipherImpl::ByteStringKeyFn key) {
    if (kind == Kind::Default)
        return std::make_unique<Security::QXBlockCipherDefault>(key);
    return std::make_unique<Security::QXBlockCipherLegacy>(key);
}

// A stream of values enciphered whole.
ByteString encipheredRecords(const Security::ABlockCipherImpl& cipher, int records) {
    MemStorage out(true);
    // Takes its direction from the storage behind it: out was opened for writing, so x writes.
    XStorage x(out, cipher.getEncryptor(nullptr));
    for (int i = 0; i < records; ++i)
        storagetest::writeRecord(x);
    // The cipher keeps back bytes until the message ends, so the buffer is complete only after
    // Close().
    x.Close();
    return out.m_buffer;
}

// Reads with a fresh storage and a fresh decryptor on each call, starting at the first byte of the
// message. Asking for more records than it holds would throw at the end of the data.
void readRecords(const Security::ABlockCipherImpl& cipher, const ByteString& message, int records) {
    MemStorage in(message, false);
    XStorage x(in, cipher.getDecryptor(nullptr));
    for (int i = 0; i < records; ++i)
        storagetest::readRecord(x);
}


// Without a transformation the bytes pass unchanged in both directions.
TEST(XStorage, WithoutTransformationCopiesBytes) {
    MemStorage out(true);
    {
        // The inner scope destroys x before out is compared, so bytes added during destruction
        // would show up as a difference.
        XStorage x(out, nullptr);
        EXPECT_TRUE(x.m_writeMode);
        storagetest::writeRecord(x);
        EXPECT_EQ(x.Tell(), out.Size()); // passed on at every write, not only at the end
        EXPECT_EQ(x.Size(), out.Size());
    }
    // The same record written straight to memory is the reference. Equal buffers mean the
    // unfiltered path adds no header, length or padding.
    MemStorage direct(true);
    storagetest::writeRecord(direct);
    EXPECT_EQ(out.m_buffer, direct.m_buffer);

    MemStorage in(direct.m_buffer, false);
    XStorage x(in, nullptr);
    EXPECT_FALSE(x.m_writeMode);
    EXPECT_FALSE(x.CanSeek());
    storagetest::readRecord(x);
    EXPECT_EQ(x.Tell(), direct.Size());
    unsigned char byte;
    expectCode([&] { x.Read(&byte, 1); }, IException::kConversion, "XStorage::Read() past eof");
    // Even a seek to the very start is refused, in line with CanSeek() being false.
    expectCode([&] { x.Seek(0, IFile::SeekStart); }, IException::kUnsupported,
               "XStorage::Seek() not implemented");
}

TEST(XStorage, ReadsExactlyTheTransformedLength) {
    MemStorage empty(false);
    XStorage none(empty, nullptr);
    unsigned char buffer[8];
    expectCode([&] { none.Read(buffer, 1); }, IException::kConversion, "XStorage::Read() past eof");
    // A read of zero bytes at the end succeeds, because it asks for no more than what is left.
    none.Read(buffer, 0);

    MemStorage in(bytesOf("abcdefgh"), false);
    XStorage x(in, nullptr);
    x.Read(buffer, 3);
    EXPECT_EQ(x.Size(), 8u); // the whole length, after part of it was read
    // Three of the eight bytes are gone, so five are left. A request for six fails as a whole and
    // does not hand out those five.
    expectCode([&] { x.Read(buffer, 6); }, IException::kConversion, "XStorage::Read() past eof");
    x.Read(buffer, 5); // nothing was taken by the failed read
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "defgh");
    // Counts 3 + 5 bytes; the six of the failed read are not added.
    EXPECT_EQ(x.Tell(), 8u);
}

// Adds nothing to the GoogleTest base: each test builds its cipher from GetParam() and so runs
// once for every kind.
class XStorageCipher : public testing::TestWithParam<Kind> {};

INSTANTIATE_TEST_SUITE_P(Kinds, XStorageCipher, testing::Values(Kind::Default, Kind::Legacy));

TEST_P(XStorageCipher, RoundTripsAndCountsPlainBytes) {
    auto cipher = make(GetParam(), &passphrase);
    const ByteString message = encipheredRecords(*cipher, 300);
    MemStorage plain(true);
    for (int i = 0; i < 300; ++i)
        storagetest::writeRecord(plain);
    EXPECT_EQ(cipher->decipher(message), plain.m_buffer); // the library's own whole-message form agrees
    readRecords(*cipher, message, 300);

    MemStorage out(true);
    XStorage x(out, cipher->getEncryptor(nullptr));
    // Sends all the data in one call, where the helper made 300 small writes. How the data is
    // split must not change what is deciphered.
    x.Write(plain.m_buffer.data(), static_cast<unsigned int>(plain.m_buffer.size()));
    EXPECT_EQ(x.Tell(), plain.Size());
    // Has to stand before Close(), which would push out the rest anyway. The lower bound only says
    // something while the plain data is longer than two chunks.
    EXPECT_GT(out.Size(), plain.Size() - 2 * XStorage::kChunk); // written on while the data arrives
    x.Close();
    x.Close(); // once only
    EXPECT_EQ(cipher->decipher(out.m_buffer), plain.m_buffer);

    MemStorage in(out.m_buffer, false);
    XStorage reader(in, cipher->getDecryptor(nullptr));
    // Asked before any read, Size() already gives the plain length, so the caller need not consume
    // the data to learn it.
    EXPECT_EQ(reader.Size(), plain.Size());
}

// A file whose first bytes are plain numbers and whose body is enciphered.
TEST_P(XStorageCipher, PlainHeaderThenEncipheredBodyInOneFile) {
    auto cipher = make(GetParam(), &passphrase);
    testsupport::ScopedTempDir dir;
    const QXString<char> path(dir / "object.bin");
    {
        FileStorage file(path, true);
        // The header goes straight to the file before the filter is attached, so it stays readable
        // and the enciphered part begins right behind it.
        file << 0x51584f42u << 7;
        XStorage body(file, cipher->getEncryptor(nullptr));
        storagetest::writeRecord(body);
        body.Close();
    }
    const ByteString bytes = filtertest::readFile(std::string(path.c_str()));
    // The first number takes a marker byte ff and then its four bytes, lowest first: 0x51584f42
    // becomes 42 4f 58 51. The small number 7 fits in one byte, which makes six in all.
    EXPECT_EQ(storagetest::hex(bytes.data(), 6), "ff 42 4f 58 51 07"); // the compact numbers, in the clear

    FileStorage file(path, false);
    unsigned int magic = 0;
    int version = 0;
    // These reads must consume exactly the six header bytes, because the decryptor starts wherever
    // the file then stands.
    file >> magic >> version;
    EXPECT_EQ(magic, 0x51584f42u);
    EXPECT_EQ(version, 7);
    XStorage body(file, cipher->getDecryptor(nullptr));
    storagetest::readRecord(body);
}

TEST_P(XStorageCipher, WrongKeyOrKindFails) {
    auto cipher = make(GetParam(), &passphrase);
    const ByteString message = encipheredRecords(*cipher, 3);
    auto other = make(GetParam(), &otherPassphrase);
    // Has the right key but the opposite kind, while the reader above has the right kind and the
    // wrong key. Each differs from the writer in one respect only.
    auto otherKind = make(GetParam() == Kind::Default ? Kind::Legacy : Kind::Default, &passphrase);
    for (auto* reader : {other.get(), otherKind.get()}) {
        MemStorage in(message, false);
        XStorage x(in, reader->getDecryptor(nullptr));
        unsigned char byte;
        expectCode([&] { x.Read(&byte, 1); }, IException::kTransform);
        // Failed once, the filter hands out nothing afterwards either.
        expectCode([&] { x.Read(&byte, 1); }, IException::kTransform);
    }
}

// Every damaged byte of an authenticated body is caught, also by a reader that reads only the first value of
// a long body: the whole body is checked before anything of it is handed out.
TEST(XStorage, EveryDamagedByteOfAnAuthenticatedBodyFails) {
    Security::QXBlockCipherDefault cipher(&passphrase);
    // Reads just the first string of the body, so damage far behind that string has to be noticed
    // before the string is returned.
    auto expectRefused = [&](const ByteString& damaged) {
        MemStorage in(damaged, false);
        XStorage x(in, cipher.getDecryptor(nullptr));
        QXString<char> first;
        expectCode([&] { x >> first; }, IException::kTransform);
    };

    MemStorage shortBody(true);
    shortBody << QXString<char>("user") << 42 << QXString<char>("a few more bytes of settings");
    const ByteString shortMessage = cipher.encipher(shortBody.m_buffer);
    for (size_t at = 0; at < shortMessage.size(); ++at) {
        SCOPED_TRACE(at);
        // Flips the lowest and then the highest bit of the byte, always on a fresh copy so that
        // damage does not add up.
        for (unsigned char flip : {0x01, 0x80}) {
            ByteString damaged = shortMessage;
            damaged[at] ^= flip;
            expectRefused(damaged);
        }
    }

    MemStorage longBody(true);
    longBody << QXString<char>("user");
    const ByteString rest = filtertest::sampleText(100000);
    longBody.Write(rest.data(), static_cast<unsigned int>(rest.size()));
    const ByteString longMessage = cipher.encipher(longBody.m_buffer);
    const size_t n = longMessage.size();
    // The long message is sampled, not walked byte by byte: near the start, in the middle, on both
    // sides of the point 32 bytes from the end, and at the last byte.
    for (size_t at : {size_t(0), size_t(9), size_t(30), n / 2, n - 48, n - 33, n - 32, n - 1}) {
        SCOPED_TRACE(at);
        ByteString damaged = longMessage;
        damaged[at] ^= 0x04;
        expectRefused(damaged);
    }
    // Cuts bytes off the end. The largest cut, n - 1, leaves a message of a single byte.
    for (size_t cut : {size_t(1), size_t(16), size_t(32), n / 2, n - 1})
        expectRefused(longMessage.substr(0, n - cut));
}

TEST(XStorage, FailuresAreLogged) {
    Security::QXBlockCipherDefault cipher(&passphrase);
    ByteString message = cipher.encipher(bytesOf("payload"));
    message.back() ^= 1;
    testsupport::LogCapture log;
    MemStorage in(message, false);
    XStorage x(in, cipher.getDecryptor(nullptr));
    unsigned char byte;
    // expectCode returns the text of the exception, which is then looked up in the log, so the
    // test does not depend on the library's wording.
    const std::string text = expectCode([&] { x.Read(&byte, 1); }, IException::kTransform);
    const auto lines = log.matching("Caught CryptoPP exception: " + text);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, AppLog::kInfo);
    // rfind with position 0 is a starts-with test: the prefix naming the reading method must open
    // the line.
    EXPECT_EQ(lines[0].text.rfind("Util: From (XStorage::Read): ", 0), 0u) << lines[0].text;
}

// A target that cannot take the output: the target's exception reaches the writer; a filter destroyed
// without Close() drops its failure instead of ending the process.
TEST(XStorage, TargetWriteFailuresPropagate) {
    Security::QXBlockCipherDefault cipher(&passphrase);
    testsupport::ScopedTempDir dir;
    const ByteString data = filtertest::noise(64 * 1024);
    {
        // 64 KiB of data cannot fit under 4096 bytes, so the target fails while Write() is still
        // running and the exception comes out of that call.
        testsupport::ScopedFileSizeLimit limit(4096);
        FileStorage file(QXString<char>(dir / "full.bin"), true);
        XStorage x(file, cipher.getEncryptor(nullptr));
        expectCode([&] { x.Write(data.data(), static_cast<unsigned int>(data.size())); },
                   IException::kGeneral);
    }
    {
        // The 50 plain bytes alone would fit under this limit. The failure expected below relies
        // on the whole enciphered message being longer than 100 bytes.
        testsupport::ScopedFileSizeLimit limit(100);
        FileStorage file(QXString<char>(dir / "small.bin"), true);
        auto x = std::make_unique<XStorage>(file, cipher.getEncryptor(nullptr));
        x->Write(data.data(), 50); // held by the cipher until the end of the message
        // Capturing starts after the write, so the one matching line must come from destroying x.
        testsupport::LogCapture log;
        x.reset();
        EXPECT_EQ(log.matching("Closing the filter failed").size(), 1u);
    }
}

} // namespace xstoragetest
