// The sequencer's command line, directories and configuration chain: default and overridden directories
// (with the fall-back to the defaults and the unusable cache), "QX.Ini" carried into an overridden data
// directory, the chain's precedence on configparser-written files, and the password option's safe forms.
#include <cctype>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "KelvoryApp/AppSequencer.h"
#include "KelvoryApp/SequencerFakes.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedCurrentDir.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/ReadOnlyConfigFile.h"
#include "Utils/Files/IDir.h"
#include "Utils/System/OS.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/IThreadMessage.h"

namespace appsequencertest {

// Points the platform's default data and cache directories at a temporary folder for one test.
class SequencerDirFixture : public testing::Test {
protected:
    // The data and cache folders are made here, while the config and state folders are only named,
    // so a test can tell that setupDataDir made those two itself.
    void SetUp() override {
        m_defaultData = m_temp / "data";
        m_defaultCache = m_temp / "cache";
        m_defaultConfig = m_temp / "config";
        IDir::makeDir(m_defaultData.c_str());
        IDir::makeDir(m_defaultCache.c_str());
        OS_SetSystemAppDataDir(m_defaultData.c_str());
        OS_SetSystemAppCacheDir(m_defaultCache.c_str());
        OS_SetSystemAppConfigDir(m_defaultConfig.c_str());
        OS_SetSystemAppLogDir((m_temp / "state").c_str());
        // A regular file stands where a folder would be needed, so no directory can be made below
        // it: "plain/data" and "plain/cache" serve as the unusable paths, whatever rights the user
        // running the tests has.
        testsupport::writeFile(m_temp / "plain", "x");
    }
    // The four directories are set through free functions, not through the fixture object, so each
    // setter called in SetUp needs its counterpart here or the next test starts with paths into a
    // deleted folder.
    void TearDown() override {
        OS_SetSystemAppDataDir(QXString<char>());
        OS_SetSystemAppCacheDir(QXString<char>());
        OS_SetSystemAppConfigDir(QXString<char>());
        OS_SetSystemAppLogDir(QXString<char>());
    }
    static std::string workingDir() {
        QXString<char> dir;
        IDir::pwd(dir);
        return std::string(dir);
    }
    static std::string systemData() {
        QXString<char> dir;
        return std::string(OS_GetSystemAppDataDir(dir));
    }

