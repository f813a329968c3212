// The remembered user in "UserConfig": what is read into the record, what the write after a login leaves in
// "QX.Ini" (read back with Python's configparser), and the stored password checked with Crypto++'s own
// cipher in a program of its own (PasswordCipherTool) under the installation's key file.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/Communication/LoginTestSupport.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Crypto/QXBlockCipherProvider.h"

namespace userconfigtest {

using logintest::LoginConfig;
using logintest::Str;

// Reads in binary mode, so two results can be compared byte for byte. A file that cannot be opened
// gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The tool is looked for beside the running test executable, found through Linux's /proc, so the
// working directory does not matter.
std::string toolPath() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "PasswordCipherTool").string();
}

// The stored value deciphered by Crypto++'s DefaultDecryptorWithMAC under the key in `keyFile`, the value
// decoded by `base64 -d`.
std::string decipheredByCryptoPP(const std::string& stored, const std::string& keyFile) {
    const std::string encoded = testsupport::writeTempFile(stored);
    const std::string bytes = testsupport::writeTempFile(testsupport::runProgram({"base64", "-d", encoded}));
    return testsupport::runProgram({toolPath(), "decrypt", keyFile, bytes});
}

// A value enciphered by Crypto++'s DefaultEncryptorWithMAC under `key`, in Base64.
std::string encipheredByCryptoPP(const std::string& clear, const ByteString& key) {
    // The tool takes its passphrase as the raw bytes of a file. The string is built with the key's
    // size so that zero bytes in the key are kept.
    const std::string keyFile =
        testsupport::writeTempFile(std::string(reinterpret_cast<const char*>(key.data()), key.size()));
    const std::string bytes = testsupport::writeTempFile(
        testsupport::runProgram({toolPath(), "encrypt", keyFile, testsupport::writeTempFile(clear)}));
    // Without -w0 the output would be wrapped and end in a newline, and could not stand as one
    // value in the ini file.
    std::string encoded = testsupport::runProgram({"base64", "-w0", bytes});
    return encoded;
}

std::string keyFile() {
    return std::string(IUserLoggedIn::keyFilePath(Str(logintest::dataDir())));
}

// A value of the test's own cipher `index` in Base64.
std::string enciphered(int index, const std::string& clear) {
    // The tests below use index 0 for a value the write leaves alone when the password is the
    // same, and index 1 for the legacy cipher's value, which it enciphers again.
    const ByteString message = IUserLoggedIn::ciphers().getCipher(index)->encipher(ByteString(
        ByteString::base_type(reinterpret_cast<const unsigned char*>(clear.data()), clear.size())));
    const std::string bytes = testsupport::writeTempFile(
        std::string(reinterpret_cast<const char*>(message.data()), message.size()));
    return testsupport::runProgram({"base64", "-w0", bytes});
}

class UserConfig : public logintest::LoginFixture {
protected:
    void SetUp() override {
        LoginFixture::SetUp();
        acceptLogin();
        // The process's ciphers are made by its first controller; the helpers that encipher test values use them
        // before a test makes its own, also when the test runs first.
        LoginConfig config({});
        IUserLoggedIn first(nullptr, config.config(), nullptr);
    }
    // A login of Ann with `password` (the write of "LoadDef0" follows on this thread).
    void login(IUserLoggedIn& controller, const char* password, const char* name = "Ann.oak.school") {
        // The login finishes through queued messages, so its outcome and the written file can be
        // checked only after the drain. A failed assertion here ends this helper but not the test
        // that called it.
        controller.LoginUser(name, password, "");
        ASSERT_TRUE(logintest::drainLogin(controller));
        ASSERT_TRUE(controller.IsLoggedIn());
    }
};

TEST_F(UserConfig, TheKeyFileIsPrivateAndTheStoredPasswordOpensWithCryptoPP) {
    LoginConfig config({{"UserConfig", {{"RememberLastUser", "true"}}}});
    IUserLoggedIn controller(nullptr, config.config(), nullptr);
    login(controller, "Pw-Secret-41");
    // stat prints the octal mode and the size: readable and writable by the owner alone, and 32
    // bytes of key.
    EXPECT_EQ(testsupport::runProgram({"stat", "-c", "%a %s", keyFile()}), "600 32\n");
    const std::string stored = config.file("UserConfig", "UserPassword");
    ASSERT_NE(stored, "<none>");
    // Base64 encoders often wrap long output; a line break here would split the ini entry.
    EXPECT_EQ(stored.find('\n'), std::string::npos);
    EXPECT_EQ(decipheredByCryptoPP(stored, keyFile()), "Pw-Secret-41");
    // The login name "Ann.oak.school" is divided at its first dot: "ann", in lower case, is the
    // user and "oak.school", with its further dot, the domain.
    EXPECT_EQ(config.file("UserConfig", "UserName"), "ann");
    EXPECT_EQ(config.file("UserConfig", "LastOid"), "1234");
    EXPECT_EQ(config.file("UserConfig", "DefaultDomain"), "oak.school");

    // Read back by a fresh controller.
    IUserLoggedIn reader(nullptr, config.config(), nullptr);
    reader.readUserConfigData();
    EXPECT_EQ(reader.GetUserConfigData().m_password, "Pw-Secret-41");
    EXPECT_EQ(reader.GetUserConfigData().m_userName, "ann");
}

