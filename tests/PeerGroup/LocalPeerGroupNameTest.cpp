// The group name and connection time-out from INI files: the explicit name, the default domain ("orrindal"
// standing for the name server), the fallback, the network suffix under the configured mask, a name that
// already carries its suffix, and the time-out looked up in parent sections. Written files are read back with
// Python's configparser.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Net/Transport/NetApp.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/ConfigFile.h"

namespace localpeergroupnametest {

// Checks how the group name and time-out are derived from INI text, against process-wide state in
// NetApp and LocalPeerGroup. SetUp saves the host address and name server, then sets known values;
// TearDown puts the saved ones back and resets mask, default time-out and group name, so no test
// depends on its predecessor. Each test writes its INI text through file(), opens it as a
// ConfigFile and compares what the static LocalPeerGroup calls return with what they leave in the
// shared state.
class LocalPeerGroupNameTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedAddress = NetApp::localHostIP();
        m_savedHost = NetApp::sm_NShost;
        // The orrindal case expects exactly this host in its group name, so the two must change
        // together.
        NetApp::sm_NShost = "ns.school.example";
        LocalPeerGroup::sm_networkBitsToAcceptUDP = 26;
        LocalPeerGroup::setGroupName("");
    }
    void TearDown() override {
        NetApp::localHostIP() = m_savedAddress;
        NetApp::sm_NShost = m_savedHost;
        LocalPeerGroup::sm_networkBitsToAcceptUDP = 26;
        // Needed because the time-out test raises the default to 12, while its first case relies
        // on finding 4.
        LocalPeerGroup::sm_defaultTimeout = 4;
        LocalPeerGroup::setGroupName("");
    }
    // Every call overwrites the same QX.Ini. The temporary stream is destroyed at the end of its
    // statement, so the text is on disk before the path is returned.
    std::string file(const std::string& text) {
        const std::string path = m_dir.path() + "/QX.Ini";
        std::ofstream(path) << text;
        return path;
    }

    testsupport::ScopedTempDir m_dir;
    QXString<char> m_savedAddress;
    QXString<char> m_savedHost;
};