    // Must stay declared before m_keepDir, whose initialiser uses its path. Destruction runs in
    // reverse, so the working directory guard ends while the folder still exists.
    testsupport::ScopedTempDir m_temp;
    // setupDataDir changes the working directory of the whole process, which is why the fixture
    // holds a guard for it.
    testsupport::ScopedCurrentDir m_keepDir{m_temp.path()};
    std::string m_defaultData;
    std::string m_defaultCache;
    std::string m_defaultConfig;
};

// With no options the two out parameters receive the platform's directories, and the call also has
// effects outside them: it enters the data directory and makes the config and log folders.
TEST_F(SequencerDirFixture, DefaultsAreUsedAndEntered) {
    const char* argv[] = {"prog"};
    sequencerfakes::PlainSequencer sequencer(1, argv);
    QXString<char> data, cache;
    EXPECT_TRUE(sequencer.setupDataDir(data, cache));
    EXPECT_EQ(std::string(data), m_defaultData);
    EXPECT_EQ(std::string(cache), m_defaultCache);
    EXPECT_EQ(workingDir(), m_defaultData);
    EXPECT_EQ(systemData(), m_defaultData);
    // The configuration and log folders are made where the platform keeps them.
    QXString<char> dir;
    EXPECT_EQ(std::string(OS_GetSystemAppConfigDir(dir)), m_defaultConfig);
    EXPECT_TRUE(IDir::isdir(m_defaultConfig.c_str()));
    EXPECT_TRUE(IDir::isdir((m_temp / "state").c_str()));
}

TEST_F(SequencerDirFixture, OverriddenDataDirIsCreatedSetAndGetsTheUserFile) {
    // SetUp only names this folder, so it has to exist before the user's file can be written into
    // it.
    IDir::makeDir(m_defaultConfig.c_str());
    testsupport::writeFile(m_defaultConfig + "/QX.Ini", "[AppConfig]\nAudioEngine=Null\n");
    // Neither "over" nor "over/data" exists yet, so the sequencer has to create both levels.
    const std::string override = m_temp / "over/data";
    const char* argv[] = {"prog", "-d", override.c_str()};
    sequencerfakes::PlainSequencer sequencer(3, argv);
    QXString<char> data, cache;
    // An assertion that stops the test, because the configuration steps below work on the
    // directory returned here.
    ASSERT_TRUE(sequencer.setupDataDir(data, cache));
    EXPECT_EQ(std::string(data), override);
    // Only the data directory was overridden with -d, so the cache stays at the platform's
    // default.
    EXPECT_EQ(std::string(cache), m_defaultCache);
    EXPECT_EQ(workingDir(), override);
    EXPECT_EQ(systemData(), override);
    // An overridden data folder keeps the configuration and the logs as well.
    QXString<char> dir;
    EXPECT_EQ(std::string(OS_GetSystemAppConfigDir(dir)), override);
    EXPECT_EQ(std::string(OS_GetSystemAppLogDir(dir)), override);

    // The user's file is looked for in the platform's default configuration directory.
    OS_SetSystemAppConfigDir(m_defaultConfig.c_str());
    // setupDataDir had pointed the configuration directory at the override, which has no "QX.Ini"
    // yet. Without setting it back first there would be no user file to carry over.
    EXPECT_TRUE(sequencer.setupConfigChain(data, "QX.Ini"));
    EXPECT_EQ(testsupport::readFile(override + "/QX.Ini"), "[AppConfig]\nAudioEngine=Null\n");
    // The equal file contents only prove the copy; this lookup proves that the chain also reads
    // it.
    EXPECT_EQ(
        std::string(
            sequencer.configChain().findValue("AppConfig", "AudioEngine", IVariant(""), false).toString()),
        "Null");
}

// An override that cannot be made is not an error for the caller: the result is still true, and
// both the returned path and the working directory are the default ones.
TEST_F(SequencerDirFixture, UnusableOverrideFallsBackToTheDefault) {
    const std::string underFile = m_temp / "plain/data";
    const char* argv[] = {"prog", "-d", underFile.c_str()};
    sequencerfakes::PlainSequencer sequencer(3, argv);
    QXString<char> data, cache;
    EXPECT_TRUE(sequencer.setupDataDir(data, cache));
    EXPECT_EQ(std::string(data), m_defaultData);
    EXPECT_EQ(workingDir(), m_defaultData);
}

// A cache folder that cannot be made is not needed to run: the run takes a private temporary folder as its
// cache (made in TMPDIR), which goes with the sequencer; the data folder stays as it was.
TEST_F(SequencerDirFixture, UnusableCacheIsReplacedByATemporaryOneForTheRun) {
    // Has to be in place before setupDataDir runs, since the prefix check below expects the
    // replacement cache inside this folder.
    testsupport::ScopedEnv tmp("TMPDIR", m_temp.path());
    OS_SetSystemAppCacheDir((m_temp / "plain/cache").c_str());
    // Declared outside the block so that the path is still known after the sequencer has been
    // destroyed.
    std::string temporary;
    {
        const char* argv[] = {"prog"};
        sequencerfakes::PlainSequencer sequencer(1, argv);
        QXString<char> data, cache;
        EXPECT_TRUE(sequencer.setupDataDir(data, cache));
        EXPECT_EQ(std::string(data), m_defaultData);
        temporary = std::string(cache);
        // rfind with position 0 can only match at the start, so this is a prefix test: it gives 0
        // when the path begins with the temporary folder and "/orrindal-cache.", and npos
        // otherwise. The rest of the name is left open.
        EXPECT_EQ(temporary.rfind(m_temp.path() + "/orrindal-cache.", 0), 0u) << temporary;
        EXPECT_TRUE(IDir::isdir(temporary.c_str()));
        QXString<char> now;
        // Code that asks the platform layer for the cache must get the replacement too, not the
        // path that could not be made.
        EXPECT_EQ(std::string(OS_GetSystemAppCacheDir(now)), temporary);
        EXPECT_EQ(workingDir(), m_defaultData);
    }
    EXPECT_FALSE(IDir::isdir(temporary.c_str())) << "the run's cache goes with it";
}

// The entries are a flat list of section, key and value triples: {"S", "a", "user", "S", "b",
// "user"} gives section S two keys. Python writes the file, so the chain is tested on a format it
// did not produce itself.
void writeIniWithConfigparser(const std::string& path, const std::vector<std::string>& entries) {
    std::vector<std::string> args{"/usr/bin/python3", testsupport::dataPath("Utils/write_ini.py"), path};
    args.insert(args.end(), entries.begin(), entries.end());
    testsupport::runProgram(args);
}

// Fills the system role with a "defaults.ini" as the desktop platform does.
class SequencerWithDefaults : public sequencerfakes::PlainSequencer {
public:
    SequencerWithDefaults(int argc, const char* const* argv, std::string defaults)
        : sequencerfakes::PlainSequencer(argc, argv), m_defaults(std::move(defaults)) {}
    // A call from the base class constructor would not reach this override, as m_defaults does not
    // exist yet at that point, so the test calls it explicitly once the object is complete.
    bool setupSystemConfigChain() override {
        return m_configChain.appendConfig(new ReadOnlyConfigFile(m_defaults.c_str()), true,
                                          QX::ConfigChain::ROLE_SYSTEM);
    }
    std::string m_defaults;
};

// Key a is in all three layers, b in the user's file and the defaults, and c in the defaults
// alone, so each lookup shows the strongest layer that holds its key.
TEST_F(SequencerDirFixture, ChainPrecedenceMemoryUserDefaults) {
    // Goes into the data directory, the same one that setupDataDir returns and setupConfigChain is
    // given below.
    writeIniWithConfigparser(m_defaultData + "/QX.Ini", {"S", "a", "user", "S", "b", "user"});
    writeIniWithConfigparser(m_temp / "defaults.ini",
                             {"S", "a", "defaults", "S", "b", "defaults", "S", "c", "defaults"});
    const char* argv[] = {"prog"};
    SequencerWithDefaults sequencer(1, argv, m_temp / "defaults.ini");
    ASSERT_TRUE(sequencer.setupSystemConfigChain());
    QXString<char> data, cache;
    ASSERT_TRUE(sequencer.setupDataDir(data, cache));
    ASSERT_TRUE(sequencer.setupConfigChain(data, "QX.Ini"));
    QX::ConfigChain& chain = sequencer.configChain();
    chain.insert("S", "a", IVariant("memory"), false);
    chain.rebuildCache(); // the value lives in the memory member, not only in the view
    EXPECT_EQ(std::string(chain.findValue("S", "a", IVariant(""), false).toString()), "memory");
    EXPECT_EQ(std::string(chain.findValue("S", "b", IVariant(""), false).toString()), "user");
    EXPECT_EQ(std::string(chain.findValue("S", "c", IVariant(""), false).toString()), "defaults");
}

// Runs the sequencer with standard input reading `input`.
std::string passwordWithStdin(const std::vector<const char*>& argv, const std::string& input) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // Nothing reads the pipe yet and the reader runs later on this same thread, so the input has
    // to fit into the pipe's buffer or this write would block for good.
    EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    // With the last write end closed, a reader sees the end of the input after the data instead of
    // waiting for more.
    close(fds[1]);
    // Keeps the real standard input under another descriptor, because dup2 below replaces it for
    // the whole process.
    const int savedStdin = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    // The command line is handled in the constructor, so the pipe only needs to be standard input
    // for this one statement.
    sequencerfakes::PlainSequencer sequencer(static_cast<int>(argv.size()), argv.data());
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    // Read after standard input is back in place, so the password must already have been taken
    // during construction.
    return std::string(sequencer.getOpt().value('p'));
}

