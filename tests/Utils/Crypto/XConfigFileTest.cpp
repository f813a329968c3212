#include <filesystem>
#include <memory>
#include <string>

#include <cryptopp/secblock.h>
#include <gtest/gtest.h>

#include "TestSupport/FilterTestSupport.h"
#include "TestSupport/StorageTestSupport.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ScopedFileSizeLimit.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/ConfigTestSupport.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Crypto/QXBlockCipherProvider.h"
#include "Utils/Crypto/XConfigFile.h"

namespace xconfigfiletest {

using filtertest::bytesOf;
using filtertest::expectCode;
using filtertest::readFile;


const ByteString& legacyKey() {
    static const ByteString k = bytesOf("legacy settings passphrase");
    return k;
}
bool defaultKey(CryptoPP::SecByteBlock& key) {
    static const ByteString k = bytesOf("current settings passphrase");
    key.Assign(k.data(), k.size());
    return true;
}
const ByteString& noKey() {
    static const ByteString k;
    return k;
}

// The arrangement of the users: the default cipher at index 0 (flagged), the legacy one at index 1.
class XConfigFileTest : public testing::Test {
protected:
    XConfigFileTest() {
        const Security::QXBlockCipherProvider::tagINIT table[] = {{1, nullptr, &defaultKey, true},
                                                                  {2, &legacyKey, nullptr, false}};
        EXPECT_TRUE(m_provider.init(table, 2));
    }

    Security::ABlockCipherImpl* current() { return m_provider.getCipher(0); }
    Security::ABlockCipherImpl* legacy() { return m_provider.getCipher(1); }

    // Tries the ciphers in order; the index of the one that read the file, or -1.
    int openWithAnyCipher(std::unique_ptr<XConfigFile>& config) {
        for (int i = 0; i < m_provider.getCipherCount(); ++i) {
            try {
                config = std::make_unique<XConfigFile>(m_path, m_provider.getCipher(i), true);
                return i;
            } catch (const IException&) {
            }
        }
        return -1;
    }

    void writeSample(Security::ABlockCipherImpl* cipher) {
        XConfigFile config(m_path, cipher, true);
        config.insert("Login", "User", IVariant("ada"));
        config.insert("Login", "Remember", IVariant(true));
        config.insert("Server", "Port", IVariant(8443));
        config.insert("Server", "Ratio", IVariant(0.75));
        ASSERT_TRUE(config.commit());
    }

    static constexpr const char* kSampleShape =
        "[Login] Remember=<true> User=ada [Server] Port=8443 Ratio=0.75";