// Each case starts from its own ini file, reads it, logs in and compares "UserPassword" before and
// after. The stored text survives only where it already holds the login's password under the
// current cipher and key; in the other cases it is replaced by one that the key file opens.
TEST_F(UserConfig, WhatTheWriteLeaves) {
    // Made by the separate tool under the built-in key, so the value does not depend on the
    // program's own enciphering.
    const std::string builtIn =
        encipheredByCryptoPP("Pw-Secret-41", Security::KeySetting::find("UserPasswordBuiltInKey")->bytes());
    struct Case {
        const char* name;
        nettest::Ini ini;
        const char* password; // the login's
        bool rewritten;       // "UserPassword" changed by the write
        const char* readBack; // what a fresh controller reads as the password
    } cases[] = {
        {"the same password stays byte for byte", {}, "Pw-Secret-41", false, "Pw-Secret-41"},
        {"a new password", {}, "Other-Pw-9", true, "Other-Pw-9"},
        {"the legacy cipher's value is enciphered again",
         {{"UserConfig", {{"UserPassword", enciphered(1, "Pw-Secret-41")}}}},
         "Pw-Secret-41",
         true,
         "Pw-Secret-41"},
        {"the built-in key's value is enciphered again",
         {{"UserConfig", {{"UserPassword", builtIn}}}},
         "Pw-Secret-41",
         true,
         "Pw-Secret-41"},
        {"an undecipherable value is replaced",
         {{"UserConfig", {{"UserPassword", "bm49QHGcA1yinMAeFYVieUA="}}}},
         "Pw-Secret-41",
         true,
         "Pw-Secret-41"},
        {"a clear-text password is enciphered and erased",
         {{"UserConfig", {{"ClearTextPassword", "Pw-Secret-41"}}}},
         "Pw-Secret-41",
         true,
         "Pw-Secret-41"},
    };
    // The cipher salts its messages, so enciphering the same password again would give another
    // text. An equal value after the login therefore means that the old one was kept.
    const std::string current = enciphered(0, "Pw-Secret-41");
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.ini["UserConfig"]["RememberLastUser"] = "true";
        // Fills in the current value for the first two cases, which bring no password of their
        // own. count is used because operator[] would insert an empty entry, and the clear-text
        // case must stay without a "UserPassword".
        if (!c.ini["UserConfig"].count("UserPassword") && !c.ini["UserConfig"].count("ClearTextPassword"))
            c.ini["UserConfig"]["UserPassword"] = current;
        LoginConfig config(c.ini);
        const std::string before = config.file("UserConfig", "UserPassword");
        {
            // This controller is gone before the results are checked, so the password read back
            // below comes from the configuration and not from its record.
            IUserLoggedIn controller(nullptr, config.config(), nullptr);
            controller.readUserConfigData();
            login(controller, c.password);
        }
        const std::string after = config.file("UserConfig", "UserPassword");
        EXPECT_EQ(after != before, c.rewritten);
        // Checked for the kept value too: whichever way the case went, the key file must open what
        // is stored.
        EXPECT_EQ(decipheredByCryptoPP(after, keyFile()), c.password);
        EXPECT_EQ(config.file("UserConfig", "ClearTextPassword"), "<none>");
        IUserLoggedIn reader(nullptr, config.config(), nullptr);
        reader.readUserConfigData();
        EXPECT_EQ(reader.GetUserConfigData().m_password, c.readBack);
    }
}

