/*
 * Checks how AssetStoreMgr walks the stores of a registered search path when it opens, looks up,
 * preloads, writes and flushes. Recording stores add a line to a shared journal for each call, so
 * cases compare both the result and the order in which stores were asked. The usual course is to
 * register a path, give the stores files or answers, call the manager and read the journal through
 * calls(). The journal keeps growing within a case, so it is cleared between steps that are
 * compared separately.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Res/Integrity/ContentDigests.h"
#include "Res/Manager/ManagerTestSupport.h"
#include "Res/Packs/PackStore.h"
#include "Res/Stores/MemoryStore.h"
#include "TestSupport/CapturingLogger.h"

namespace assetstoresearchtest {

using managertest::journal;
using managertest::packs;
using managertest::RecordingLocal;
using managertest::RecordingRemote;

// Provides two local and two remote recording stores, which come into being only when a case
// registers a path naming them.
class StoreSearch : public managertest::StoreManagerFixture {
protected:
    // The base set-up runs first, because the settings and m_dir used here belong to it.
    void SetUp() override {
        StoreManagerFixture::SetUp();
        for (const char* name : {"local1", "local2"})
            set(name, "type", "recordLocal");
        for (const char* name : {"remote1", "remote2"})
            set(name, "type", "recordRemote");
        set("packStore", "path", (m_dir / "packs").c_str());
        // The run's first search also looks for the cached content digest table: done here, before any path
        // is registered, so that the cases count only their own searches.
        ContentDigests::reset();
        ContentDigests::loadCached("");
    }
    // Returns the journal lines that begin with the prefix, in call order. rfind with position 0
    // can match only at the start, so the word inside a line does not count.
    std::vector<std::string> calls(const char* prefix) const {
        std::vector<std::string> out;
        for (const std::string& call : journal())
            if (call.rfind(prefix, 0) == 0)
                out.push_back(call);
        return out;
    }
};

TEST_F(StoreSearch, OpenAsksMemoryPackThenLocalStores) {
    // remote1 is listed before local2 on purpose: stores are asked by class, and the list order
    // counts only within a class.
    AssetStoreMgr::registerPath("default", "memoryStore packStore local1 remote1 local2", m_config);
    CountedPointer<RecordingLocal> local1 = store<RecordingLocal>("local1");
    CountedPointer<RecordingLocal> local2 = store<RecordingLocal>("local2");
    local1->add("a", 0xFFFFFFFF, 3, "bad"); // the invalid revision does not stop the search
    local2->add("a", 4, 5, "hello");
    // Revision and size go in as 0 and are overwritten with those of the file found, here 4 and 5
    // from local2.
    FileVer ver("a", 0, 0);
    CountedPointer<AssetFileHandle> h = AssetStoreMgr::SearchAndOpen(ver, "default", true);
    ASSERT_TRUE(h);
    EXPECT_EQ(ver.revision, 4u);
    EXPECT_EQ(ver.size, 5u);
    EXPECT_EQ(calls("open"), (std::vector<std::string>{"open packStore", "open local1", "open local2"}))
        << "never the net store";

    journal().clear();
    // Now the pack store holds the file too. It comes before the local stores, so neither of them
    // is asked, and the size becomes 6, the length of "packed".
    packs().assets["a"] = "packed";
    FileVer fromPack("a", 2, 0);
    h = AssetStoreMgr::SearchAndOpen(fromPack, "default", true);
    ASSERT_TRUE(h);
    EXPECT_EQ(fromPack.size, 6u);
    EXPECT_EQ(calls("open"), (std::vector<std::string>{"open packStore"})) << "the first usable handle wins";

    journal().clear();
    FileVer noPacks("missing", 0, 0);
    // With false as the last argument the pack store is left out, and remote1 is asked after both
    // local stores come up empty.
    EXPECT_FALSE(AssetStoreMgr::SearchAndOpen(noPacks, "default", false));
    EXPECT_EQ(calls("open"), (std::vector<std::string>{"open local1", "open local2", "open remote1"}));
    EXPECT_EQ(noPacks.revision, 0u) << "untouched when nothing holds the file";
    // The file exists in both the pack and the local stores, but a path that was not registered
    // has no stores to ask.
    FileVer elsewhere("a", 0, 0);
    EXPECT_FALSE(AssetStoreMgr::SearchAndOpen(elsewhere, "unregistered", true));
}

TEST_F(StoreSearch, DirFindsTheNewestRevision) {
    AssetStoreMgr::registerPath("default", "local1 remote1 remote2", m_config);
    store<RecordingLocal>("local1")->add("f", 3, 7, "1234567");
    CountedPointer<RecordingRemote> remote1 = store<RecordingRemote>("remote1");
    CountedPointer<RecordingRemote> remote2 = store<RecordingRemote>("remote2");
    remote1->m_answers = true;
    remote1->m_revision = 5;
    remote1->m_size = 8;
    // The 99 passed in is no lower limit: the result is 5, the higher of local1's 3 and remote1's
    // 5.
    FileVer ver("f", 99, 99);
    EXPECT_TRUE(AssetStoreMgr::SearchAndDir(ver, "default"));
    EXPECT_EQ(ver.revision, 5u);
    EXPECT_EQ(ver.size, 8u);

    // A store that holds the file without a revision, asked last, counts it as revision 1 and sets the
    // result.
    remote2->m_answers = true;
    remote2->m_revision = 0;
    remote2->m_size = 10;
    EXPECT_TRUE(AssetStoreMgr::SearchAndDir(ver, "default"));
    EXPECT_EQ(ver.revision, 1u);
    EXPECT_EQ(ver.size, 10u);

    // The invalid revision from a store does not become the result.
    remote2->m_answers = false;
    remote1->m_revision = 0xFFFFFFFF;
    // remote2 no longer answers and remote1's revision is invalid, which leaves local1's revision
    // 3.
    EXPECT_TRUE(AssetStoreMgr::SearchAndDir(ver, "default"));
    EXPECT_EQ(ver.revision, 3u);
    FileVer none("nothing", 1, 1);
    remote1->m_answers = false;
    EXPECT_FALSE(AssetStoreMgr::SearchAndDir(none, "default"));
    // A failed lookup resets the revision, so the 1 passed in is lost; a caller that needs it must
    // keep a copy.
    EXPECT_EQ(none.revision, 0u);
}

TEST_F(StoreSearch, CheckLocalAndBringLocalOrder) {
    AssetStoreMgr::registerPath("default", "local1", m_config);
    AssetStoreMgr::registerPath("update", "memoryStore remote1 local2 packStore remote2", m_config);
    CountedPointer<AssetGroup> group(new AssetGroup("g"));
    AssetStoreMgr::BringLocal(*group, "default update");
    EXPECT_TRUE(calls("preLoad").empty()) << "nothing to do for an empty group";

    FileVerRegistry wanted;
    wanted.addOrUpdateEntry(FileVer("x", 1, 1));
    ASSERT_TRUE(group->Add(wanted));
    // Only "update" is used, so local1, which is on "default", is not asked. Within it local2
    // comes before remote1 although it is listed later.
    AssetStoreMgr::BringLocal(*group, "default update");
    EXPECT_EQ(calls("preLoad"),
              (std::vector<std::string>{"preLoad local2", "preLoad remote1", "preLoad remote2"}))
        << "the last path named is used; memory and pack stores preload silently";
    journal().clear();
    // Asks the local stores only; remote1 and remote2 are on the same path but are passed over.
    AssetStoreMgr::CheckLocal(*group, "update");
    EXPECT_EQ(calls("preLoad"), (std::vector<std::string>{"preLoad local2"}));
    journal().clear();
    AssetStoreMgr::CheckLocal(*group, "");
    EXPECT_EQ(calls("preLoad"), (std::vector<std::string>{"preLoad local1"}))
        << "an empty list means default";
}

// Once a store has brought every wanted file, the stores after it are not asked: a remote store asked for
// nothing would still reach for its server, and an unreachable one would fail a group that is complete.
TEST_F(StoreSearch, BringLocalStopsOnceNothingIsWanted) {
    AssetStoreMgr::registerPath("default", "local1 remote1 remote2", m_config);
    // remote1 delivers whatever is wanted, so remote2 must be missing from the journal. local1 is
    // asked first and brings nothing.
    store<RecordingRemote>("remote1")->m_bringsAll = true;
    CountedPointer<AssetGroup> group(new AssetGroup("g"));
    FileVerRegistry wanted;
    wanted.addOrUpdateEntry(FileVer("x", 1, 1));
    ASSERT_TRUE(group->Add(wanted));
    AssetStoreMgr::BringLocal(*group, "default");
    EXPECT_EQ(calls("preLoad"), (std::vector<std::string>{"preLoad local1", "preLoad remote1"}));
    EXPECT_TRUE(group->wanted().empty());
}

TEST_F(StoreSearch, StoreDataInLocalStoreWritesWholeFilesOnly) {
    // Builds one piece of a file at revision 2: size is that of the whole file, offset is where
    // this piece belongs in it.
    auto piece = [](const char* name, uint32_t size, uint32_t offset, const std::string& data) {
        return QX::FileInfo(FileVer(name, 2, size), offset,
                            ByteString(reinterpret_cast<const unsigned char*>(data.data()), data.size()));
    };
    // One inner list for each file. The pieces of good arrive in reverse and must still give
    // "abcdef". pastEnd would reach 2 + 3 = 5 in a file of 4 bytes, and offsetOutside starts at 9
    // in a file of 4.
    std::list<std::vector<QX::FileInfo>> files = {
        {piece("good", 6, 3, "def"), piece("good", 6, 0, "abc")},
        {piece("pastEnd", 4, 2, "xyz")},
        {piece("offsetOutside", 4, 9, "")},
        {piece("refused", 2, 0, "no")},
    };
    std::set<QXString<char>> stored;
    CapturedLog log;
    // The store cannot create "refused".
    struct RefusingLocal : RecordingLocal {
        CountedPointer<AssetFileHandle> create(const FileVer& ver) override {
            if (ver.name == "refused")
                return nullptr;
            return RecordingLocal::create(ver);
        }
    };
    CountedPointer<RefusingLocal> refusing(new RefusingLocal);
    // One bad file does not end the batch: good is stored and the other three are logged, each
    // under its own name and revision. The store is passed as a raw pointer, so refusing has to
    // hold it throughout.
    AssetStoreMgr::StoreDataInLocalStore(files, refusing.get(), stored);
    EXPECT_EQ(stored, (std::set<QXString<char>>{"good"}));
    EXPECT_EQ(refusing->m_files["good"]->m_bytes, "abcdef");
    EXPECT_EQ(log.linesWith("Failed writing all bytes to local cache for: pastEnd v2").size(), 1u);
    EXPECT_EQ(log.linesWith("Failed writing all bytes to local cache for: offsetOutside v2").size(), 1u);
    EXPECT_EQ(log.linesWith("Unable to create handle in local store for: refused v2").size(), 1u);
    // The store is told once for the whole batch, not once for each of the four files.
    EXPECT_EQ(calls("done"), (std::vector<std::string>{"done 1"}));
}

TEST_F(StoreSearch, FlushAllCacheAndRuntimeVersion) {
    AssetStoreMgr::registerPath("default", "local1 remote1 remote2", m_config);
    CountedPointer<RecordingRemote> remote1 = store<RecordingRemote>("remote1");
    CountedPointer<RecordingRemote> remote2 = store<RecordingRemote>("remote2");
    remote1->allowRuntimeVersionChanges(true);
    remote2->allowRuntimeVersionChanges(false);
    remote2->runtimeVersion(77);
    // Level 1 flushes the local store and leaves both remote stores alone.
    AssetStoreMgr::flushAllCache(1);
    EXPECT_EQ(calls("flush"), (std::vector<std::string>{"flush local1 1"}));
    // Setting the default also reaches remote stores that already exist, provided they allow
    // changes.
    AssetStoreMgr::defaultRuntimeVersion(9);
    EXPECT_EQ(remote1->runtimeVersion(), 9u);
    EXPECT_EQ(remote2->runtimeVersion(), 77u) << "a store that allows no changes keeps its version";

    CapturedLog log;
    AssetStoreMgr::flushAllCache(2); // no manifest anywhere
    EXPECT_EQ(AssetStoreMgr::defaultRuntimeVersion(), 0u);
    EXPECT_EQ(remote1->runtimeVersion(), 0u);
    EXPECT_EQ(log.linesWith("Setting Runtime Version to 0 for asset store remote1").size(), 1u);
    // With a manifest in a local store, its revision, 12, becomes the default runtime version at
    // the next level 2 flush.
    store<RecordingLocal>("local1")->add("orrindal.man", 12, 3, "man");
    AssetStoreMgr::flushAllCache(2);
    EXPECT_EQ(AssetStoreMgr::defaultRuntimeVersion(), 12u);
}

TEST_F(StoreSearch, InitSearchPathsFromASection) {
    set("Download", "searchPaths", "extra, empty");
    set("Download", "extra", "local2 remote2");
    set("Download", "publishingStore", "local1");
    set("Download", "sandbox", "remote1"); // not a local store: no sandbox
    // The last argument is the list for "default"; searchPaths names further paths, and each finds
    // its stores under a key of the same section.
    AssetStoreMgr::initSearchPaths(m_config, "Download", "local1 remote1");
    AssetStoreChain chain;
    AssetStoreMgr::GetStoreChain("default", chain);
    EXPECT_EQ(chain.m_localStores.size(), 1u);
    EXPECT_EQ(chain.m_remoteStores.size(), 1u);
    // Fills the same chain again. The old contents are replaced, not added to, which also drops
    // this case's reference to local1; the last check depends on that.
    AssetStoreMgr::GetStoreChain("extra", chain);
    ASSERT_EQ(chain.m_localStores.size(), 1u);
    EXPECT_EQ(chain.m_localStores[0]->name(), "local2");
    EXPECT_EQ(AssetStoreMgr::publishingStore()->name(), "local1");
    EXPECT_FALSE(AssetStoreMgr::sandbox());
    // Gives up the publishing store along with the paths, so nothing holds local1 any longer and
    // it leaves the registry.
    AssetStoreMgr::clearSearchPaths();
    EXPECT_FALSE(AssetStoreMgr::publishingStore());
    EXPECT_FALSE(AssetStoreMgr::fetchExistingStore("local1")) << "stores go with their last reference";
}

} // namespace assetstoresearchtest
