// The settings start-up hands to modules: the decoders on tables of good and bad values (public keys made by
// openssl), then the two hand-overs on a configuration in memory: good values reach their modules, a bad one
// is logged with its section and key and leaves the module's default.
#include <gtest/gtest.h>
#include <netdb.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "KelvoryApp/StartupSettings.h"
#include "Net/Security/NetSecurity.h"
#include "Net/Server/AppControl.h"
#include "Net/Transport/ISocket.h"
#include "Net/Wire/Endpoint.h"
#include "Res/Download/Download_i.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/MemoryConfigFile.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Log/ALogger.h"

namespace startupsettingstest {

using namespace StartupSettings;

// Two lower-case digits per byte, high half first, so the byte 0x5a becomes "5a". The bytes are
// read as unsigned char: a DER byte of 0x80 or more could be negative as a plain char and would
// index before the table.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The length is passed along with the pointer, so zero bytes inside DER are carried over instead
// of ending the value.
ByteString bytesOf(const std::string& text) {
    return ByteString(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// An RSA public key as openssl writes it: DER SubjectPublicKeyInfo.
std::string opensslPublicKey(const testsupport::ScopedTempDir& dir, int bits) {
    // The key size is part of the file name, so keys of different sizes can share one folder. The
    // private key stays there and only its public half is returned.
    const std::string privateKey = dir / ("key" + std::to_string(bits) + ".pem");
    testsupport::runProgram({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt",
                             "rsa_keygen_bits:" + std::to_string(bits), "-out", privateKey});
    return testsupport::runProgram({"openssl", "pkey", "-in", privateKey, "-pubout", "-outform", "DER"});
}

// 64 digits "a" spell 32 bytes of 0xAA, the value the tests below compare against.
const std::string kGroupKeyHex(64, 'a');

// Whether this machine's resolver knows `name` (a minimal root may have no hosts file).
bool systemResolves(const char* name) {
    // Stays null when the lookup fails, so nothing is freed in that case.
    addrinfo* found = nullptr;
    const int error = getaddrinfo(name, nullptr, nullptr, &found);
    if (found != nullptr)
        freeaddrinfo(found);
    return error == 0;
}

TEST(StartupSettingsDecoding, KeysTruthValuesHostsAndCommandLists) {
    const ByteString thirtyTwo(32, 0xAA);
    // `length` is the number of bytes demanded, where 0 accepts a key of any size but still not an
    // empty one: "0a0b" passes as two bytes, "" does not. Blanks around the digits are tolerated,
    // a blank between them is not.
    const struct {
        IVariant value;
        size_t length;
        bool good;
    } keys[] = {
        {IVariant(kGroupKeyHex.c_str()), 32, true},
        {IVariant(("  " + kGroupKeyHex + "\n").c_str()), 32, true},
        {IVariant(std::string(64, 'A').c_str()), 32, true},
        {IVariant(thirtyTwo), 32, true},
        {IVariant(std::string(62, 'a').c_str()), 32, false}, // 31 bytes
        {IVariant(std::string(63, 'a').c_str()), 32, false}, // half a byte
        {IVariant((std::string(62, 'a') + "zz").c_str()), 32, false},
        {IVariant((std::string(32, 'a') + " " + std::string(32, 'a')).c_str()), 32, false},
        {IVariant(""), 32, false},
        {IVariant(""), 0, false},
        {IVariant(42), 32, false},
        {IVariant("0a0b"), 0, true},
    };
    for (const auto& c : keys) {
        const std::optional<ByteString> key = decodeKey(c.value, c.length);
        EXPECT_EQ(key.has_value(), c.good) << c.value.toString();
        // The good 32-byte rows all spell the same bytes, in lower case, upper case or raw; "0a0b"
        // decodes to something else and is checked for acceptance only.
        if (key && c.length == 32) {
            EXPECT_EQ(*key, thirtyTwo) << c.value.toString();
        }
    }

    // An empty `expected` means refused, which is different from false. Of the numbers only 0 and
    // 1 count, so 2, -1 and 1.5 are refused; words are taken in mixed case and with blanks around
    // them.
    const struct {
        IVariant value;
        std::optional<bool> expected;
    } truths[] = {
        {IVariant(true), true},   {IVariant(false), false}, {IVariant(1), true},   {IVariant(0), false},
        {IVariant("true"), true}, {IVariant("Yes"), true},  {IVariant("1"), true}, {IVariant("false"), false},
        {IVariant("no"), false},  {IVariant(" 0 "), false}, {IVariant(2), {}},     {IVariant("maybe"), {}},
        {IVariant(""), {}},       {IVariant(-1), {}},       {IVariant(1.5), {}},
    };
    for (const auto& c : truths)
        EXPECT_EQ(decodeBool(c.value), c.expected) << c.value.toString();

    const struct {
        const char* text;
        std::optional<size_t> entries; // none: refused
    } hosts[] = {
        {"127.0.0.1", 1},
        {"10.0.0.0/8, 192.168.1.7", 2},
        {"localhost", 1},
        {"", 0}, // nobody
        {"no-such-host.invalid", {}},
        {"10.0.0.0/40", {}},
        {"127.0.0.1, no-such-host.invalid", {}},
    };
    for (const auto& c : hosts) {
        if (std::string(c.text) == "localhost" && !systemResolves("localhost"))
            continue; // a bare root without /etc/hosts resolves no name at all
        const std::optional<HostList> list = decodeHosts(IVariant(c.text));
        EXPECT_EQ(list.has_value(), c.entries.has_value()) << c.text;
        // The sizes are compared only when both sides hold a value; a disagreement has already
        // failed on the check above, and an empty optional is not read.
        if (list && c.entries) {
            EXPECT_EQ(list->size(), *c.entries) << c.text;
        }
    }
    EXPECT_FALSE(decodeHosts(IVariant(7)).has_value());

    // Commas and blanks both separate names, in whatever number. A character such as ";" refuses
    // the whole list, and so does a byte value, even one that holds just a letter.
    EXPECT_TRUE(decodeCommandList(IVariant("getConfig, setStatus  log_2")).has_value());
    EXPECT_TRUE(decodeCommandList(IVariant("")).has_value());
    EXPECT_FALSE(decodeCommandList(IVariant("getConfig;rm")).has_value());
    EXPECT_FALSE(decodeCommandList(IVariant(bytesOf("x"))).has_value());
}

TEST(StartupSettingsDecoding, PublicKeysLoadOnlyWhenTheyAreRsaSubjectPublicKeyInfo) {
    testsupport::ScopedTempDir dir;
    const std::string der = opensslPublicKey(dir, 1024);
    // Stops the test if openssl produced nothing, because the changes below index into the bytes.
    // A 1024-bit modulus alone takes 128 bytes, so a real key is well above this bound.
    ASSERT_GT(der.size(), 100u);

    const std::optional<ByteString> key = decodePublicKey(IVariant(hex(der).c_str()));
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, bytesOf(der));
    EXPECT_TRUE(decodePublicKey(IVariant(bytesOf(der))).has_value());

    // One byte short, so the outer SEQUENCE announces more content than follows.
    std::string truncated = der.substr(0, der.size() - 1);
    std::string tampered = der;
    // For this key size the encoding starts 30 81 9f, so index 2 is the outer length: flipping
    // 0x40 turns 0x9f (159) into 0xdf (223), more than the bytes present.
    tampered[2] = static_cast<char>(tampered[2] ^ 0x40);
    // The explicit length 2 keeps the zero byte in the string; without it the text would end after
    // 0x30. The two bytes form an empty SEQUENCE.
    for (const std::string& bad : {truncated, tampered, std::string("\x30\x00", 2), der + der.substr(0, 0)}) {
        if (bad == der)
            continue;
        EXPECT_FALSE(decodePublicKey(IVariant(hex(bad).c_str())).has_value()) << hex(bad);
    }
    // An EC key is no key the server's RSA encryption can use.
    const std::string ecKey = dir / "ec.pem";
    testsupport::runProgram(
        {"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", ecKey});
    const std::string ecDer =
        testsupport::runProgram({"openssl", "pkey", "-in", ecKey, "-pubout", "-outform", "DER"});
    // The EC key has the same well-formed outer structure, so it is the algorithm that gets it
    // refused, not a broken encoding.
    EXPECT_FALSE(decodePublicKey(IVariant(hex(ecDer).c_str())).has_value());
}

// Each case restores what it changed in the process-wide settings.
class StartupSettingsApply : public testing::Test {
protected:
    // Runs even when an assertion ended the test early. An empty configuration puts the network
    // settings back to their defaults; the log folder and the collectors are set by applyLogging,
    // so they are cleared separately.
    void TearDown() override {
        MemoryConfigFile empty(true);
        applyNetwork(empty);
        AppControl_i::logFolder("");
        AppControl_i::logCollectors(HostList());
    }
};

TEST_F(StartupSettingsApply, GoodNetworkValuesReachTheirModules) {
    testsupport::ScopedTempDir dir;
    const std::string der = opensslPublicKey(dir, 1024);
    MemoryConfigFile config(true);
    config.insert("Network", "PeerGroupKey", IVariant(kGroupKeyHex.c_str()));
    config.insert("Network", "NetSecurityPublicKey", IVariant(hex(der).c_str()));
    config.insert("AppConfig", "AllowLegacyKeyNegotiation", IVariant("true"));
    config.insert("AppConfig", "RequestServerCommands", IVariant("getConfig"));
    config.insert("AppConfig", "DownloadPublishHosts", IVariant("127.0.0.1, 10.1.0.0/16"));

    // The capture has to exist before the settings are applied, or a refusal logged by
    // applyNetwork would go unseen.
    testsupport::LogCapture log;
    EXPECT_TRUE(applyNetwork(config).empty());
    EXPECT_TRUE(log.matching("refused").empty());

    Security::KeySetting* group = Security::KeySetting::find("PeerGroupKey");
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->isSet());
    EXPECT_EQ(group->bytes(), ByteString(32, 0xAA));
    EXPECT_TRUE(Net::publicKeySetting().isSet());
    EXPECT_EQ(Net::publicKeySetting().bytes(), bytesOf(der));
    EXPECT_TRUE(Net::NetSecurity::sm_allowLegacyKeyNegotiation.load());

    // A service made afterwards takes the publishers.
    const HostList publishers = Download_i::defaultPublishHosts();
    EXPECT_TRUE(publishers.contains(ISocket::getNetAddr("127.0.0.1")));
    EXPECT_TRUE(publishers.contains(ISocket::getNetAddr("10.1.2.3")));
    EXPECT_FALSE(publishers.contains(ISocket::getNetAddr("10.2.0.1")));
}

// The keys of the program's own enciphered files: a configured value of 16 bytes or more replaces the
// built-in one (and is what a cipher made afterwards reads); absent again, the built-in value is back; too
// short or not hexadecimal, it is refused and the built-in value holds.
TEST_F(StartupSettingsApply, LocalFileKeysTakeAConfiguredValueAndElseKeepTheBuiltInOne) {
    const char* const names[] = {"LoginCacheKey",        "LoginCacheLegacyKey",   "ObjectCacheKey",
                                 "ObjectCacheLegacyKey", "SuperLogKey",           "SuperLogLegacyKey",
                                 "UserPasswordKey",      "UserPasswordLegacyKey", "UserPasswordBuiltInKey"};
    // 16 bytes, the shortest key accepted, written as 32 digits.
    const std::string key16 = hex(std::string(16, '\x5a'));
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Security::KeySetting* setting = Security::KeySetting::find(name);
        ASSERT_NE(setting, nullptr);
        // A copy taken before anything is configured. It is the built-in value only because each
        // test of this fixture resets the settings when it ends.
        const ByteString builtIn = setting->bytes();
        // The refused values each break one rule: 15 bytes are one too few, dropping a digit from
        // `key16` leaves 31 and so half a byte, and "g" is no hexadecimal digit. The 40-byte value
        // shows that longer keys and surrounding blanks are accepted.
        const struct {
            std::string value;
            bool taken;
        } cases[] = {
            {key16, true},
            {" " + hex(std::string(40, '\x01')) + " ", true},
            {hex(std::string(15, '\x5a')), false},
            {key16.substr(1), false},
            {std::string(32, 'g'), false},
        };
        // The order matters: nothing is reset between cases, so the first refused value follows an
        // accepted one. It must bring the built-in key back, not leave the previous configured key
        // in force.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.value);
            MemoryConfigFile config(true);
            config.insert("Network", name, IVariant(c.value.c_str()));
            testsupport::LogCapture log;
            const Refusals refusals = applyNetwork(config);
            EXPECT_EQ(refusals.size(), c.taken ? 0u : 1u);
            EXPECT_EQ(setting->isSet(), c.taken);
            EXPECT_EQ(log.matching(std::string("[Network] ") + name + " refused").size(), c.taken ? 0u : 1u);
            if (c.taken)
                EXPECT_NE(setting->bytes(), builtIn);
            else
                EXPECT_EQ(setting->bytes(), builtIn);
            EXPECT_TRUE(log.matching(c.value).empty());
        }
        MemoryConfigFile empty(true);
        applyNetwork(empty);
        EXPECT_FALSE(setting->isSet());
        EXPECT_EQ(setting->bytes(), builtIn);
    }
}

