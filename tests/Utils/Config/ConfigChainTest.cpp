#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/FileContents.h"
#include "TestSupport/ScopedCurrentDir.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Config/ConfigFile.h"
#include "TestSupport/ConfigTestSupport.h"
#include "Utils/Config/MergedConfigFile.h"

namespace configchaintest {

using QX::ConfigChain;


// A memory configuration that counts its destructions.
class TrackedConfig : public MemoryConfig {
public:
    explicit TrackedConfig(int& deletions, bool writable = true)
        : MemoryConfig(writable), m_deletions(deletions) {}
    ~TrackedConfig() override { ++m_deletions; }

private:
    int& m_deletions;
};

MemoryConfig* memory(const char* section, const char* key, const IVariant& value) {
    auto* config = new MemoryConfig;
    config->insert(section, key, value);
    return config;
}

std::string port(const AConfigFile& config) {
    return config.findValue("Net", "Port", IVariant("-"), false).toString();
}

// The files of a running system: preferences and "defaults.ini" in role 5, "QX.Ini" in role 4, the status
// memory file in role 1.
struct SystemChain {
    explicit SystemChain(const testsupport::ScopedTempDir& dir) : userPath(dir / "QX.Ini") {
        testsupport::writeFile(dir / "defaults.ini",
                               "[Net]\nPort = 2\nHost = defaults\n[App]\nName = Orrindal\n");
        testsupport::writeFile(userPath, "[Net]\nPort = 3\n");
        preferences = memory("Net", "Port", IVariant("1"));
        preferences->insert("Net", "Proxy", IVariant("prefs"));
        defaults = new ConfigFile(dir / "defaults.ini", false);
        user = new ConfigFile(userPath, true);
        status = new MemoryConfig;
        EXPECT_TRUE(chain.insertConfig(preferences, true, ConfigChain::ROLE_SYSTEM));
        EXPECT_TRUE(chain.appendConfig(defaults, true, ConfigChain::ROLE_SYSTEM));
        EXPECT_TRUE(chain.insertConfig(status, true, ConfigChain::ROLE_STATUS));
        EXPECT_TRUE(chain.insertConfig(user, true, ConfigChain::ROLE_USER));
    }

