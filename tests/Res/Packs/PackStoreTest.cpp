/*
 * Checks how the pack store turns requests for assets into calls on its pack manager. A factory
 * installed for a test's lifetime makes the store build a fake manager, which answers from plain
 * maps and notes what it was asked. The test fills those maps, calls the store and then looks at
 * both the result and the notes. The factory must be in place before a store is constructed and is
 * removed afterwards. The last test installs none and so exercises the default manager over an
 * empty cache.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Res/Packs/ASPackWriter.h"
#include "Res/Packs/PackCacheManager.h"
#include "Res/Packs/PackStore.h"
#include "Res/Stores/AssetGroup.h"
#include "Res/Stores/AssetStoreChain.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/ScopedTempDir.h"

namespace packstoretest {

// State shared by a test and the fake manager. It lives outside the manager, which is handed over
// to the store, so the test can change answers and read notes while the store is in use.
struct FakePacks {
    std::map<std::string, std::string> assets;
    std::vector<std::string> reads;
    std::string context;
    LocalStore* writer = nullptr;
    bool offline = false;
    std::set<std::string> loadedPackages;
};

class FakePackManager : public PackManager {
public:
    explicit FakePackManager(FakePacks& packs) : m_packs(packs) {}
    void ResetContext(const QXString<char>& name, const std::vector<CountedPointer<AssetStoreProxy>>&,
                      LocalStore* writer) override {
        m_packs.context = name;
        m_packs.writer = writer;
        // A new context starts online, so a test that wants the offline state has to set it after
        // SetLoadContext.
        m_packs.offline = false;
    }
    bool LoadGlobalManifest() override { return !m_packs.offline; }
    bool AssetExists(const QXString<char>& name) override { return m_packs.assets.count(name) != 0; }
    bool ReadAssetBytes(const QXString<char>& name, std::vector<unsigned char>& bytes) override {
        // Noted before the lookup, so a read of an absent asset counts as well. The class-pack
        // check below depends on that.
        m_packs.reads.push_back(name);
        auto found = m_packs.assets.find(name);
        if (found == m_packs.assets.end())
            return false;
        bytes.assign(found->second.begin(), found->second.end());
        return true;
    }
    bool isOffline() const override { return m_packs.offline; }
    bool FindClassPackReference(const QXString<char>& package, PackReference& out, bool& loaded) override {
        // The name is filled in even when the package is not loaded, so callers have to go by the
        // result and `loaded`.
        out.name = package;
        loaded = m_packs.loadedPackages.count(package) != 0;
        return loaded;
    }

private:
    // A reference, so the state must outlive the manager. The tests declare InstalledPacks before
    // the store, which is therefore destroyed first.
    FakePacks& m_packs;
};

struct InstalledPacks {
    InstalledPacks() {
        // The factory captures `this`, so it must not remain installed once this object is gone.
        // The destructor clears it.
        PackManager::installFactory([this](const QXString<char>& path, unsigned long, unsigned long) {
            // The parameter hides the member of the same name, hence the explicit `this`.
            this->path = path;
            return std::unique_ptr<PackManager>(new FakePackManager(packs));
        });
    }
    ~InstalledPacks() { PackManager::installFactory(nullptr); }
    FakePacks packs;
    std::string path;
};

TEST(PackStore, ServesAssetsOutOfThePacks) {
    testsupport::ScopedTempDir dir;
    InstalledPacks installed;
    installed.packs.assets = {{"scenes\\main", "0123456789"}, {"classes\\com.example.Game.QXCLS", "class"}};
    installed.packs.loadedPackages = {"com.example"};
    CountedPointer<PackStore> store(
        new PackStore(dir / "packCache", 4, 4, new ASPackWriter(dir / "packCache")));
    EXPECT_EQ(installed.path, dir / "packCache");
    EXPECT_FALSE(store->isLocalStore());
    AssetStoreChain chain;
    EXPECT_FALSE(store->publishFile(chain, QX::FileInfo()));

    CountedPointer<AssetFileHandle> h = store->open(FileVer("scenes\\main", 12, 99), false);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->revision(), 12u) << "the handle carries the requested revision";
    EXPECT_EQ(h->size(), 10u);
    EXPECT_EQ(h->bytesWritten(), 10u);
    unsigned char buffer[4] = {0, 0, 0, 0};
    unsigned char* p = buffer;
    // The asset has 10 bytes, so only 2 remain from offset 8. This read gives all or nothing: it
    // returns 0 and leaves the buffer untouched.
    EXPECT_EQ(h->read(p, 4, 8), 0) << "not all four bytes are there";
    EXPECT_EQ(buffer[0], 0);
    // The same range through the other call is cut to 10 - 8 = 2 bytes, the characters "89".
    EXPECT_EQ(h->FileSeekRead(buffer, 4, 8), 2) << "the bounded read asks for the two that remain";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "89");
    // Assets from packs are read-only, so the write reports 0 bytes.
    EXPECT_EQ(h->FileSeekWrite(buffer, 1, 0), 0);
    EXPECT_FALSE(store->open(FileVer("missing", 1, 1), false));

    // A compiled class (any letter case of the extension) needs its class pack: here the packs hold it.
    EXPECT_TRUE(store->open(FileVer("classes\\com.example.Game.QXCLS", 1, 0), false));
    CapturedLog log;
    // The package is the part of the name before the class, as "com.example" is in
    // "com.example.Game". "Loose" has no dot before its extension, so no package can be found.
    EXPECT_FALSE(store->open(FileVer("classes\\Loose.qxcls", 1, 0), false));
    EXPECT_EQ(
        log.linesWith("Failed loading class, could not determine package name for: classes\\Loose.qxcls")
            .size(),
        1u);
    // Taken just before the call, so that any read of the class bytes would show as a difference.
    const size_t reads = installed.packs.reads.size();
    EXPECT_FALSE(store->open(FileVer("classes\\org.other.Other.qxCls", 1, 0), false));
    EXPECT_EQ(installed.packs.reads.size(), reads) << "no class pack: the bytes are not read";
}

TEST(PackStore, PreLoadContextAndOnlineState) {
    testsupport::ScopedTempDir dir;
    InstalledPacks installed;
    installed.packs.assets = {{"a", "x"}, {"c", "y"}};
    CountedPointer<PackStore> store(new PackStore(dir / "p", 2, 2, new ASPackWriter(dir / "p")));
    FileVerRegistry wanted;
    for (const char* name : {"a", "b", "c"})
        wanted.addOrUpdateEntry(FileVer(name, 1, 1));
    CountedPointer<AssetGroup> group(new AssetGroup("g"));
    group->Add(wanted);
    AssetStoreChain chain;
    // Removes from the group what the packs hold. "a" and "c" are there, so only "b" remains for
    // other stores.
    store->preLoad(chain, *group);
    ASSERT_EQ(group->wanted().size(), 1u);
    EXPECT_EQ(group->wanted().front().name, "b");

    EXPECT_TRUE(store->SetLoadContext("1.2", {}));
    EXPECT_EQ(installed.packs.context, "1.2");
    // The manager gets the store's own pack writer, not a copy.
    EXPECT_EQ(installed.packs.writer, store->packWriter());
    EXPECT_TRUE(store->IsOnline());
    installed.packs.offline = true;
    EXPECT_FALSE(store->IsOnline());
}

TEST(PackStore, TheDefaultManagerOverAnEmptyCacheServesNothing) {
    testsupport::ScopedTempDir dir;
    // The query is static and would outlast the test, so the end of the test clears it.
    PackCacheManager::setChecksumQuery([](const QXString<char>&, QXString<char>&) { return false; });
    CountedPointer<PackStore> store(new PackStore(dir / "p", 1, 1, new ASPackWriter(dir / "p")));
    // With no factory installed the store makes its own manager. This holds only because
    // InstalledPacks removes its factory on destruction.
    EXPECT_NE(dynamic_cast<PackCacheManager*>(&store->packManager()), nullptr);
    EXPECT_FALSE(store->open(FileVer("a", 1, 1), false));
    // No checksum from the server and none cached: no manifest, and the offline state is left as it was.
    EXPECT_FALSE(store->SetLoadContext("x", {}));
    EXPECT_TRUE(store->IsOnline());
    PackCacheManager::setChecksumQuery(nullptr);
}

} // namespace packstoretest