TEST_F(StartupSettingsApply, ABadValueIsLoggedWithItsSectionAndKeyAndTheDefaultHolds) {
    // "abcd" is only two bytes, and "30820122" is a bare DER header announcing 0x122 (290) bytes
    // of content that never come. The last two rows each mix a good entry with a bad one, which
    // refuses the whole value.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"Network", "PeerGroupKey", "abcd"},
        {"Network", "NetSecurityPublicKey", "30820122"},
        {"AppConfig", "AllowLegacyKeyNegotiation", "sometimes"},
        {"AppConfig", "RequestServerCommands", "getConfig;reboot"},
        {"AppConfig", "DownloadPublishHosts", "127.0.0.1, no-such-host.invalid"},
    };
    const ByteString builtInPublicKey = Net::publicKeySetting().bytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Each configuration holds a single value, so the one refusal expected below can only come
        // from that value.
        MemoryConfigFile config(true);
        config.insert(c.section, c.key, IVariant(c.value));
        testsupport::LogCapture log;
        const Refusals refusals = applyNetwork(config);
        // Fatal, since the first element is read next.
        ASSERT_EQ(refusals.size(), 1u);
        EXPECT_EQ(refusals[0].section, c.section);
        EXPECT_EQ(refusals[0].key, c.key);
        const std::string where = "[" + std::string(c.section) + "] " + c.key + " refused";
        ASSERT_EQ(log.matching(where).size(), 1u);
        EXPECT_EQ(log.matching(where)[0].level, AppLog::kWarning);
        // A key's value is never written to the log.
        EXPECT_TRUE(log.matching(c.value).empty());

        // After each case the defaults of several modules are checked, not just the one concerned,
        // so a bad value that disturbed a neighbouring setting would show.
        EXPECT_FALSE(Security::KeySetting::find("PeerGroupKey")->isSet());
        EXPECT_FALSE(Net::publicKeySetting().isSet());
        EXPECT_EQ(Net::publicKeySetting().bytes(), builtInPublicKey);
        EXPECT_FALSE(Net::NetSecurity::sm_allowLegacyKeyNegotiation.load());
        EXPECT_TRUE(Download_i::defaultPublishHosts().empty());
    }
}