    std::string userPath;
    ConfigChain chain;
    MemoryConfig* preferences;
    ConfigFile* defaults;
    ConfigFile* user;
    MemoryConfig* status;
};


TEST(ConfigChain, LowerRolesAndFrontMembersWin) {
    ConfigChain chain;
    EXPECT_EQ(port(chain), "-");
    ASSERT_TRUE(chain.appendConfig(memory("Net", "Port", IVariant("2")), true, ConfigChain::ROLE_SYSTEM));
    EXPECT_EQ(port(chain), "2");
    ASSERT_TRUE(chain.insertConfig(memory("Net", "Port", IVariant("1")), true, ConfigChain::ROLE_SYSTEM));
    EXPECT_EQ(port(chain), "1"); // the front of role 5
    ASSERT_TRUE(chain.appendConfig(memory("Net", "Port", IVariant("1b")), true, ConfigChain::ROLE_SYSTEM));
    EXPECT_EQ(port(chain), "1");
    ASSERT_TRUE(chain.insertConfig(memory("Net", "Port", IVariant("3")), true, ConfigChain::ROLE_USER));
    EXPECT_EQ(port(chain), "3");
    ASSERT_TRUE(chain.insertConfig(memory("Net", "Port", IVariant("4")), true, ConfigChain::ROLE_DOMAIN));
    EXPECT_EQ(port(chain), "4");
    ASSERT_TRUE(
        chain.appendConfig(memory("Net", "Port", IVariant("2x")), true, static_cast<ConfigChain::Role>(2)));
    EXPECT_EQ(port(chain), "2x");
    ASSERT_TRUE(
        chain.appendConfig(memory("Net", "Port", IVariant("0")), true, static_cast<ConfigChain::Role>(0)));
    EXPECT_EQ(port(chain), "0");
    ASSERT_TRUE(
        chain.insertConfig(memory("Net", "Port", IVariant("status")), true, ConfigChain::ROLE_STATUS));
    EXPECT_EQ(port(chain), "0"); // role 0 is a lower number still

    // The view merges key by key, and lookups through it search parent sections.
    ConfigChain merged;
    auto* low = memory("Stores", "type", IVariant("container"));
    low->insert("Stores/Local", "path", IVariant("/low"));
    merged.insertConfig(low, true, ConfigChain::ROLE_SYSTEM);
    merged.insertConfig(memory("Stores/Local", "size", IVariant("10")), true, ConfigChain::ROLE_USER);
    EXPECT_EQ(shape(merged), "[Stores] type=container [Stores/Local] path=/low size=10");
    EXPECT_EQ(merged.findValue("Stores/Local/Cache", "type", IVariant(), true).toString(), "container");
    EXPECT_EQ(merged.findSection("Stores/Local")->size(), 2u);
    AConfigFile::NameSet names;
    merged.keys(names);
    EXPECT_EQ(names, (AConfigFile::NameSet{"Stores", "Stores/Local"}));
}

TEST(ConfigChain, WritesReachTheUserFile) {
    testsupport::ScopedTempDir dir;
    SystemChain s(dir);
    EXPECT_EQ(s.chain.getWritableConfigFile(), s.user);
    EXPECT_EQ(s.chain.getStatusConfigFile(), s.status);
    EXPECT_EQ(shape(s.chain), "[App] Name=Orrindal [Net] Host=defaults Port=3 Proxy=prefs");

    s.chain.insert("Net", "Port", IVariant("9"));
    s.chain.insert("UserConfig", "SSOToken", IVariant("token"), true);
    s.chain.insert("Status", "Busy", IVariant(true), false);
    EXPECT_EQ(port(s.chain), "9");
    EXPECT_EQ(shape(*s.user), "[Net] Port=9 [UserConfig] SSOToken=token");
    EXPECT_EQ(shape(*s.status), "[Status] Busy=<true>");
    EXPECT_EQ(s.chain.findValue("Status", "Busy", IVariant(), false).toBool(), true);
    EXPECT_TRUE(s.chain.isDirty());

    EXPECT_TRUE(s.chain.commit());
    EXPECT_FALSE(s.chain.isDirty());
    EXPECT_EQ(testsupport::readFile(s.userPath),
              "[ Net ]\n\tPort\t= 9\n\n[ UserConfig ]\n\tSSOToken\t= token\n\n");
    EXPECT_EQ(testsupport::readFile(dir / "defaults.ini"),
              "[Net]\nPort = 2\nHost = defaults\n[App]\nName = Orrindal\n");

    // Erasing: the view and the user file; true when either had it. The key of a lower member shows again
    // once the view is rebuilt.
    EXPECT_TRUE(s.chain.erase("Net", "Port"));
    EXPECT_EQ(port(s.chain), "-");
    EXPECT_EQ(shape(*s.user), "[Net] [UserConfig] SSOToken=token");
    EXPECT_FALSE(s.chain.erase("Net", "Port"));
    EXPECT_TRUE(s.chain.commit());
    s.chain.reread();
    EXPECT_EQ(port(s.chain), "1");              // the preferences, role 5's front member
    EXPECT_TRUE(s.chain.erase("Net", "Proxy")); // only in the view; the preferences keep it
    EXPECT_EQ(shape(*s.preferences), "[Net] Port=1 Proxy=prefs");

    VDictionary app;
    app["Name"] = IVariant("Mine");
    s.chain.insert("App", app);
    EXPECT_EQ(shape(*s.user), "[App] Name=Mine [UserConfig] SSOToken=token");
    EXPECT_EQ(s.chain.findValue("App", "Name", IVariant(), false).toString(), "Mine");
    EXPECT_TRUE(s.chain.erase("UserConfig"));
    EXPECT_EQ(s.user->findSection("UserConfig"), nullptr);
    EXPECT_TRUE(s.chain.commit());
    EXPECT_EQ(testsupport::readFile(s.userPath), "[ App ]\n\tName\t= Mine\n\n");
}

// Values written into "QX.Ini" stay hidden while role 1 or 3 holds the same key.
TEST(ConfigChain, HigherRolesHideWrittenValuesAfterARebuild) {
    testsupport::ScopedTempDir dir;
    SystemChain s(dir);
    ASSERT_TRUE(
        s.chain.insertConfig(memory("Net", "Port", IVariant("domain")), true, ConfigChain::ROLE_DOMAIN));
    EXPECT_EQ(port(s.chain), "domain");
    s.chain.insert("Net", "Port", IVariant("9"));
    EXPECT_EQ(port(s.chain), "9"); // until the next rebuild
    EXPECT_EQ(port(*s.user), "9");
    s.chain.rebuildCache();
    EXPECT_EQ(port(s.chain), "domain");
}

TEST(ConfigChain, SingleMemberRolesRefuseASecondMember) {
    for (ConfigChain::Role role :
         {ConfigChain::ROLE_STATUS, ConfigChain::ROLE_DOMAIN, ConfigChain::ROLE_USER}) {
        int deletions = 0;
        {
            ConfigChain chain;
            ASSERT_TRUE(chain.appendConfig(new TrackedConfig(deletions), true, role));
            EXPECT_FALSE(chain.appendConfig(new TrackedConfig(deletions), true, role));
            EXPECT_EQ(deletions, 1) << "role " << role << ": the owned newcomer is deleted at once";
            TrackedConfig notOwned(deletions);
            EXPECT_FALSE(chain.insertConfig(&notOwned, false, role));
            EXPECT_EQ(deletions, 1);
        }
        EXPECT_EQ(deletions, 3) << "role " << role; // the member with the chain, the other one at scope end
    }

    // Other roles take any number.
    int deletions = 0;
    {
        ConfigChain chain;
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(chain.appendConfig(new TrackedConfig(deletions), true, ConfigChain::ROLE_SYSTEM));
            EXPECT_TRUE(
                chain.insertConfig(new TrackedConfig(deletions), true, static_cast<ConfigChain::Role>(2)));
        }
    }
    EXPECT_EQ(deletions, 6);
}