TEST(AppSequencerPassword, OnlyAPrivateFileOrStandardInputGivesThePassword) {
    testsupport::ScopedTempDir dir;
    const std::string privateFile = dir / "private";
    const std::string openFile = dir / "open";
    // The second line must not become part of the password; the expected value is the first line
    // alone.
    testsupport::writeFile(privateFile, "secret1\nsecond line\n");
    testsupport::writeFile(openFile, "secret2\n");
    // The modes are set explicitly because those of a new file depend on the process's mask. 0600
    // leaves the file to its owner, while 0644 lets group and others read it.
    ASSERT_EQ(chmod(privateFile.c_str(), 0600), 0);
    ASSERT_EQ(chmod(openFile.c_str(), 0644), 0);

    struct PasswordCase {
        // Holds bare pointers, some of them into privateFile and openFile, so those strings must
        // outlive the table.
        std::vector<const char*> argv;
        std::string input;
        std::string expected;
    };
    // From standard input "fromstdin\r\nnext\n" only the first line counts, and its carriage
    // return is dropped as well. A password typed directly after -p, a file others can read and a
    // missing -p all give an empty value.
    const std::vector<PasswordCase> cases = {
        {{"prog", "-p", privateFile.c_str()}, "", "secret1"},
        {{"prog", "-p", "-", "-u", "kim"}, "fromstdin\r\nnext\n", "fromstdin"},
        {{"prog", "-p", "hunter2"}, "", ""},
        {{"prog", "-p", openFile.c_str()}, "", ""},
        {{"prog", "-u", "kim"}, "", ""},
    };
    for (const PasswordCase& entry : cases) {
        // The index is not checked, so every row needs at least three arguments.
        SCOPED_TRACE(entry.argv[2]);
        EXPECT_EQ(passwordWithStdin(entry.argv, entry.input), entry.expected);
    }
}

