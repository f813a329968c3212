// The read-only INI file reads like any INI file and never writes; the memory configuration keeps its values
// in memory and never touches a file. In a chain, memory wins over the user file, which wins over the
// read-only defaults.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Config/MemoryConfigFile.h"
#include "Utils/Config/ReadOnlyConfigFile.h"

namespace configfilekindstest {

// A Python script run as a separate program writes the fixtures, so what the tests read does not
// come from ConfigFile's own writer. The entries are a flat list in groups of three, section, key
// and value: {"S", "a", "user", "S", "b", "user"} gives section S the keys a and b.
void writeIniWithConfigparser(const std::string& path, const std::vector<std::string>& entries) {
    std::vector<std::string> args{"/usr/bin/python3", testsupport::dataPath("Utils/write_ini.py"), path};
    args.insert(args.end(), entries.begin(), entries.end());
    testsupport::runProgram(args);
}

TEST(ReadOnlyConfigFile, ReadsButNeverWrites) {
    testsupport::ScopedTempDir dir;
    const std::string path = dir / "defaults.ini";
    writeIniWithConfigparser(path, {"AppConfig", "AudioEngine", "Null"});
    const std::string before = testsupport::readFile(path);
    ReadOnlyConfigFile file(QXString<char>(path.c_str()));
    EXPECT_EQ(file.findValue("AppConfig", "AudioEngine", IVariant(""), false).toString(), "Null");
    // The value has to differ from the stored "Null", since inserting an equal one would not mark
    // the configuration dirty.
    file.insert("AppConfig", "AudioEngine", IVariant("Other"));
    EXPECT_TRUE(file.isDirty());
    // Commit reports success and clears the dirty flag although the file keeps its old bytes.
    EXPECT_TRUE(file.commit());
    EXPECT_FALSE(file.isDirty());
    EXPECT_EQ(testsupport::readFile(path), before);
}

TEST(MemoryConfigFile, KeepsValuesWithoutAFile) {
    MemoryConfigFile file;
    file.insert("Status", "Key", IVariant("value"));
    EXPECT_TRUE(file.commit());
    file.reread();
    EXPECT_EQ(file.findValue("Status", "Key", IVariant(""), false).toString(), "value");
}

TEST(ConfigFileKinds, ChainPrecedenceMemoryThenUserThenDefaults) {
    testsupport::ScopedTempDir dir;
    const std::string user = dir / "QX.Ini";
    const std::string defaults = dir / "defaults.ini";
    // Key a is in all three layers, b in both files and c only in the defaults, so each value
    // found names the layer it came from.
    writeIniWithConfigparser(user, {"S", "a", "user", "S", "b", "user"});
    writeIniWithConfigparser(defaults, {"S", "a", "defaults", "S", "b", "defaults", "S", "c", "defaults"});

    QX::ConfigChain chain;
    // The layers are added from weakest to strongest: defaults, user file, memory.
    ASSERT_TRUE(chain.appendConfig(new ReadOnlyConfigFile(QXString<char>(defaults.c_str())), true,
                                   QX::ConfigChain::ROLE_SYSTEM));
    ASSERT_TRUE(chain.insertConfig(new ConfigFile(QXString<char>(user.c_str()), true), true,
                                   QX::ConfigChain::ROLE_USER));
    auto* memory = new MemoryConfigFile();
    ASSERT_TRUE(chain.insertConfig(memory, true, QX::ConfigChain::ROLE_STATUS));
    memory->insert("S", "a", IVariant("memory"));
    // The insert above went straight to the memory layer, not through the chain, so the cache is
    // rebuilt after it and before the lookups.
    chain.rebuildCache();

    EXPECT_EQ(chain.findValue("S", "a", IVariant(""), false).toString(), "memory");
    EXPECT_EQ(chain.findValue("S", "b", IVariant(""), false).toString(), "user");
    EXPECT_EQ(chain.findValue("S", "c", IVariant(""), false).toString(), "defaults");
}

} // namespace configfilekindstest