// Members that cannot be added are refused without deleting anything the chain or the caller still uses.
TEST(ConfigChain, RefusesNullItselfAndDuplicates) {
    int deletions = 0;
    ConfigChain chain;
    auto* member = new TrackedConfig(deletions);
    ASSERT_TRUE(chain.appendConfig(member, true, ConfigChain::ROLE_SYSTEM));
    EXPECT_FALSE(chain.appendConfig(member, true, ConfigChain::ROLE_SYSTEM));
    EXPECT_FALSE(chain.insertConfig(member, true, ConfigChain::ROLE_USER));
    EXPECT_FALSE(chain.insertConfig(nullptr, true, ConfigChain::ROLE_SYSTEM));
    EXPECT_FALSE(chain.insertConfig(&chain, false, ConfigChain::ROLE_SYSTEM));
    EXPECT_EQ(deletions, 0);
    member->insert("S", "k", IVariant("still alive"));
    chain.reread();
    EXPECT_EQ(shape(chain), "[S] k=still alive");
}

TEST(ConfigChain, ReplacingARoleDropsTheOldMemberAndItsKeys) {
    int deletions = 0;
    ConfigChain chain;
    auto* oldDomain = new TrackedConfig(deletions);
    oldDomain->insert("Net", "Port", IVariant("4"));
    oldDomain->insert("Net", "OnlyOld", IVariant("x"));
    ASSERT_TRUE(chain.insertConfig(oldDomain, true, ConfigChain::ROLE_DOMAIN));
    ASSERT_TRUE(chain.insertConfig(memory("Net", "Port", IVariant("3")), true, ConfigChain::ROLE_USER));
    EXPECT_EQ(port(chain), "4");

    auto* newDomain = new TrackedConfig(deletions);
    newDomain->insert("Net", "Port", IVariant("5"));
    EXPECT_TRUE(chain.replaceConfigWithRole(ConfigChain::ROLE_DOMAIN, newDomain, true));
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(shape(chain), "[Net] Port=5"); // the old member's own key is gone with it

    // Replacing a member by itself keeps it.
    EXPECT_TRUE(chain.replaceConfigWithRole(ConfigChain::ROLE_DOMAIN, newDomain, true));
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(port(chain), "5");

    // Replacing by nothing empties the role.
    EXPECT_FALSE(chain.replaceConfigWithRole(ConfigChain::ROLE_DOMAIN, nullptr, true));
    EXPECT_EQ(deletions, 2);
    EXPECT_EQ(port(chain), "3");

    // In a role of many members the replacement only goes to the front.
    chain.appendConfig(memory("Net", "Port", IVariant("system")), true, ConfigChain::ROLE_SYSTEM);
    chain.replaceConfigWithRole(ConfigChain::ROLE_SYSTEM, memory("Net", "Host", IVariant("h")), true);
    EXPECT_EQ(shape(chain), "[Net] Host=h Port=3");
}