TEST(AppSequencerTables, ManualUpdateActions) {
    struct UpdateCase {
        int action;
        bool keepGoingResult;
        std::string message;
    };
    const std::string optional = "An updated version is available, but must be manually applied.";
    const std::string required = "A required update is available, but must be manually applied.";
    // Actions 1 and 3 return false with the optional text, 2 and 4 return true with the required
    // text, and 0 and 5 return true without touching the message.
    const std::vector<UpdateCase> cases = {
        {0, true, "unchanged"}, {1, false, optional}, {2, true, required},
        {3, false, optional},   {4, true, required},  {5, true, "unchanged"},
    };
    const char* argv[] = {"prog"};
    sequencerfakes::PlainSequencer sequencer(1, argv);
    for (const UpdateCase& entry : cases) {
        SCOPED_TRACE(entry.action);
        // Set anew for each row, so that "unchanged" proves the call left it alone and no text
        // carries over from the row before.
        QXString<char> message = "unchanged";
        EXPECT_EQ(sequencer.HandleManualUpdateAction(entry.action, message), entry.keepGoingResult);
        EXPECT_EQ(std::string(message), entry.message);
    }
}

TEST(AppSequencerTables, OnlyNetConnectFailedMessagesAreConsumed) {
    const char* argv[] = {"prog"};
    sequencerfakes::PlainSequencer sequencer(1, argv);
    struct MessageCase {
        const char* className;
        const char* command;
        bool handled;
    };
    // Both names have to match: the second row shares only the class with the handled message, the
    // third only the command.
    const MessageCase cases[] = {
        {"Net", "ConnectFailed", true},
        {"Net", "Connected", false},
        {"ConfigData", "ConnectFailed", false},
    };
    for (const MessageCase& entry : cases) {
        SCOPED_TRACE(std::string(entry.className) + "/" + entry.command);
        CountedPointer<IThreadMessage> message(new IThreadMessage(
            UniqueString::Get(entry.className), UniqueString::Get(entry.command), IVariant()));
        EXPECT_EQ(sequencer.HandleThreadMessage(message), entry.handled);
    }
}

TEST(AppSequencerTables, InstanceNameFollowsTheWorkingDirectory) {
    testsupport::ScopedTempDir dir;
    // The name has a dot, a colon and capitals, so each kind of replacement in the instance name
    // is exercised.
    const std::string folder = dir / "My.App:Dir";
    ASSERT_TRUE(IDir::makeDir(folder.c_str()));
    testsupport::ScopedCurrentDir inFolder(folder);
    std::string expected = "Global\\Orrindal_";
    // Repeats the expected mapping on the full path: "/tmp/x/My.App:Dir" becomes
    // "_tmp_x_my_app_dir". The cast matters because tolower is undefined for negative char values.
    for (char c : folder)
        expected.push_back(
            c == '.' || c == '/' || c == ':' ? '_' : char(std::tolower(static_cast<unsigned char>(c))));
    expected += "_qx_qxc";
    EXPECT_EQ(std::string(AppSequencer::generateUniqueInstanceName()), expected);
    // Checks the expected string against a fixed piece, so that a mistake in the loop above cannot
    // hide behind an equal mistake in the sequencer.
    EXPECT_NE(expected.find("_my_app_dir_qx_qxc"), std::string::npos);
}

} // namespace appsequencertest