TEST_F(UserConfig, EdgesOfReadingAndWriting) {
    // Fixes the name that serves as the default, whichever account runs the tests.
    testsupport::ScopedEnv user("USER", std::string("carl"));
    {
        SCOPED_TRACE("not remembering: name and password erased, the name not read");
        // "RememberLastUser" is left out, which counts as not remembering. The password is validly
        // enciphered, so its absence from the record below comes from that setting and not from a
        // failure to decipher it.
        LoginConfig config({{"UserConfig", {{"UserName", "bob"}, {"UserPassword", enciphered(0, "x")}}}});
        IUserLoggedIn controller(nullptr, config.config(), nullptr);
        controller.readUserConfigData();
        EXPECT_EQ(controller.GetUserConfigData().m_userName, "");
        EXPECT_EQ(controller.GetUserConfigData().m_password, "");
        login(controller, "Pw-Secret-41");
        EXPECT_EQ(config.file("UserConfig", "UserName"), "<none>");
        EXPECT_EQ(config.file("UserConfig", "UserPassword"), "<none>");
    }
    {
        SCOPED_TRACE("remembering without a name: the environment's user");
        LoginConfig config({{"UserConfig", {{"RememberLastUser", "true"}}}});
        IUserLoggedIn controller(nullptr, config.config(), nullptr);
        controller.readUserConfigData();
        EXPECT_EQ(controller.GetUserConfigData().m_userName, "carl");
        // Without "USER": the password database's name of this user.
        std::string me = testsupport::runProgram({"id", "-un"});
        // Drops the newline that id prints after the name.
        me.pop_back();
        testsupport::ScopedEnv noUser("USER", std::nullopt);
        // The second read on the same controller must replace "carl", not keep it.
        controller.readUserConfigData();
        EXPECT_EQ(controller.GetUserConfigData().m_userName, me);
    }
    {
        SCOPED_TRACE("a password is cut at its first zero byte");
        // The length 7 is given because a string built from the bare literal would itself stop at
        // the zero byte, leaving "abc" before anything was enciphered.
        LoginConfig config(
            {{"UserConfig",
              {{"RememberLastUser", "true"}, {"UserPassword", enciphered(0, std::string("abc\0def", 7))}}}});
        IUserLoggedIn controller(nullptr, config.config(), nullptr);
        controller.readUserConfigData();
        EXPECT_EQ(controller.GetUserConfigData().m_password, "abc");
    }
    {
        SCOPED_TRACE("a token in the file moves to memory at once and sets auto-login");
        LoginConfig config({{"UserConfig", {{"SSOToken", "SSO-TOKEN-77"}}}});
        IUserLoggedIn controller(nullptr, config.config(), nullptr);
        controller.readUserConfigData();
        EXPECT_EQ(controller.GetUserConfigData().m_ssoToken, "SSO-TOKEN-77");
        EXPECT_TRUE(controller.GetUserConfigData().m_autoLogin);
        EXPECT_EQ(config.file("UserConfig", "SSOToken"), "<none>");
        controller.readUserConfigData(); // the memory layer keeps it
        EXPECT_EQ(controller.GetUserConfigData().m_ssoToken, "SSO-TOKEN-77");
    }
    {
        SCOPED_TRACE("the command line: u, p and l");
        IRuntime runtime;
        // By getopt's convention a colon marks an option that takes an argument. 'l' has none, so
        // it is appended with an empty one.
        GetOpt options("i:s:u:p:r:d:a:l", false);
        options.appendArg('u', "dora");
        options.appendArg('p', "From-Stdin-3");
        options.appendArg('l', "");
        // The file names "bob", so reading "dora" below shows that the command line wins over it.
        LoginConfig config({{"UserConfig", {{"RememberLastUser", "true"}, {"UserName", "bob"}}}}, &options);
        IUserLoggedIn controller(&runtime, config.config(), &options);
        controller.readUserConfigData();
        EXPECT_EQ(controller.GetUserConfigData().m_userName, "dora");
        EXPECT_EQ(controller.GetUserConfigData().m_password, "From-Stdin-3");
        EXPECT_TRUE(controller.GetUserConfigData().m_autoLogin);
    }
    {
        SCOPED_TRACE("DownloadAll is read once and erased at the next write");
        LoginConfig config({{"AppConfig", {{"DownloadAll", "true"}}}});
        IUserLoggedIn controller(nullptr, config.config(), nullptr);
        controller.readUserConfigData();
        EXPECT_TRUE(controller.GetUserConfigData().m_downloadAll);
        // Reading alone sets the flag in the record; the entry leaves the file with the write that
        // follows this login.
        login(controller, "Pw-Secret-41");
        EXPECT_EQ(config.file("AppConfig", "DownloadAll"), "<none>");
    }
    {
        SCOPED_TRACE("nobody logged in: nothing written");
        LoginConfig config({{"UserConfig", {{"RememberLastUser", "true"}, {"UserName", "bob"}}}});
        // The whole file is compared rather than single entries, so a rewrite that touched
        // anything else would show as well.
        const std::string before = readFile(config.iniPath());
        IUserLoggedIn controller(nullptr, config.config(), nullptr);
        controller.readUserConfigData();
        EXPECT_FALSE(controller.writeUserConfigData());
        EXPECT_EQ(readFile(config.iniPath()), before);
    }
    // "demo" is not stored as a default domain, but "Demo" is, so the comparison heeds case. An
    // empty domain stores nothing either.
    for (const char* domain : {"demo", "Demo", ""}) {
        SCOPED_TRACE(std::string("DefaultDomain after a login into '") + domain + "'");
        LoginConfig config({});
        IUserLoggedIn controller(nullptr, config.config(), nullptr);
        // This login is called directly and no messages are drained, so the test does the write
        // itself.
        ASSERT_EQ(controller.RemoteLoginUser("ann", "Pw-Secret-41", domain), 0);
        EXPECT_TRUE(controller.writeUserConfigData());
        EXPECT_EQ(config.file("UserConfig", "DefaultDomain"),
                  std::string(domain) == "Demo" ? "Demo" : "<none>");
    }
}