// The view is rebuilt from empty: a key that has gone from every member is gone after a re-read.
TEST(ConfigChain, RereadForgetsKeysThatNoMemberHas) {
    testsupport::ScopedTempDir dir;
    SystemChain s(dir);
    s.user->erase("Net", "Port"); // outside the chain: the view still has it until it is rebuilt
    EXPECT_EQ(port(s.chain), "3");
    s.chain.rebuildCache();
    EXPECT_EQ(port(s.chain), "1");

    // Files changed on disk: the re-read view has exactly what the members have now.
    testsupport::writeFile(s.userPath, "[Net]\nPort = 7\n");
    testsupport::writeFile(dir / "defaults.ini", "[App]\nName = Orrindal\n");
    EXPECT_EQ(s.chain.findValue("Net", "Host", IVariant("gone"), false).toString(), "defaults");
    s.chain.reread();
    EXPECT_EQ(s.chain.findValue("Net", "Host", IVariant("gone"), false).toString(), "gone");
    EXPECT_EQ(port(s.chain), "7");
    EXPECT_EQ(s.chain.getWritableConfigFile(), s.user);
}

// A section pointer from findSection stays valid while its section exists, also across rebuilds.
TEST(ConfigChain, SectionPointersSurviveRebuilds) {
    ConfigChain chain;
    auto* user = memory("Net", "Port", IVariant("3"));
    user->insert("Gone", "k", IVariant("v"));
    chain.insertConfig(user, true, ConfigChain::ROLE_USER);
    const VDictionary* net = chain.findSection("Net");
    ASSERT_NE(net, nullptr);
    chain.insertConfig(memory("Net", "Port", IVariant("4")), true, ConfigChain::ROLE_DOMAIN);
    user->erase("Gone");
    chain.reread();
    EXPECT_EQ(chain.findSection("Net"), net);
    EXPECT_EQ(net->at("Port").toString(), "4");
    EXPECT_EQ(chain.findSection("Gone"), nullptr);
}

TEST(ConfigChain, WithoutAUserFileWritesGoToTheFrontMember) {
    testsupport::ScopedTempDir dir;
    testsupport::writeFile(dir / "defaults.ini", "[Net]\nPort = 2\n");
    ConfigChain chain;
    auto* preferences = memory("Net", "Port", IVariant("1"));
    auto* defaults = new ConfigFile(dir / "defaults.ini", false);
    chain.insertConfig(preferences, true, ConfigChain::ROLE_SYSTEM);
    chain.appendConfig(defaults, true, ConfigChain::ROLE_SYSTEM);
    EXPECT_EQ(chain.getWritableConfigFile(), preferences);
    EXPECT_EQ(chain.getStatusConfigFile(), preferences);

    chain.insert("Net", "Port", IVariant("9"));
    EXPECT_EQ(port(*preferences), "9");
    EXPECT_EQ(port(*defaults), "2");
    EXPECT_TRUE(chain.commit());
    EXPECT_EQ(testsupport::readFile(dir / "defaults.ini"), "[Net]\nPort = 2\n");
}

