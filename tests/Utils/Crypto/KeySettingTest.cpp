/*
 * Tests a named setting that hands out a built-in key until an installation key replaces it, and
 * the ciphers that take their key through it. The built-in key comes from a callback that counts
 * its calls, which shows when the setting really asks for it. Most tests share one file-wide
 * setting, reached by plain key functions that the ciphers call, so the fixture puts it back after
 * each test.
 */
#include <string>

#include <cryptopp/secblock.h>
#include <gtest/gtest.h>

#include "Utils/Crypto/ABlockCipherImpl.h"
#include "Utils/Values/IException.h"
#include "Utils/Crypto/KeyGen.h"
#include "Utils/Crypto/KeySetting.h"

namespace keysettingtest {

using namespace Security;


ByteString bytesOf(const std::string& s) {
    return ByteString(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// A built-in key made the way the users make theirs: a key generator over a table of indices.
int g_builtInCalls = 0;
bool builtInKey(CryptoPP::SecByteBlock& key) {
    ++g_builtInCalls;
    // A fixed table of usable indices gives the same key on every call, which lets a test call
    // this function directly for the expected value.
    static const int table[] = {7, 30, 55, 63, 2, 41, 12, 70};
    KeyGen gen;
    if (!gen.genPassword(table, 8))
        return false;
    key = gen.getKey();
    return true;
}
// Returned by reference and also passed as a cipher's key function, so the bytes live in a static.
const ByteString& installationKey() {
    static const ByteString k = bytesOf("installation key");
    return k;
}
bool noBuiltInKey(CryptoPP::SecByteBlock&) {
    return false;
}

// At file scope because the key functions below take no argument that could name a setting.
KeySetting s_testKey("KeySettingTest.Key", &builtInKey);

// The key functions that the cipher users write over a setting.
bool keyBlockFromSetting(CryptoPP::SecByteBlock& key) {
    return s_testKey.get(key);
}
const ByteString& bytesFromSetting() {
    return s_testKey.bytes();
}

class KeySettingTest : public testing::Test {
protected:
    // Without this, an installation key set by one test would still be in force in the next.
    void TearDown() override { s_testKey.reset(); }
};

TEST_F(KeySettingTest, BuiltInValueUntilInstallationSetsOne) {
    CryptoPP::SecByteBlock builtIn;
    ASSERT_TRUE(builtInKey(builtIn));

    CryptoPP::SecByteBlock key;
    EXPECT_FALSE(s_testKey.isSet());
    ASSERT_TRUE(s_testKey.get(key));
    EXPECT_EQ(key, builtIn);
    EXPECT_EQ(s_testKey.bytes(), ByteString(builtIn.data(), builtIn.size()));

    s_testKey.set(bytesOf("installation key"));
    EXPECT_TRUE(s_testKey.isSet());
    ASSERT_TRUE(s_testKey.get(key));
    EXPECT_EQ(ByteString(key.data(), key.size()), bytesOf("installation key"));
    EXPECT_EQ(s_testKey.bytes(), bytesOf("installation key"));

    s_testKey.reset();
    s_testKey.get(key);
    EXPECT_EQ(key, builtIn);

    s_testKey.set(bytesOf("again"));
    // An empty value is not kept as a key: it drops "again" and brings the built-in one back, as
    // reset() does.
    s_testKey.set(ByteString());
    EXPECT_FALSE(s_testKey.isSet());
    s_testKey.get(key);
    EXPECT_EQ(key, builtIn);
}

TEST_F(KeySettingTest, BuiltInKeyIsMadeOnce) {
    // A new setting, because the shared one may already have made its key in an earlier test; the
    // counter is shared too, so only its increase is compared.
    KeySetting setting("KeySettingTest.Once", &builtInKey);
    const int before = g_builtInCalls;
    CryptoPP::SecByteBlock key;
    setting.get(key);
    setting.get(key);
    setting.bytes();
    EXPECT_EQ(g_builtInCalls, before + 1);
}

TEST_F(KeySettingTest, NoKeyWhenBuiltInFails) {
    KeySetting setting("KeySettingTest.None", &noBuiltInKey);
    // Starts with four bytes, so an empty block afterwards shows that the failing get() cleared
    // it.
    CryptoPP::SecByteBlock key(4);
    EXPECT_FALSE(setting.get(key));
    EXPECT_TRUE(key.empty());
    EXPECT_TRUE(setting.bytes().empty());
}

TEST_F(KeySettingTest, FoundByNameWhileAlive) {
    EXPECT_EQ(KeySetting::find("KeySettingTest.Key"), &s_testKey);
    EXPECT_EQ(KeySetting::find("KeySettingTest.Missing"), nullptr);
    {
        KeySetting local("KeySettingTest.Local", &builtInKey);
        EXPECT_EQ(KeySetting::find("KeySettingTest.Local"), &local);
    }
    // The name is gone once the setting is destroyed, so find() cannot return a dangling pointer.
    EXPECT_EQ(KeySetting::find("KeySettingTest.Local"), nullptr);
}

TEST_F(KeySettingTest, CiphersOverSettingKeepBuiltInDataReadable) {
    const ByteString clear = bytesOf("learner log record");
    const ByteString written = QXBlockCipherDefault(&keyBlockFromSetting).encipher(clear);
    const ByteString writtenLegacy = QXBlockCipherLegacy(&bytesFromSetting).encipher(clear);

    // Unchanged settings: ciphers made later read what the built-in key wrote.
    EXPECT_EQ(QXBlockCipherDefault(&keyBlockFromSetting).decipher(written), clear);
    EXPECT_EQ(QXBlockCipherLegacy(&bytesFromSetting).decipher(writtenLegacy), clear);

    // An installation key applies to ciphers made after it is set.
    KeySetting::find("KeySettingTest.Key")->set(installationKey());
    // The key was set through find(), yet this cipher sees it, since keyBlockFromSetting() reads
    // the same object.
    QXBlockCipherDefault installed(&keyBlockFromSetting);
    EXPECT_THROW(installed.decipher(written), IException);
    EXPECT_EQ(installed.decipher(installed.encipher(clear)), clear);
    // A cipher given the same bytes without the setting reads the data, so the setting passes the
    // key on unaltered.
    EXPECT_EQ(QXBlockCipherDefault(&installationKey).decipher(installed.encipher(clear)), clear);
}


} // namespace keysettingtest