// The token is erased from the record, the file and the memory layer before the server sees it; no log line
// carries a password, a stored value or a token, trace level included.
TEST_F(UserConfig, SecretsStayOutOfTheFileAndTheLog) {
    // Capturing starts before the controller exists, so that what is logged while the secrets are
    // read is searched too.
    testsupport::LogCapture log;
    LoginConfig config({{"UserConfig",
                         {{"RememberLastUser", "true"},
                          {"ClearTextPassword", "Pw-Secret-41"},
                          {"SSOToken", "SSO-TOKEN-77"}}}});
    std::string fileWhenAsked = "?", chainWhenAsked = "?";
    // Looks at the file and the chain while the request is being answered. A check after the login
    // could not tell whether the token was erased before or after it was sent.
    server.answerWith("ssoLogin", [&](Request& r) {
        fileWhenAsked = config.file("UserConfig", "SSOToken");
        const IVariant v = config.chain().findValue("UserConfig", "SSOToken", IVariant(), false);
        chainWhenAsked = v.isNull() ? "<none>" : std::string(v.toString());
        logintest::writeLoginOk(r);
    });
    IUserLoggedIn controller(nullptr, config.config(), nullptr);
    controller.readUserConfigData();
    // The token in the record sends this login to "ssoLogin", so the name and password given here
    // play no part.
    controller.LoginUser("ignored", "ignored", "");
    ASSERT_TRUE(logintest::drainLogin(controller));
    EXPECT_EQ(fileWhenAsked, "<none>");
    EXPECT_EQ(chainWhenAsked, "<none>");
    EXPECT_EQ(controller.GetUserConfigData().m_ssoToken, "");
    const auto sent = server.received("ssoLogin");
    ASSERT_EQ(sent.size(), 1u);
    // The token must still reach the server; otherwise its absence elsewhere would prove nothing
    // about the order of erasing and sending.
    EXPECT_NE(admintest::str(sent[0].plain).find("SSO-TOKEN-77"), std::string::npos);
    EXPECT_TRUE(controller.IsLoggedIn());
    // A password login with the remembered password: the write enciphers it.
    controller.LoginUser("Ann.oak.school", "Pw-Secret-41", "");
    ASSERT_TRUE(logintest::drainLogin(controller));
    const std::string stored = config.file("UserConfig", "UserPassword");
    // The stored value is one of the texts searched for in the log below, so it has to be a real
    // one.
    ASSERT_NE(stored, "<none>");
    EXPECT_EQ(config.file("UserConfig", "ClearTextPassword"), "<none>");
    EXPECT_EQ(config.file("UserConfig", "SSOToken"), "<none>");

    ASSERT_FALSE(log.lines().empty());
    EXPECT_FALSE(log.matching("IAdmin::login returned loginOk.").empty()); // trace lines were captured
    for (const std::string& secret : {std::string("Pw-Secret-41"), std::string("SSO-TOKEN-77"), stored})
        EXPECT_TRUE(log.matching(secret).empty()) << secret;
    // The setting's name may be logged, and is: the log does speak of the entry while its value
    // stays out.
    EXPECT_FALSE(log.matching("\"ClearTextPassword\"").empty());
}

} // namespace userconfigtest
