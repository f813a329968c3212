/*
 * Creates stores through AssetStoreMgr::findOrCreateStore, from settings sections or from the
 * default types in m_config, and checks which store results, what settings reached it and what was
 * logged. Cases write settings with set() first, ask for a store by name, and then look at the
 * live object or at madeKinds(), the record of the kinds made by the test support. Later cases
 * build search paths from store names and purge the stores on them when the name server changes. A
 * store leaves the registry with its last reference, so cases keep a CountedPointer for as long as
 * they look a store up by name.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Res/Container/ASContainer.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Files/ASPartitionStore.h"
#include "Res/Manager/ManagerTestSupport.h"
#include "Res/Packs/PackStore.h"
#include "Res/Stores/MemoryStore.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/System/OS.h"

namespace assetstorefactorytest {

using managertest::madeKinds;
using managertest::RecordingLocal;
using managertest::RecordingRemote;

// Adds nothing to the shared fixture except a suite name of its own; m_config, m_dir and set() are
// inherited.
class StoreFactory : public managertest::StoreManagerFixture {};

// Reads one setting a recorded store was made with, as text. The two marker strings keep "no such
// store was made" apart from "made, but without this key", so a table row can expect "<absent>"
// and still fail when the store is missing.
std::string setting(const char* store, const char* key) {
    auto found = madeKinds().find(store);
    if (found == madeKinds().end())
        return "<not made>";
    auto value = found->second.settings.find(key);
    // The text is copied into a std::string because toString() gives a temporary whose characters
    // end with this statement.
    return value == found->second.settings.end() ? "<absent>" : std::string(value->second.toString().c_str());
}

TEST_F(StoreFactory, KindsMadeElsewhereGetTheirKeysAndDefaults) {
    // These five types serve the names that get no "type" from a section below: localStore,
    // updatefs, netStore, updatenet and peerStore.
    m_config.localStoreType = "volume";
    m_config.updateFsStoreType = "volume";
    m_config.netStoreType = "net";
    m_config.updateNetStoreType = "http";
    m_config.peerStoreType = "peer";
    // Reaches localStore as a MaxSizeThreshold of 1000. The table expects 100 for updatefs, and 7
    // for vol, whose own section sets the key.
    m_config.defaultMaxSize = 1000;
    set("vol", "type", "volume");
    set("vol", "Path", "/custom/place");
    set("vol", "MaxSizeThreshold", 7);
    set("", "maxDataSize", 1234); // an inherited key, found in the empty-named section
    set("netStore", "serverName", "srv");
    set("peerStore", "groupKey", "default");
    set("tee1", "type", "tee");
    set("tee1", "primary", "memoryStore");
    set("rep", "type", "replica");
    set("rep", "replicaType", "SYMBOLIC");
    set("rep2", "type", "replica");
    set("rep2", "replicaType", "hard");
    set("db", "type", "sqlite");
    set("db", "journal_mode", "WAL");
    // The part before the first dot ends up as the last piece of the update address:
    // ns7.example.org gives "/ns7". It has to be set before updatenet is made, because the address
    // is among the settings handed over at creation.
    NetApp::sm_NShost = "ns7.example.org";
    // Also set before creation: netStore is expected to be made with 42, while updatenet, an http
    // store, is given no runtimeVersion.
    AssetStoreMgr::defaultRuntimeVersion(42);

    // Capturing starts before the loop because the message about the group name, counted further
    // down, is logged while the stores are being made.
    CapturedLog log;
    // Keeps a reference to each store for the rest of the case, as a released store would leave
    // the registry before the checks look it up.
    std::vector<CountedPointer<AssetStore>> made;
    for (const char* name : {"localStore", "updatefs", "vol", "netStore", "updatenet", "peerStore", "tee1",
                             "rep", "rep2", "db"}) {
        made.push_back(AssetStoreMgr::findOrCreateStore(name, m_config));
        EXPECT_TRUE(made.back()) << name;
    }

    // Default places are expected below the fixture's directory, whereas vol keeps the absolute
    // path from its section.
    const std::string root = m_dir.path();
    // One row for each key handed to a store. Keys set in a section must arrive unchanged; the
    // other rows pin the defaults filled in for keys the section leaves out.
    struct Row {
        const char* store;
        const char* key;
        std::string expected;
    } rows[] = {
        {"localStore", "Path", root + "/qxassets"},
        {"localStore", "VolumeSizeThreshold", "10"},
        {"localStore", "MaxSizeThreshold", "1000"},
        {"updatefs", "Path", root + "/sharedUpdate"},
        {"updatefs", "VolumeSizeThreshold", "5"},
        {"updatefs", "MaxSizeThreshold", "100"},
        {"vol", "Path", "/custom/place"},
        {"vol", "MaxSizeThreshold", "7"},
        {"netStore", "serviceName", "Download"},
        {"netStore", "localStore", "localStore"},
        {"netStore", "maxDataSize", "1234"},
        {"netStore", "enablePush", "false"},
        {"netStore", "pushTimeout", "15"},
        {"netStore", "serverName", "srv"},
        {"netStore", "runtimeVersion", "42"},
        {"netStore", "allowRuntimeVersionChange", "true"},
        {"updatenet", "localStore", "updatefs"},
        {"updatenet", "url", std::string(AssetStoreMgr::sm_DEFAULT_DOWNLOAD_URL) + "/ns7"},
        {"updatenet", "runtimeVersion", "<absent>"},
        {"peerStore", "groupKey", "default"},
        {"peerStore", "localStore", "packStore"},
        {"peerStore", "peerKey", "default"},
        {"peerStore", "maxDataSize", "1234"},
        {"peerStore", "waitOnPeer", "true"},
        {"peerStore", "assetSearchPath", "packStore"},
        {"rep", "fileStore", "fs"},
        {"rep", "replicaPath", "%b/%f;%v"},
        {"rep", "replicaBase", "rep"},
        {"rep", "symbolicLinks", "true"},
        {"rep2", "symbolicLinks", "false"},
        {"db", "name", "store"},
        {"db", "filename", root + "/localstore.db"},
        {"db", "journal_mode", "WAL"},
    };
    // EXPECT rather than ASSERT lets the loop go on, so one wrong default does not hide the rest;
    // the store and key in the message tell which row failed.
    for (const Row& row : rows)
        EXPECT_EQ(setting(row.store, row.key), row.expected) << row.store << " " << row.key;

    // For a tee the record's first and second are its primary and secondary. Only "primary" was
    // set for tee1, so second stays empty.
    EXPECT_TRUE(madeKinds()["tee1"].first) << "the primary is found or created and handed over";
    EXPECT_FALSE(madeKinds()["tee1"].second);
    EXPECT_EQ(log.linesWith("default is not a legal group name").size(), 1u);
    CountedPointer<RecordingRemote> net = store<RecordingRemote>("netStore");
    ASSERT_TRUE(net);
    EXPECT_EQ(net->runtimeVersion(), 42u);
    EXPECT_TRUE(net->allowRuntimeVersionChanges());
    // No path is registered by this case itself. The chain under "default" comes from making
    // peerStore, whose peerKey is "default" and whose assetSearchPath is packStore.
    AssetStoreChain peerPath;
    AssetStoreMgr::GetStoreChain("default", peerPath);
    EXPECT_TRUE(peerPath.m_packStore) << "the peer store registered its search path under its peer key";
}

// Stores made of others (tee, replica) whose configuration leads back to themselves: each is refused with a
// line in the log, instead of being created without end; a store beside the cycle is still made.
TEST_F(StoreFactory, AStoreMadeOfItselfIsRefused) {
    set("selfTee", "type", "tee");
    set("selfTee", "primary", "selfTee");
    set("teeA", "type", "tee");
    set("teeA", "primary", "memoryStore");
    set("teeA", "secondary", "teeB");
    set("teeB", "type", "tee");
    set("teeB", "primary", "teeA");
    set("loopRep", "type", "replica");
    set("loopRep", "fileStore", "loopRep");

    CapturedLog log;
    // Covers a store naming itself directly (selfTee, loopRep) and a longer cycle. Making teeA
    // first makes memoryStore, then teeB as the secondary; teeB asks for teeA again while it is
    // unfinished, and that inner request is refused and logged under teeA's name. The log is
    // checked rather than the returned pointer, because teeA still has a usable primary.
    for (const char* name : {"selfTee", "teeA", "loopRep"}) {
        const CountedPointer<AssetStore> made = AssetStoreMgr::findOrCreateStore(name, m_config);
        EXPECT_FALSE(log.linesWith(std::string("The store ") + name + " is made of itself").empty()) << name;
    }
    EXPECT_FALSE(madeKinds()["selfTee"].first) << "the tee's own name gives no store";
    EXPECT_TRUE(madeKinds()["teeA"].first);
    EXPECT_FALSE(madeKinds()["teeB"].first) << "teeA, under construction, is not handed back to it";
    EXPECT_TRUE(AssetStoreMgr::findOrCreateStore("memoryStore", m_config));
}

// Covers three sources of an http store's address: the delivery network domain, the built-in
// download address, and the section's own url. Each is settled at creation, so the NetApp fields
// are changed before the matching findOrCreateStore call.
TEST_F(StoreFactory, HttpAddressFollowsTheDeliveryNetwork) {
    set("h1", "type", "http");
    set("h2", "type", "http");
    set("h2", "url", "https://mirror.example/assets");
    NetApp::sm_useCDN = true;
    NetApp::sm_cdnDomain = "cdn.example.net";
    EXPECT_TRUE(AssetStoreMgr::findOrCreateStore("h1", m_config));
    EXPECT_EQ(setting("h1", "url"), "https://cdn.example.net");
    m_config.updateNetStoreType = "http";
    // The host is static and outlives this case, so it is put back as soon as updatenet exists.
    // The check that follows is unaffected, since it reads the settings recorded at creation.
    const QXString<char> nameServer = NetApp::sm_NShost;
    NetApp::sm_NShost = "nameserver";
    EXPECT_TRUE(AssetStoreMgr::findOrCreateStore("updatenet", m_config));
    NetApp::sm_NShost = nameServer;
    EXPECT_EQ(setting("updatenet", "url"), std::string(AssetStoreMgr::sm_DEFAULT_DOWNLOAD_URL))
        << "updates use the network only when told so; a name server without a dot adds nothing";
    // Switched off first, so h2's own url is checked without the delivery network in play.
    NetApp::sm_useCDN = false;
    EXPECT_TRUE(AssetStoreMgr::findOrCreateStore("h2", m_config));
    EXPECT_EQ(setting("h2", "url"), "https://mirror.example/assets");
}

// The kinds here are the real classes rather than recorded ones, so the checks use dynamic_cast
// and the stores' own accessors instead of madeKinds().
TEST_F(StoreFactory, BuiltInKindsAndRefusals) {
    set("cont", "type", "container");
    set("cont", "path", (m_dir / "cont").c_str());
    set("cont", "publishingIncrement", 9);
    set("files", "type", "fs");
    set("files", "path", (m_dir / "files").c_str());
    set("updatefs", "type", "fs");
    set("updatefs", "path", "update");
    set("arch", "type", "archive");
    set("arch", "localStore", "cont");
    set("arch", "source", "files");
    set("auto", "type", "autoArchive");
    set("auto", "path", (m_dir / "auto").c_str());

    CountedPointer<AssetStore> cont = AssetStoreMgr::findOrCreateStore("cont", m_config);
    ASSERT_TRUE(dynamic_cast<ASContainer*>(cont.get()));
    EXPECT_EQ(cont->name(), "cont");
    EXPECT_EQ(cont->publishingIncrement(), 9u);
    EXPECT_EQ(AssetStoreMgr::findOrCreateStore("cont", m_config), cont) << "created once";
    // The temporary CountedPointer keeps the store alive to the end of this statement only; the
    // raw pointer from get() is tested within it and not kept.
    EXPECT_TRUE(dynamic_cast<ASFileSystem*>(AssetStoreMgr::findOrCreateStore("files", m_config).get()));
    EXPECT_TRUE(AssetStoreMgr::findOrCreateStore("arch", m_config));
    EXPECT_TRUE(AssetStoreMgr::findOrCreateStore("auto", m_config));
    CountedPointer<AssetStore> memory = AssetStoreMgr::findOrCreateStore("memoryStore", m_config);
    EXPECT_TRUE(dynamic_cast<MemoryStore*>(memory.get()));

    // Started after the successful creations, so the counts of one below belong to the refused
    // stores alone.
    CapturedLog log;
    EXPECT_FALSE(AssetStoreMgr::findOrCreateStore("updatefs", m_config));
    EXPECT_EQ(log.linesWith("Cannot used reserved directory: \"update\"").size(), 1u);
    // This name has neither a section nor a default type in m_config, so there is nothing to
    // decide its kind; the result is an empty pointer and one log line, not an exception.
    EXPECT_FALSE(AssetStoreMgr::findOrCreateStore("nameless", m_config));
    EXPECT_EQ(log.linesWith("Could not create asset store! CANNOT find or create containerType for store "
                            "name:nameless")
                  .size(),
              1u);
    set("Typo", "type", "Container");
    EXPECT_FALSE(AssetStoreMgr::findOrCreateStore("Typo", m_config)) << "type words are compared exactly";
    EXPECT_FALSE(AssetStoreMgr::fetchExistingStore("nameless"));

    ASContainer* raw = static_cast<ASContainer*>(cont.get());
    // Drops the last reference. The archive store made above names cont as its local store, but it
    // was released at the end of its own statement and so no longer holds it.
    cont = nullptr;
    EXPECT_FALSE(AssetStoreMgr::fetchExistingStore("cont")) << "a released store leaves the registry";
    (void)raw;
}

// Three containers open the same directory one after the other: one fills it and leaves gaps, one
// opens it with the default threshold, and one opens it with a threshold low enough to prune.
TEST_F(StoreFactory, ContainerPrunedAtCreationPastItsThreshold) {
    const std::string path = m_dir / "pruned";
    {
        // The block ends this container's life before the next one opens the same path.
        CountedPointer<ASContainer> c(new ASContainer(path));
        // Ten files of 1000 bytes, each filled with its own letter: f0 with 'a', up to f9 with
        // 'j'.
        for (int i = 0; i < 10; ++i) {
            const std::string bytes(1000, char('a' + i));
            CountedPointer<AssetFileHandle> h = c->create(FileVer("f" + std::to_string(i), 1, 1000));
            ASSERT_TRUE(h);
            h->FileSeekWrite(reinterpret_cast<const unsigned char*>(bytes.data()), 1000, 0);
        }
        // Removing f0 to f4 frees 5 x 1000 of the 10 x 1000 bytes written. That half lies above
        // the threshold of 40 used below and under the default of 101.
        for (int i = 0; i < 5; ++i)
            c->remove(FileVer("f" + std::to_string(i), 1, 1000));
        c->flushCache(0);
        // Without a gap to start from, the later check for zero unused bytes would hold even if
        // nothing had been pruned.
        ASSERT_GT(c->unusedBytes(), 0u);
    }
    set("keep", "type", "container");
    set("keep", "path", path.c_str());
    {
        // Held in a block of its own so that "keep" is released before "prune" opens the same
        // directory.
        CountedPointer<AssetStore> kept = AssetStoreMgr::findOrCreateStore("keep", m_config);
        EXPECT_GT(static_cast<ASContainer*>(kept.get())->unusedBytes(), 0u) << "the default 101 never prunes";
    }
    set("prune", "type", "container");
    set("prune", "path", path.c_str());
    set("prune", "pruneThreshold", 40);
    CountedPointer<AssetStore> pruned = AssetStoreMgr::findOrCreateStore("prune", m_config);
    auto* container = static_cast<ASContainer*>(pruned.get());
    // Nothing but creation has run on this container, so the gaps must have been closed there.
    EXPECT_EQ(container->unusedBytes(), 0u);
    // Pruning must not cost live files: f5 to f9 still open by name and revision, with a size of 0
    // passed in place of the real 1000.
    for (int i = 5; i < 10; ++i)
        EXPECT_TRUE(container->open(FileVer("f" + std::to_string(i), 1, 0), false));
}

TEST_F(StoreFactory, PartitionStoreMakesOneLocalStorePerId) {
    set("part", "type", "partition");
    set("part", "localStoreType", "fs");
    set("part", "localStorePath", (m_dir / "ls").c_str());
    // This single request also registers the inner stores part#0 to part#3. They are looked up
    // below with fetchExistingStore, which must find them without the case having asked for them
    // by name.
    CountedPointer<AssetStore> part = AssetStoreMgr::findOrCreateStore("part", m_config);
    ASSERT_TRUE(dynamic_cast<ASPartitionStore*>(part.get()));
    for (int id = 0; id < 4; ++id) {
        const std::string name = "part#" + std::to_string(id);
        EXPECT_TRUE(dynamic_cast<ASFileSystem*>(AssetStoreMgr::fetchExistingStore(name.c_str()).get()))
            << name;
        // The folder is the configured path plus "_P#" and the id, so id 2 gives ls_P#2. It must
        // exist on disk as soon as the store is made.
        struct stat info {};
        EXPECT_EQ(stat((m_dir / ("ls_P#" + std::to_string(id))).c_str(), &info), 0) << "folder of " << name;
    }
    // Ids run from 0 to 3, so the first name past the end must be unknown.
    EXPECT_FALSE(AssetStoreMgr::fetchExistingStore("part#4"));
}

TEST_F(StoreFactory, RegisterPathPlacesStoresByClass) {
    // Gives localStore a type, as it has no section here; remote and extra get theirs from their
    // sections.
    m_config.localStoreType = "recordLocal";
    set("remote", "type", "recordRemote");
    set("extra", "type", "recordLocal");
    CapturedLog log;
    // Space, comma, tab, semicolon and colon all separate names. packStore appears twice but fills
    // one slot, and nameless is skipped without stopping the names after it.
    AssetStoreMgr::registerPath("one", "nameless packStore,\tmemoryStore;packStore  localStore:remote extra",
                                m_config);
    AssetStoreChain chain;
    ASSERT_TRUE(AssetStoreMgr::GetStoreChain("one", chain));
    EXPECT_TRUE(chain.m_memoryStore);
    EXPECT_TRUE(chain.m_packStore);
    // Local stores keep the order of the list, localStore before extra, even though a remote store
    // is named between them.
    ASSERT_EQ(chain.m_localStores.size(), 2u);
    EXPECT_EQ(chain.m_localStores[0]->name(), "localStore");
    EXPECT_EQ(chain.m_localStores[1]->name(), "extra");
    ASSERT_EQ(chain.m_remoteStores.size(), 1u);
    EXPECT_EQ(log.linesWith("Unable to findOrCreateStore 'nameless' in path 'one'.").size(), 1u);
    // A name that makes no store is left out, and start-up is told, so that a box that stops it can say so.
    EXPECT_NE(
        std::string(OS_StartupProblemLines())
            .find("The search path one names the store \"nameless\", which no section [nameless] of the "
                  "settings describes"),
        std::string::npos)
        << OS_StartupProblemLines();
    EXPECT_EQ(AssetStoreMgr::packStore(), CountedPointer<AssetStore>(chain.m_packStore));

    // Re-registering replaces every field; kinds the new list does not name become empty.
    AssetStoreMgr::registerPath("one", "extra", m_config);
    AssetStoreChain again;
    AssetStoreMgr::GetStoreChain("one", again);
    EXPECT_FALSE(again.m_memoryStore);
    EXPECT_FALSE(again.m_packStore);
    EXPECT_EQ(again.m_localStores.size(), 1u);
    EXPECT_TRUE(again.m_remoteStores.empty());

    AssetStoreMgr::unregisterPath("one");
    AssetStoreChain gone;
    EXPECT_TRUE(AssetStoreMgr::GetStoreChain("one", gone)) << "an unregistered name gives an empty chain";
    EXPECT_TRUE(gone.m_localStores.empty());
    // False is kept for a list that holds no name at all; a name nobody registered still counts as
    // one.
    EXPECT_FALSE(AssetStoreMgr::GetStoreChain(" ,;", gone)) << "a name list without names";
}

TEST_F(StoreFactory, TestAndPurgeLocalStores) {
    m_config.localStoreType = "recordLocal";
    AssetStoreMgr::registerPath("default", "localStore packStore", m_config);
    NetApp::sm_NShost = "ns.example.org";
    // What the settings file remembers from the last run, against the present host ns.example.org.
    // A null leaves the key out of the file, which is not the same as an empty value.
    struct Case {
        const char* lastHost;
        const char* lastSource;
        bool purged;
    } cases[] = {
        {nullptr, "other", false},          // nothing recorded yet: never purged
        {"ns.example.org", nullptr, false}, // same host, no source
        {"ns.example.org", "other", true},  // same host, another source
        {"old.example.org", nullptr, true}, // another host
    };
    for (const Case& c : cases) {
        ConfigFile file(true);
        if (c.lastHost)
            file.insert("AppConfig", "LastNSHost", IVariant(c.lastHost));
        if (c.lastSource)
            file.insert("localStore", "LastSource", IVariant(c.lastSource));
        // Cleared for each row, or a purge from an earlier row would be counted again.
        managertest::journal().clear();
        EXPECT_EQ(AssetStoreMgr::TestAndPurgeLocalStores(file), c.purged) << (c.lastHost ? c.lastHost : "-");
        // The present host is written as the source in each row, purged or not, so the next run
        // compares against it.
        EXPECT_EQ(file.findValue("localStore", "LastSource", IVariant(), false).toString(), "ns.example.org");
        const bool localPurged =
            std::count(managertest::journal().begin(), managertest::journal().end(), "purge localStore") == 1;
        EXPECT_EQ(localPurged, c.purged);
    }
}

// Switching name servers purges the caches, never the files of a file-system store (a folder the installation
// keeps, such as the program's samples).
TEST_F(StoreFactory, PurgeKeepsTheFilesOfAFileSystemStore) {
    std::filesystem::create_directories(m_dir / "files/QX");
    std::ofstream(m_dir / "files/QX/kept.txt") << "kept";
    set("files", "type", "fs");
    set("files", "path", (m_dir / "files").c_str());
    m_config.localStoreType = "recordLocal";
    // Both stores sit on one path, so the same purge must reach localStore and pass over files.
    AssetStoreMgr::registerPath("default", "files localStore", m_config);
    NetApp::sm_NShost = "ns.example.org";
    ConfigFile file(true);
    file.insert("AppConfig", "LastNSHost", IVariant("old.example.org"));
    managertest::journal().clear();
    EXPECT_TRUE(AssetStoreMgr::TestAndPurgeLocalStores(file));
    // Shows that the purge really ran; otherwise the file below could have survived merely because
    // nothing was purged.
    EXPECT_EQ(std::count(managertest::journal().begin(), managertest::journal().end(), "purge localStore"),
              1);
    EXPECT_TRUE(std::filesystem::exists(m_dir / "files/QX/kept.txt"));
}

} // namespace assetstorefactorytest
