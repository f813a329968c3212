// Store kinds for the store manager's tests: a local store and a remote store that record every call in one
// shared journal, registered with the factory under the type words "recordLocal" and "recordRemote", and a
// fixture that gives each test a cache root of its own and leaves the manager empty afterwards.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Net/Transport/NetApp.h"
#include "NetClient/IAdmin.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Packs/PackManager.h"
#include "Res/ResTestSupport.h"
#include "Res/Stores/AssetGroup.h"
#include "Res/Stores/AssetStoreChain.h"
#include "Res/Stores/AssetStoreProxy.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/ConfigFile.h"

namespace managertest {

// The vector lives inside an inline function, so all files that include this header share one
// journal. Entries stand in call order across stores and the pack manager, which lets a test
// compare the sequence as a whole. It outlives each test, so SetUp has to clear it.
inline std::vector<std::string>& journal() {
    static std::vector<std::string> calls;
    return calls;
}

// A local store whose answers are set by the test; every open, dir, preLoad, flush and purge is journalled.
class RecordingLocal : public restest::MemLocalStore {
public:
    // The entry is written before the base class looks for the file, so a failed open is
    // journalled as well.
    CountedPointer<AssetFileHandle> open(const FileVer& ver, bool partial) override {
        journal().push_back("open " + std::string(name().c_str()));
        return MemLocalStore::open(ver, partial);
    }
    void preLoad(AssetStoreChain& chain, AssetGroup& group) override {
        journal().push_back("preLoad " + std::string(name().c_str()));
        MemLocalStore::preLoad(chain, group);
    }
    // Only notes the call and does not pass it to the base class; the flags appear as a decimal
    // number, so flags of 3 on a store named "a" give "flush a 3".
    void flushCache(unsigned flags) override {
        journal().push_back("flush " + std::string(name().c_str()) + " " + std::to_string(flags));
    }
    void Purge() override { journal().push_back("purge " + std::string(name().c_str())); }
    // Notes how many handles were given, without the store's name, and reports success whatever
    // they are.
    bool done(const std::vector<CountedPointer<AssetFileHandle>>& handles) override {
        journal().push_back("done " + std::to_string(handles.size()));
        return true;
    }
};

// A remote store: opens nothing; `dir` answers the revision and size the test sets.
class RecordingRemote : public AssetStoreProxy {
public:
    // With m_bringsAll set, emptying the group's wanted list stands for having fetched everything.
    // Otherwise the group is left exactly as it came.
    void preLoad(AssetStoreChain&, AssetGroup& group) override {
        journal().push_back("preLoad " + std::string(name().c_str()));
        if (m_bringsAll)
            group.wanted().clear();
    }
    bool publishFile(AssetStoreChain&, const QX::FileInfo&) override { return false; }
    // The question is journalled even when the answer is no. In that case ver keeps the revision
    // and size the caller put there.
    bool dir(FileVer& ver) override {
        journal().push_back("dir " + std::string(name().c_str()));
        if (!m_answers)
            return false;
        ver.revision = m_revision;
        ver.size = m_size;
        return true;
    }
    CountedPointer<AssetFileHandle> open(const FileVer& ver, bool partial) override {
        journal().push_back("open " + std::string(name().c_str()));
        return AssetStoreProxy::open(ver, partial);
    }
    // While this is false, dir refuses and the revision and size below have no effect.
    bool m_answers = false;
    // Its preLoad brings every wanted file.
    bool m_bringsAll = false;
    uint32_t m_revision = 0;
    uint32_t m_size = 0;
};

// A pack manager whose answers the test sets (`packs()`); every call is journalled.
struct FakePackState {
    // Names are matched exactly, including case and backslashes, so a test must spell the key just
    // as the manager will ask for it.
    std::map<std::string, std::string> assets;  // what the packs hold
    std::map<std::string, std::string> routing; // routing files known: name -> bytes ("" = not here yet)
    // An empty pack name means the scene is known but needs no pack: the lookup succeeds and adds
    // no reference.
    std::map<std::string, std::string> sceneGraphPacks; // scene -> pack name
    std::map<std::string, PackReference> classPacks;    // package -> reference
    // A package listed here is reported as loaded, but only if classPacks knows it too.
    std::set<std::string> loadedPackages;
    // Each entry has the form "project/bag", the key that PackFileExists puts together.
    std::set<std::string> existingPacks;
    bool queueFails = false;
    bool waitResult = true;
    // Decides both whether the global manifest loads and what isOffline says, so the two cannot
    // disagree.
    bool online = true;
};
// The factory creates the pack managers, so a test holds no pointer to one. Keeping the answers
// here lets it change them at any time, even between two calls on the same manager.
inline FakePackState& packs() {
    static FakePackState state;
    return state;
}

class JournalPackManager : public PackManager {
public:
    // Writes the version and the number of remote stores, as in "ResetContext 3.1 1" for one
    // remote. The local store is ignored.
    void ResetContext(const QXString<char>& version,
                      const std::vector<CountedPointer<AssetStoreProxy>>& remotes, LocalStore*) override {
        journal().push_back("ResetContext " + std::string(version.c_str()) + " " +
                            std::to_string(remotes.size()));
    }
    bool LoadGlobalManifest() override { return packs().online; }
    bool isOffline() const override { return !packs().online; }
    bool AssetExists(const QXString<char>& name) override { return packs().assets.count(name.c_str()) != 0; }
    // The entry is the same for each name and is written before the lookup, so misses leave a
    // trace too. On a miss the caller's bytes stay as they were.
    bool ReadAssetBytes(const QXString<char>& name, std::vector<unsigned char>& bytes) override {
        journal().push_back("open packStore");
        auto found = packs().assets.find(name.c_str());
        if (found == packs().assets.end())
            return false;
        bytes.assign(found->second.begin(), found->second.end());
        return true;
    }
    // Succeeds for any name in the routing map, even one whose bytes are still empty. Source 2
    // matters later: QueuePackDownloads reports only such references as queued.
    bool FindReferencedRouting(const QXString<char>& name, bool, PackReference& out) override {
        if (!packs().routing.count(name.c_str()))
            return false;
        out.routing = 1;
        out.source = 2;
        out.name = name;
        return true;
    }
    // Expects a reference from FindReferencedRouting, because indexing the map would add an
    // unknown name as an empty entry. Empty bytes count as not yet arrived and give false.
    bool FetchRegisteredRoutingRef(const PackReference& ref, ByteString& bytes) override {
        const std::string& held = packs().routing[ref.name.c_str()];
        if (held.empty())
            return false;
        bytes.assign(held.begin(), held.end());
        return true;
    }
    // Only the scene decides the answer; the other names and the flag are ignored. False means an
    // unknown scene, while true with nothing added means a scene without packs.
    bool FindReferencedPacks(const QXString<char>&, const QXString<char>& scene, const QXString<char>&, bool,
                             PackReferenceMap& out) override {
        auto found = packs().sceneGraphPacks.find(scene.c_str());
        if (found == packs().sceneGraphPacks.end())
            return false;
        if (!found->second.empty())
            out[found->second.c_str()] = PackReference{0, found->second.c_str(), 2, ""};
        return true;
    }
    // The names follow the order of the reference map, not the order in which the caller asked,
    // for example "queue 0 later1 later2". The entry is written before queueFails is looked at, so
    // a refused attempt is still visible, and then queued gains nothing.
    bool QueuePackDownloads(int priority, const PackReferenceMap& refs,
                            std::vector<PackReference>& queued) override {
        std::string names;
        for (const auto& [name, ref] : refs)
            names += " " + std::string(name.c_str());
        journal().push_back("queue " + std::to_string(priority) + names);
        if (packs().queueFails)
            return false;
        // A reference with another source is accepted but not handed back, so the caller has
        // nothing to wait for on its account.
        for (const auto& [name, ref] : refs)
            if (ref.source == 2)
                queued.push_back(ref);
        return true;
    }
    // Returns at once with the answer the test chose; nothing is downloaded and the fake's assets
    // do not change.
    bool WaitForPackDownloads(const std::vector<PackReference>& refs) override {
        journal().push_back("wait " + std::to_string(refs.size()));
        return packs().waitResult;
    }
    // Notes the count and leaves the caller's list as it is.
    void AbortPackDownloads(std::vector<PackReference>& refs) override {
        journal().push_back("abort " + std::to_string(refs.size()));
    }
    bool RegisterPacksFromDisk(const PackReferenceMap& refs) override {
        journal().push_back("fromDisk " + std::to_string(refs.size()));
        return true;
    }
    bool PackFileExists(const QXString<char>& project, const QXString<char>& bag, const QXString<char>&,
                        bool) override {
        return packs().existingPacks.count(std::string(project.c_str()) + "/" + bag.c_str()) != 0;
    }
    // On a miss neither out nor loaded is written, so the caller's initial values remain.
    bool FindClassPackReference(const QXString<char>& package, PackReference& out, bool& loaded) override {
        journal().push_back("findClass " + std::string(package.c_str()));
        auto found = packs().classPacks.find(package.c_str());
        if (found == packs().classPacks.end())
            return false;
        out = found->second;
        loaded = packs().loadedPackages.count(package.c_str()) != 0;
        return true;
    }
};

// What the makers of the kinds built elsewhere were handed, by store name.
inline std::map<std::string, AssetStoreMgr::StoreKindArgs>& madeKinds() {
    static std::map<std::string, AssetStoreMgr::StoreKindArgs> made;
    return made;
}

// The manager, NetApp, IAdmin and the pack manager factory keep their settings in statics, which
// would carry over into the next test in the same process. Whatever SetUp or a test changes there
// must therefore be undone in TearDown.
class StoreManagerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        journal().clear();
        madeKinds().clear();
        // Assigning a fresh state resets all the answers at once, so a field added to the struct
        // needs no line of its own here.
        packs() = FakePackState();
        // The factory ignores its arguments. Managers it makes hold no state of their own and all
        // answer from packs().
        PackManager::installFactory([](const QXString<char>&, unsigned long, unsigned long) {
            return std::unique_ptr<PackManager>(new JournalPackManager);
        });
        IAdmin::sm_cacheRootDir = m_dir.path();
        // The configuration is held by pointer, so entries that a test adds later through set() go
        // into the same file object.
        m_config.configuration = &m_file;
        AssetStoreMgr::registerStoreKind(
            "recordLocal",
            [](const AssetStoreMgr::StoreKindArgs&) -> AssetStore* { return new RecordingLocal; });
        AssetStoreMgr::registerStoreKind(
            "recordRemote",
            [](const AssetStoreMgr::StoreKindArgs&) -> AssetStore* { return new RecordingRemote; });
        // The kinds other parts build: remembered, and stood in for by a recording store of the right class.
        for (const char* type : {"volume", "sqlite", "tee", "replica"})
            AssetStoreMgr::registerStoreKind(type,
                                             [](const AssetStoreMgr::StoreKindArgs& args) -> AssetStore* {
                                                 // The arguments are kept under the store's name, so
                                                 // a second store made with the same name replaces
                                                 // the first one's entry.
                                                 madeKinds()[args.name.c_str()] = args;
                                                 return new RecordingLocal;
                                             });
        for (const char* type : {"net", "http", "peer"})
            AssetStoreMgr::registerStoreKind(type,
                                             [](const AssetStoreMgr::StoreKindArgs& args) -> AssetStore* {
                                                 madeKinds()[args.name.c_str()] = args;
                                                 return new RecordingRemote;
                                             });
    }
    // Runs before the fixture's members are destroyed, so the search paths are cleared while the
    // temporary folder still exists. The list of types must match those registered in SetUp: a
    // type added there and not here would keep its maker for later tests.
    void TearDown() override {
        AssetStoreMgr::clearSearchPaths();
        for (const char* type :
             {"recordLocal", "recordRemote", "volume", "sqlite", "tee", "replica", "net", "http", "peer"})
            AssetStoreMgr::registerStoreKind(type, nullptr);
        madeKinds().clear();
        NetApp::sm_NShost.clear();
        NetApp::sm_useCDN = false;
        NetApp::sm_useCDNForUpdate = false;
        NetApp::sm_cdnDomain.clear();
        IAdmin::sm_cacheRootDir.clear();
        PackManager::installFactory(nullptr);
        AssetStoreMgr::defaultRuntimeVersion(0xFFFFFFFF);
    }
    void set(const char* section, const char* key, const IVariant& value) {
        m_file.insert(section, key, value);
    }
    // Null can mean two things: no store of that name exists, or it exists but is not a T. A test
    // should check the pointer before using it.
    template <class T> CountedPointer<T> store(const char* name) {
        CountedPointer<AssetStore> found = AssetStoreMgr::fetchExistingStore(name);
        CountedPointer<T> typed;
        typed = dynamic_cast<T*>(found.get());
        return typed;
    }

    // Declared first and so destroyed last: the folder outlasts the configuration objects below.
    testsupport::ScopedTempDir m_dir;
    ConfigFile m_file{true};
    AssetStoreMgr::StoreConfig m_config;
};

} // namespace managertest
