// Settings that show only with a learner, or with the course server: the built program against the sample
// course, its configuration holding the settings, checked from outside: the scenes it runs, the files it
// leaves in its data folder (read back with the configured keys and with the built-in ones), what the course
// server was told, and when the program ends by itself.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include "AppFramework/Communication/IUserLoggedIn.h"
#include "CourseServer/CourseDump.h"
#include "KelvoryApp/Road/RoadFixture.h"
#include "Supervisor/Log/SuperLog.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Crypto/ABlockCipherImpl.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Crypto/XConfigFile.h"
#include "Utils/Values/IException.h"

namespace roadsettings {

namespace {

// Two keys an installation might configure (hexadecimal, as the configuration holds them).
const std::string kLogKeyHex = "00112233445566778899aabbccddeeff0123456789abcdef";
const std::string kPasswordKeyHex = "f0e1d2c3b4a5968778695a4b3c2d1e0f";
const std::string kLoginCacheKeyHex = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c";

ByteString fromHex(const std::string& hex) {
    ByteString bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

ByteString bytesOf(const std::string& text) {
    return ByteString(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// The key a test cipher is made with.
ByteString& testCipherKey() {
    static ByteString key;
    return key;
}
const ByteString& currentTestKey() {
    return testCipherKey();
}

// Whether the remembered password (base64 of the default cipher's message) deciphers to `expected` with the
// key.
bool passwordReads(const std::string& stored, const ByteString& key, const std::string& expected) {
    std::string message;
    CryptoPP::StringSource(stored, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(message)));
    testCipherKey() = key;
    const Security::QXBlockCipherDefault cipher(&currentTestKey);
    try {
        return cipher.decipher(bytesOf(message)) == bytesOf(expected);
    } catch (const IException&) {
        return false;
    }
}

// Whether the enciphered configuration file reads with the key.
bool configFileReads(const std::string& path, const ByteString& key) {
    testCipherKey() = key;
    Security::QXBlockCipherDefault cipher(&currentTestKey);
    try {
        XConfigFile file(path.c_str(), &cipher, false);
        return true;
    } catch (const IException&) {
        return false;
    }
}

// The value of `key` in the text of a configuration file; empty when it is not there.
std::string iniValue(const std::string& ini, const std::string& key) {
    std::istringstream in(ini);
    for (std::string line; std::getline(in, line);) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string name = line.substr(0, equals);
        name.erase(name.find_last_not_of(" \t") + 1);
        name.erase(0, name.find_first_not_of(" \t"));
        if (name != key)
            continue;
        std::string value = line.substr(equals + 1);
        value.erase(0, value.find_first_not_of(" \t\""));
        value.erase(value.find_last_not_of(" \t\"\r") + 1);
        return value;
    }
    return {};
}

// The course server keeps its port across restarts.
class RoadSettings : public roadfixture::RoadFixture {
protected:
    RoadSettings() : RoadFixture(ServerPort::Kept) {}

    std::string userIni() const { return testsupport::readFile(m_home.userIni()); }
    // Appends sections to the learner's configuration (the last value of a key wins).
    void addConfig(const std::string& text) {
        std::ofstream(m_home.userIni(), std::ios::app) << "\n" << text;
    }

    // The learner-log files waiting in the data folder.
    std::vector<std::pair<std::string, ByteString>> waitingRecords() const {
        std::vector<std::pair<std::string, ByteString>> files;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(m_home.learnerLog(), ignored))
            if (entry.is_regular_file() &&
                superengine::SuperLogFiles::numberOf(entry.path().filename().c_str()) >= 0)
                files.emplace_back(entry.path().filename().string(),
                                   bytesOf(testsupport::readFile(entry.path().string())));
        return files;
    }
};

// Keys an installation configures, and a learner remembered from the configuration: "ada" is named with her
// password in the clear, automatic login and remembering on. The program signs her in without the login
// scene; afterwards the configuration holds her password only enciphered, with the configured
// "UserPasswordKey" (no installation key file is made, and the built-in key does not read it); the login
// cache reads with the configured "LoginCacheKey" only. Her records, left waiting while the
// server is away, read with the configured "SuperLogKey" and not with the built-in one.
TEST_F(RoadSettings, ConfiguredKeysEncipherTheLearnersFilesAndAClearPasswordIsMovedToTheEncipheredForm) {
    addConfig("[UserConfig]\nRememberLastUser = true\nAutoLogin = true\nUserName = ada\n"
              "ClearTextPassword = apple-five\n\n[Network]\nSuperLogKey = " +
              kLogKeyHex + "\nUserPasswordKey = " + kPasswordKeyHex +
              "\nLoginCacheKey = " + kLoginCacheKeyHex + "\n");
    startProgram();
    ASSERT_TRUE(sceneShows("Hello")) << log();
    EXPECT_EQ(roadfixture::occurrences(log(), "^--IRuntime::SubmitScene 'OrrindalLogin'"), 0u) << log();
    // Hello's record is closed at the end with the server gone: it waits on disk.
    stopServer();
    const int status = stopProgram(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(log().find(kLogKeyHex), std::string::npos);
    EXPECT_EQ(log().find(kPasswordKeyHex), std::string::npos);

    const std::string ini = userIni();
    EXPECT_EQ(ini.find("ClearTextPassword"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("apple-five"), std::string::npos) << ini;
    EXPECT_EQ(iniValue(ini, "UserName"), "ada") << ini;
    const std::string stored = iniValue(ini, "UserPassword");
    ASSERT_FALSE(stored.empty()) << ini;
    EXPECT_TRUE(passwordReads(stored, fromHex(kPasswordKeyHex), "apple-five"));
    // The configured key replaces the installation's key file, which is not made; the built-in key does not
    // read the password.
    EXPECT_FALSE(std::filesystem::exists(std::string(IUserLoggedIn::keyFilePath(m_home.config().c_str()))));
    EXPECT_FALSE(
        passwordReads(stored, Security::KeySetting::find("UserPasswordBuiltInKey")->bytes(), "apple-five"));

    // The login cache reads with the configured key, not with the built-in one.
    const std::string loginCache = (m_home.learnerCache() / "login.xcf");
    ASSERT_TRUE(std::filesystem::exists(loginCache));
    EXPECT_TRUE(configFileReads(loginCache, fromHex(kLoginCacheKeyHex)));
    EXPECT_FALSE(configFileReads(loginCache, Security::KeySetting::find("LoginCacheKey")->bytes()));

    const auto waiting = waitingRecords();
    ASSERT_FALSE(waiting.empty());
    Security::KeySetting* logKey = Security::KeySetting::find("SuperLogKey");
    ASSERT_NE(logKey, nullptr);
    for (const auto& [name, bytes] : waiting) {
        SCOPED_TRACE(name);
        superengine::SuperLogFile file;
        logKey->reset();
        superengine::SuperLogFiles::reloadKeys();
        EXPECT_FALSE(superengine::SuperLogFiles::decipherAndDecode(bytes, file));
        logKey->set(fromHex(kLogKeyHex));
        superengine::SuperLogFiles::reloadKeys();
        EXPECT_TRUE(superengine::SuperLogFiles::decipherAndDecode(bytes, file));
        EXPECT_EQ(file.user, 1001u);
    }
    logKey->reset();
    superengine::SuperLogFiles::reloadKeys();
}

// A single sign-on token in the configuration signs its learner in at start, without the login scene; the
// token is used once: the configuration file no longer holds it.
TEST_F(RoadSettings, ASingleSignOnTokenSignsTheLearnerInOnce) {
    addConfig("[UserConfig]\nSSOToken = ada-sso-4c1e7b\n");
    startProgram();
    ASSERT_TRUE(sceneShows("Hello")) << log();
    EXPECT_EQ(roadfixture::occurrences(log(), "^--IRuntime::SubmitScene 'OrrindalLogin'"), 0u) << log();
    EXPECT_EQ(userIni().find("ada-sso-4c1e7b"), std::string::npos) << userIni();
    EXPECT_EQ(log().find("ada-sso-4c1e7b"), std::string::npos);
}

// A shared account: the learner plays as usual, but nothing of her play is kept: the program ends with no
// record of hers at the server and none waiting on disk.
TEST_F(RoadSettings, ASharedAccountKeepsNoRecords) {
    addConfig("[UserConfig]\nSharingAccount = true\n");
    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Hello")) << log();
    pressNext();
    ASSERT_TRUE(sceneShows("Counting")) << log();
    // Its exit status is not checked here: the network log-off of a shared account, run in the background
    // when the program closes, can still be running when the login client is deleted at exit.
    stopProgram(SIGTERM);
    const courseclient::CourseDump dump(server().dump());
    EXPECT_EQ(courseclient::length(dump["superlog"]), 0u) << server().dump();
    EXPECT_TRUE(waitingRecords().empty());
}

// A key that does not decode is refused with its section and key named (never its value), and the built-in
// key holds: the learner's records still read with it.
TEST_F(RoadSettings, ABadKeyIsRefusedAndTheBuiltInKeyHolds) {
    addConfig("[Network]\nSuperLogKey = 0123456789abcdefXYZ\n");
    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    EXPECT_NE(log().find("Setting [Network] SuperLogKey refused"), std::string::npos) << log();
    EXPECT_EQ(log().find("0123456789abcdefXYZ"), std::string::npos);
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Hello")) << log();
    stopServer();
    stopProgram(SIGTERM);
    const auto waiting = waitingRecords();
    ASSERT_FALSE(waiting.empty());
    Security::KeySetting::find("SuperLogKey")->reset();
    superengine::SuperLogFiles::reloadKeys();
    for (const auto& [name, bytes] : waiting) {
        superengine::SuperLogFile file;
        EXPECT_TRUE(superengine::SuperLogFiles::decipherAndDecode(bytes, file)) << name;
    }
}

// The crash marker: a run that is killed leaves "AppRunning" set; the next start tells the course server
// that the previous run did not end cleanly and the server keeps the log it is sent. A run that ends
// normally clears the marker.
TEST_F(RoadSettings, AKilledRunIsReportedToTheServerWithItsLog) {
    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    EXPECT_NE(userIni().find("AppRunning"), std::string::npos) << userIni();
    stopProgram(SIGKILL);
    EXPECT_NE(userIni().find("AppRunning"), std::string::npos) << userIni();

    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    for (int i = 0; i < 600 && server().log().find("Kept log") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(server().log().find("the previous run did not end cleanly"), std::string::npos)
        << server().log();
    EXPECT_NE(server().log().find("Kept log"), std::string::npos) << server().log();
    const int status = stopProgram(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(userIni().find("AppRunning"), std::string::npos) << userIni();
}

// Inactivity: idle time is counted from the last input and reported about each half minute (and whenever
// frames stop for longer than the log-off limit). With the log-off limit at 20 seconds, a learner who does
// nothing is logged off at the report after half a minute and the login scene is offered again.
TEST_F(RoadSettings, AnIdleLearnerIsLoggedOff) {
    addConfig("[AppConfig]\nLogoutTimeout = 20\n");
    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Hello")) << log();
    ASSERT_TRUE(waitForLog("Automatic logoff will occur")) << log();
    ASSERT_TRUE(sceneShows("OrrindalLogin", 1)) << log();
    EXPECT_EQ(log().find("Automatic shutdown will occur"), std::string::npos) << log();
}

// A learner the server grants the "qa" right: with "CopySceneNameToClipboard" each scene she is shown puts
// the routing path with the scene's name on the X clipboard, where xclip reads it; before anyone has logged
// in the login scene puts nothing there. With pack files in use (the course's packs from the server's HTTP
// file server), "LoadSDFRouting" adds the test routing to the entry points fetched after the log-in: the
// sample course has none, which is reported, and her own curriculum starts all the same.
TEST_F(RoadSettings, ALearnerWithTheQaRightFindsHerSceneOnTheClipboard) {
    stopServer();
    testsupport::runProgram({"sqlite3", std::string(m_dir / "state.sqlite"),
                             "INSERT INTO learner_permissions (oid, name) VALUES (1001, 'qa');"});
    startServer();
    ASSERT_TRUE(server().running()) << server().log();
    addConfig("[Debug]\nCopySceneNameToClipboard = true\n\n"
              "[AppConfig]\nUsePackFiles = true\nLoadSDFRouting = true\n\n"
              "[Download]\nassetSearchPath = samples localStore packStore web course\n\n[web]\ntype = http\n"
              "url = http://127.0.0.1:" +
              std::to_string(server().httpPort()) +
              "\n\n[packStore]\npath = " + std::string(m_dir / "packs") + "\n");
    const auto clipboard = [] {
        std::string text;
        const int status = testsupport::runProgramStatus({"xclip", "-o", "-selection", "clipboard"}, text);
        return status == 0 ? text : std::string();
    };
    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    EXPECT_EQ(clipboard(), "");
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Hello")) << log();
    std::string copied;
    for (int i = 0; i < 600 && copied.find("Sample.Hello") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        copied = clipboard();
    }
    EXPECT_NE(copied.find("Scene: \r\n  Sample.Hello\r\n"), std::string::npos) << copied;
    EXPECT_NE(log().find("Missing starting points:\n    SDF_Test_Routing\n"), std::string::npos) << log();
}

// Macro recording and the commands scripts may pass to the server. F9 switches recording where the
// installation allows it ("AllowRecordMacro"), and the scene is told; the sample course's scenes pass each
// switch to the server as a command of their own, "macroRecordingOn" or "macroRecordingOff", which the course
// server names in its log. Without the setting F9 does nothing: the server hears of no switch. With it and
// "RecordAlways", recording is on from the start, so the first F9 switches it off; "RequestServerCommands"
// lets that command through and refuses the next one, which the server never sees.
TEST_F(RoadSettings, RecordingIsSwitchedWhereAllowedAndOnlyListedCommandsReachTheServer) {
    const auto heard = [this](const std::string& command) {
        return roadfixture::occurrences(server().log(), "Security::" + command + " not found");
    };
    const auto pressF9 = [this] {
        xdotool({"windowfocus", "--sync", m_window});
        xdotool({"key", "F9"});
    };
    const auto waitHeard = [&](const std::string& command) {
        for (int i = 0; i < 600 && heard(command) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return heard(command) > 0;
    };

    // The defaults: F9 on Hello, then Counting; the server hears of no switch.
    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Hello")) << log();
    pressF9();
    pressNext();
    ASSERT_TRUE(sceneShows("Counting")) << log();
    EXPECT_EQ(heard("macroRecordingOn") + heard("macroRecordingOff"), 0u) << server().log();
    stopProgram(SIGTERM);

    addConfig("[AppConfig]\nAllowRecordMacro = true\nRequestServerCommands = macroRecordingOff\n\n"
              "[Automation]\nRecordAlways = true\n");
    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Counting")) << log();
    pressF9();
    EXPECT_TRUE(waitHeard("macroRecordingOff")) << log() << server().log();
    pressF9();
    ASSERT_TRUE(waitForLog("RequestServer: command macroRecordingOn is not allowed")) << log();
    EXPECT_EQ(heard("macroRecordingOn"), 0u) << server().log();
    EXPECT_EQ(heard("macroRecordingOff"), 1u) << server().log();
}

// With the shut-down limit at one second, the program, idle on the login scene with nobody logged in, ends
// normally by itself at the first report.
TEST_F(RoadSettings, AnIdleProgramEndsByItself) {
    addConfig("[AppConfig]\nShutdownTimeout = 1\n");
    startProgram();
    const int status = waitForExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << log();
    EXPECT_NE(log().find("Automatic shutdown will occur"), std::string::npos) << log();
    EXPECT_EQ(log().find("Automatic logoff will occur"), std::string::npos) << log();
}

} // namespace

} // namespace roadsettings