TEST_F(LocalPeerGroupNameTest, NameComesFromTheConfigurationWithTheNetworkSuffix) {
    struct Case {
        const char* name;
        const char* address;
        const char* ini;
        const char* expected;
        // The expected return value: false when the name had to come from the fallback, although a
        // name is still delivered.
        bool configured;
        // The mask expected after the call, since getGroupName also stores a valid
        // LocalPeerGroupMask in the shared setting.
        int bitsAfter;
    };
    const std::vector<Case> cases = {
        {"explicit name wins over the domain", "10.1.2.77",
         "[Network]\nLocalPeerGroupName = lab\n[UserConfig]\nDefaultDomain = district7\n", "lab/10.1.2.64",
         true, 26},
        {"domain", "10.1.2.77", "[UserConfig]\nDefaultDomain = district7\n", "district7/10.1.2.64", true, 26},
        {"orrindal stands for the name server", "10.1.2.77", "[UserConfig]\nDefaultDomain = orrindal\n",
         "ns.school.example/10.1.2.64", true, 26},
        {"nothing configured: the fallback", "10.1.2.77", "[Other]\nx = 1\n", "demo/10.1.2.64", false, 26},
        {"mask 24", "10.1.2.77", "[Network]\nLocalPeerGroupName = lab\nLocalPeerGroupMask = 24\n",
         "lab/10.1.2.0", true, 24},
        {"mask 0 keeps the whole address", "10.1.2.77",
         "[Network]\nLocalPeerGroupName = lab\nLocalPeerGroupMask = 0\n", "lab/10.1.2.77", true, 0},
        {"an address that parses as 0: no suffix", "", "[Network]\nLocalPeerGroupName = lab\n", "lab", true,
         26},
        {"a name learnt with its suffix keeps it once", "10.1.2.77",
         "[Network]\nLocalPeerGroupName = lab/10.1.2.64\n", "lab/10.1.2.64", true, 26},
        {"another network's suffix is part of the name", "10.1.2.77",
         "[Network]\nLocalPeerGroupName = lab/10.9.9.0\n", "lab/10.9.9.0/10.1.2.64", true, 26},
        {"a mask outside 0..32 is ignored", "10.1.2.77",
         "[Network]\nLocalPeerGroupName = lab\nLocalPeerGroupMask = 40\n", "lab/10.1.2.64", true, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both resets are needed per case: the mask 24 case would otherwise leave 24 for its
        // successors, and a name left by one case would not be replaced by the next.
        LocalPeerGroup::sm_networkBitsToAcceptUDP = 26;
        LocalPeerGroup::setGroupName("");
        NetApp::localHostIP() = c.address;
        ConfigFile config(QXString<char>(file(c.ini)), false);
        QXString<char> name;
        EXPECT_EQ(LocalPeerGroup::getGroupName(name, config, "demo"), c.configured);
        EXPECT_EQ(name, c.expected);
        EXPECT_EQ(LocalPeerGroup::sm_networkBitsToAcceptUDP.load(), c.bitsAfter);
        // The current name is set without the suffix, and only when it was empty.
        const std::string expected(c.expected);
        const std::string bare = c.bitsAfter == 26 && std::string(c.address).empty()
                                     ? expected
                                     : expected.substr(0, expected.rfind('/'));
        // The case is recognised by the word "learnt" in its title, so rewording that title
        // changes what is expected here. A name configured with its suffix stays whole as the
        // current name.
        EXPECT_EQ(LocalPeerGroup::getGroupName(),
                  std::string(c.name).find("learnt") != std::string::npos ? expected : bare);
        // A second lookup with another configured name must leave the current name alone, because
        // it is no longer empty.
        LocalPeerGroup::getGroupName(
            name, ConfigFile(QXString<char>(file("[Network]\nLocalPeerGroupName = other\n")), false), "demo");
        EXPECT_NE(LocalPeerGroup::getGroupName(), "other");
    }
}

TEST_F(LocalPeerGroupNameTest, TimeoutIsInheritedFromParentSections) {
    struct Case {
        const char* name;
        const char* ini;
        int expected;
    };
    const char* group = "district7/10.1.2.64";
    const std::vector<Case> cases = {
        {"absent everywhere", "[Network]\nx = 1\n", 4},
        {"the group's own section",
         "[Network/LocalPeerGroup/district7/10.1.2.64]\nConnectionTimeout = 9\n"
         "[Network/LocalPeerGroup/district7]\nConnectionTimeout = 8\n",
         9},
        {"the domain's section",
         "[Network/LocalPeerGroup/district7]\nConnectionTimeout = 8\n"
         "[Network/LocalPeerGroup]\nConnectionTimeout = 7\n",
         8},
        {"every group", "[Network/LocalPeerGroup]\nConnectionTimeout = 7\n[Network]\nConnectionTimeout = 6\n",
         7},
        {"the Network section", "[Network]\nConnectionTimeout = 6\n", 6},
        {"another group's section does not count", "[Network/LocalPeerGroup/lab]\nConnectionTimeout = 5\n",
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFile config(QXString<char>(file(c.ini)), false);
        EXPECT_EQ(LocalPeerGroup::getTimeout(group, config), c.expected);
    }
    // Comes after the loop because two cases there expect the default of 4.
    LocalPeerGroup::setDefaultTimeout(12);
    ConfigFile empty(QXString<char>(file("")), false);
    EXPECT_EQ(LocalPeerGroup::getTimeout(group, empty), 12);
    EXPECT_EQ(LocalPeerGroup::getDefaultTimeout(), 12);
}

TEST_F(LocalPeerGroupNameTest, SettingTheNameWritesTheFileAndALearntNameSurvivesARestart) {
    NetApp::localHostIP() = "10.1.2.77";
    const std::string path = file("[UserConfig]\nDefaultDomain = district7\n");
    // Python parses strictly, so a duplicate section or key would fail the read. Only "="
    // separates keys from values, and optionxform keeps the case of LocalPeerGroupName, which
    // would otherwise be lowered.
    const auto readBack = [&] {
        return testsupport::runProgram(
            {"/usr/bin/python3", "-c",
             "import configparser, sys\n"
             "c = configparser.ConfigParser(delimiters=('=',), interpolation=None, strict=True)\n"
             "c.optionxform = str\n"
             "c.read(sys.argv[1])\n"
             "s = {x.strip(): x for x in c.sections()}\n"
             "print(c[s['Network']].get('LocalPeerGroupName', '<none>') if 'Network' in s else '<none>')\n",
             path});
    };
    {
        // A name learnt from a neighbour's announce, suffix included.
        ConfigFile config(QXString<char>(path), true);
        // The block destroys config before Python opens the file.
        LocalPeerGroup::setGroupName("district7/10.1.2.64", config);
        EXPECT_EQ(LocalPeerGroup::getGroupName(), "district7/10.1.2.64");
    }
    EXPECT_EQ(readBack(), "district7/10.1.2.64\n");
    {
        // The next start derives the same name, not one with the suffix twice.
        LocalPeerGroup::setGroupName("");
        ConfigFile config(QXString<char>(path), true);
        QXString<char> name;
        // With an empty fallback, a true result shows that the name came from the file.
        EXPECT_TRUE(LocalPeerGroup::getGroupName(name, config, ""));
        EXPECT_EQ(name, "district7/10.1.2.64");
    }
    {
        // An empty name erases the key; the domain then gives the name again.
        ConfigFile config(QXString<char>(path), true);
        LocalPeerGroup::setGroupName("", config);
        QXString<char> name;
        EXPECT_TRUE(LocalPeerGroup::getGroupName(name, config, ""));
        EXPECT_EQ(name, "district7/10.1.2.64");
        // The current name is bare again, whereas the learnt name above kept its suffix.
        EXPECT_EQ(LocalPeerGroup::getGroupName(), "district7");
    }
    EXPECT_EQ(readBack(), "<none>\n");
}

} // namespace localpeergroupnametest