    Security::QXBlockCipherProvider m_provider;
    testsupport::ScopedTempDir m_dir;
    QXString<char> m_path{m_dir / "Admin.dat"};
};


TEST_F(XConfigFileTest, RoundTripsSectionsEnciphered) {
    {
        XConfigFile missing(m_path, current(), true);
        EXPECT_EQ(shape(missing), "");
    }
    EXPECT_FALSE(std::filesystem::exists(m_path.c_str())); // nothing to write, nothing written
    writeSample(current());
    const ByteString file = readFile(m_path.c_str());
    EXPECT_EQ(file.find(bytesOf("ada")), ByteString::npos);
    EXPECT_EQ(file.find(bytesOf("Login")), ByteString::npos);

    XConfigFile config(m_path, current(), true);
    EXPECT_EQ(shape(config), kSampleShape);
    EXPECT_FALSE(config.isDirty());
    EXPECT_EQ(config.findValue("Server", "Port", IVariant(), false).type(), IVariant::kInt32);
}

// The deciphered file is the section count, then each section's name and dictionary body, in name order.
TEST_F(XConfigFileTest, BodyLayout) {
    {
        XConfigFile config(m_path, current(), true);
        config.insert("a", "k", IVariant(1));
        config.insert("B", "x", IVariant("y"));
    } // committed on destruction
    const ByteString body = current()->decipher(readFile(m_path.c_str()));
    EXPECT_EQ(storagetest::hex(body), "02 01 42 01 01 78 06 01 79 01 61 01 01 6b 04 01");

    // A repeated section adds its keys to the first one.
    MemStorage repeated(true);
    repeated << 2u << QXString<char>("S") << 1u << QXString<char>("a") << IVariant(1) << QXString<char>("S")
             << 1u << QXString<char>("b") << IVariant(2);
    MemStorage in(repeated.m_buffer, false);
    VSectionMap sections;
    XConfigFile::readSections(in, sections);
    EXPECT_EQ(shape(sections), "[S] a=1 b=2");
}

// A file of an older cipher is read by the cipher that fits, then re-enciphered with the current one by the
// next commit, changed or not.
TEST_F(XConfigFileTest, FallsBackBetweenCiphersAndReencipheres) {
    writeSample(legacy());
    std::unique_ptr<XConfigFile> config;
    ASSERT_EQ(openWithAnyCipher(config), 1);
    EXPECT_EQ(shape(*config), kSampleShape);
    const ByteString before = readFile(m_path.c_str());
    config->setBlockCipher(current());
    EXPECT_FALSE(config->isDirty());
    ASSERT_TRUE(config->commit());
    config.reset();

    EXPECT_NE(readFile(m_path.c_str()), before);
    ASSERT_EQ(openWithAnyCipher(config), 0);
    EXPECT_EQ(shape(*config), kSampleShape);
    expectCode([&] { XConfigFile old(m_path, legacy(), true); }, IException::kTransform);
}

TEST_F(XConfigFileTest, UnchangedCommitRewritesTheFile) {
    writeSample(current());
    const ByteString before = readFile(m_path.c_str());
    XConfigFile config(m_path, current(), true);
    ASSERT_TRUE(config.commit());
    const ByteString after = readFile(m_path.c_str());
    EXPECT_NE(after, before); // a fresh salt
    EXPECT_EQ(current()->decipher(after), current()->decipher(before));
}

// Damage anywhere in the file, or the wrong cipher, fails the read; a failed reread keeps the content.
TEST_F(XConfigFileTest, DamagedFilesAreRefused) {
    writeSample(current());
    const ByteString good = readFile(m_path.c_str());
    expectCode([&] { XConfigFile wrong(m_path, legacy(), true); }, IException::kTransform);
    for (size_t at : {size_t(0), size_t(10), size_t(30), good.size() / 2, good.size() - 1}) {
        SCOPED_TRACE(at);
        ByteString damaged = good;
        damaged[at] ^= 0x20;
        testsupport::writeFile(m_path.c_str(), filtertest::stringOf(damaged));
        expectCode([&] { XConfigFile config(m_path, current(), true); }, IException::kTransform);
        EXPECT_EQ(readFile(m_path.c_str()), damaged); // the failed object did not write over it
    }
    testsupport::writeFile(m_path.c_str(), filtertest::stringOf(good.substr(0, good.size() - 20)));
    expectCode([&] { XConfigFile config(m_path, current(), true); }, IException::kTransform);

    testsupport::writeFile(m_path.c_str(), filtertest::stringOf(good));
    XConfigFile config(m_path, current(), true);
    config.insert("Login", "User", IVariant("grace"));
    testsupport::writeFile(m_path.c_str(), "[Login]\nUser = mallory\n");
    expectCode([&] { config.reread(); }, IException::kTransform);
    EXPECT_EQ(config.findValue("Login", "User", IVariant(), false).toString(), "grace");
    EXPECT_TRUE(config.isDirty());
}

TEST_F(XConfigFileTest, WritesWholeFilesOrNothing) {
    writeSample(current());
    const ByteString before = readFile(m_path.c_str());
    {
        XConfigFile config(m_path, current(), true);
        config.insert("Server", "Port", IVariant(9000));
        {
            testsupport::ScopedFileSizeLimit full(0);
            EXPECT_FALSE(config.commit());
        }
        EXPECT_TRUE(config.isDirty());
        EXPECT_EQ(readFile(m_path.c_str()), before);
    } // a later commit, on destruction, succeeds
    EXPECT_EQ(XConfigFile(m_path, current(), true).findValue("Server", "Port", IVariant(), false).toInt32(),
              9000);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()),
                            std::filesystem::directory_iterator()),
              1); // no temporary files left

    // A folder that is a file: the commit fails, and neither it nor destruction writes anything.
    testsupport::writeFile(m_dir / "plain", "");
    XConfigFile under(QXString<char>(m_dir / "plain/Admin.dat"), current(), true);
    under.insert("A", "b", IVariant(1));
    EXPECT_FALSE(under.commit());
}

// Without a key nothing is read or written, and a dirty file is never left to be written as clear INI text.
TEST_F(XConfigFileTest, CipherWithoutKeyNeverFallsBackToClearText) {
    Security::QXBlockCipherDefault keyless(&noKey);
    writeSample(current());
    const ByteString before = readFile(m_path.c_str());
    expectCode([&] { XConfigFile config(m_path, &keyless, true); }, IException::kTransform);
    {
        XConfigFile config(m_path, current(), true);
        config.insert("Login", "User", IVariant("secret-user"));
        config.setBlockCipher(&keyless);
        expectCode([&] { config.commit(); }, IException::kTransform);
        EXPECT_TRUE(config.isDirty());
    }
    EXPECT_EQ(readFile(m_path.c_str()), before);

    const QXString<char> fresh(m_dir / "New.dat");
    {
        XConfigFile config(fresh, nullptr, true);
        config.insert("Login", "User", IVariant("secret-user"));
    }
    EXPECT_FALSE(std::filesystem::exists(fresh.c_str()));
}

TEST_F(XConfigFileTest, ReadOnlyFilesAreNotWritten) {
    writeSample(current());
    const ByteString before = readFile(m_path.c_str());
    {
        XConfigFile config(m_path, current(), false);
        config.insert("Server", "Port", IVariant(1));
        EXPECT_TRUE(config.commit());
        EXPECT_FALSE(config.isDirty());
        config.insert("Server", "Port", IVariant(2));
    }
    EXPECT_EQ(readFile(m_path.c_str()), before);
}

} // namespace xconfigfiletest