TEST_F(StartupSettingsApply, LogFilesAreMadeInTheLogFolderAndCollectorsAreTheConfiguredOnes) {
    testsupport::ScopedTempDir dir;
    // Neither "cache" nor "logs" exists yet, so applyLogging has to create the parent folder as
    // well.
    const std::string folder = dir / "cache/logs";
    MemoryConfigFile config(true);
    config.insert("AppConfig", "LogCollectors", IVariant("10.9.8.7"));
    EXPECT_TRUE(applyLogging(config, folder.c_str()).empty());

    struct stat made {};
    ASSERT_EQ(::stat(folder.c_str(), &made), 0);
    // The mask drops the file type bits and keeps the permissions: the owner has full access,
    // group and others none.
    EXPECT_EQ(made.st_mode & 0777, 0700u);
    EXPECT_EQ(std::string(AppControl_i::logFolder()), folder);

    AppControl_i control;
    // The bare file name is resolved against the log folder, so applyLogging must have run first.
    const CountedPointer<ALogger> logger(control.createLogFromFilename("extra.log", 255));
    ASSERT_TRUE(logger);
    EXPECT_TRUE(std::filesystem::exists(folder + "/extra.log"));

    // The port is the same in both checks, so the address alone makes the difference.
    EXPECT_TRUE(AppControl_i::acceptableCollector(Endpoint("10.9.8.7", 9000)));
    EXPECT_FALSE(AppControl_i::acceptableCollector(Endpoint("10.9.8.8", 9000)));

    // A bad list leaves loopback only.
    config.insert("AppConfig", "LogCollectors", IVariant("10.9.8.7/33"));
    testsupport::LogCapture log;
    const Refusals refusals = applyLogging(config, folder.c_str());
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].key, "LogCollectors");
    EXPECT_EQ(log.matching("[AppConfig] LogCollectors refused").size(), 1u);
    // This address was accepted a moment ago, so the refusal also has to drop the earlier list and
    // not merely ignore the new one.
    EXPECT_FALSE(AppControl_i::acceptableCollector(Endpoint("10.9.8.7", 9000)));
    EXPECT_TRUE(AppControl_i::acceptableCollector(Endpoint("127.0.0.1", 9000)));
}

} // namespace startupsettingstest