// Without members the chain is only its view: changes apply once, and there is nothing to commit to.
TEST(ConfigChain, WithoutMembersCommitFails) {
    ConfigChain chain;
    EXPECT_EQ(chain.getWritableConfigFile(), &chain);
    EXPECT_EQ(chain.getStatusConfigFile(), &chain);
    chain.insert("Net", "Port", IVariant("9"));
    chain.insert("Net", nullptr, IVariant("null key"));
    EXPECT_EQ(shape(chain), "[Net] =null key Port=9");
    EXPECT_FALSE(chain.commit());
    EXPECT_FALSE(chain.isDirty());
    EXPECT_TRUE(chain.erase("Net", "Port"));
    EXPECT_FALSE(chain.erase("Net", "Port"));

    // The first member becomes the target.
    auto* member = new MemoryConfig;
    chain.insertConfig(member, true, ConfigChain::ROLE_SYSTEM);
    EXPECT_EQ(chain.getWritableConfigFile(), member);
    EXPECT_TRUE(chain.commit());
}

TEST(ConfigChain, DestructionWritesTheUserFileAndDeletesOwnedMembers) {
    testsupport::ScopedTempDir dir;
    int deletions = 0;
    TrackedConfig borrowed(deletions);
    {
        ConfigChain chain;
        chain.insertConfig(new ConfigFile(dir / "QX.Ini", true), true, ConfigChain::ROLE_USER);
        chain.insertConfig(new TrackedConfig(deletions), true, ConfigChain::ROLE_STATUS);
        chain.insertConfig(&borrowed, false, ConfigChain::ROLE_SYSTEM);
        chain.insert("Net", "Port", IVariant(9));
    }
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(testsupport::readFile(dir / "QX.Ini"), "[ Net ]\n\tPort\t= 9\n\n");
}

// The chain is read and written from several threads; its lock keeps the view and the members consistent.
TEST(ConfigChain, ConcurrentReadersAndWriters) {
    ConfigChain chain;
    auto* user = new MemoryConfig;
    chain.insertConfig(user, true, ConfigChain::ROLE_USER);
    chain.insertConfig(memory("Net", "Port", IVariant("system")), true, ConfigChain::ROLE_SYSTEM);
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const std::string key = "k" + std::to_string(t);
                chain.insert("Net", key, IVariant(i));
                if (chain.findValue("Net", key.c_str(), IVariant(), false).toInt() != i)
                    failed = true;
                if (i % 50 == 0)
                    chain.reread();
                if (port(chain) != "system")
                    failed = true;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(shape(*user), "[Net] k0=299 k1=299 k2=299 k3=299");
}

TEST(MergedConfigFile, MergesWholeSectionsOncePerFile) {
    testsupport::ScopedTempDir dir;
    testsupport::writeFile(dir / "main.ini", "[S]\na=1\nb=2\n[T]\nt=main\n");
    testsupport::writeFile(dir / "inc.ini", "[S]\na=inc\n[U]\nu=inc\n");
    MergedConfigFile merged(dir / "main.ini", false);
    EXPECT_FALSE(merged.mergeFile(dir / "main.ini")); // itself
    EXPECT_FALSE(merged.mergeFile(dir / "missing.ini"));
    EXPECT_FALSE(merged.isDirty());

    EXPECT_TRUE(merged.mergeFile(dir / "inc.ini"));
    EXPECT_EQ(shape(merged), "[S] a=inc [T] t=main [U] u=inc"); // S replaced whole: b is gone
    EXPECT_TRUE(merged.isDirty());

    // A relative path to a file merged before is the same file.
    {
        testsupport::ScopedCurrentDir inDir(dir.path());
        EXPECT_FALSE(merged.mergeFile("inc.ini"));
    }

    // One section again from a file merged before, read afresh.
    testsupport::writeFile(dir / "inc.ini", "[S]\na=changed\n[U]\nu=changed\n");
    EXPECT_TRUE(merged.mergeFileSection(dir / "inc.ini", "U"));
    EXPECT_FALSE(merged.mergeFileSection(dir / "inc.ini", "Absent"));
    EXPECT_EQ(shape(merged), "[S] a=inc [T] t=main [U] u=changed");

    // A file not merged before is merged whole.
    testsupport::writeFile(dir / "other.ini", "[T]\nt=other\n[V]\nv=1\n");
    EXPECT_TRUE(merged.mergeFileSection(dir / "other.ini", "V"));
    EXPECT_EQ(shape(merged), "[S] a=inc [T] t=other [U] u=changed [V] v=1");
    EXPECT_EQ(merged.mergedFiles().size(), 3u);
}

} // namespace configchaintest
