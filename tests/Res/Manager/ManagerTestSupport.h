// Store kinds for the store manager's tests: a local store and a remote store that record every call in one
// shared journal, registered with the factory under the type words "recordLocal" and "recordRemote", and a
// fixture that gives each test a cache root of its own and leaves the manager empty afterwards.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Net/NetApp.h"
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

inline std::vector<std::string>& journal() {
    static std::vector<std::string> calls;
    return calls;
}

// A local store whose answers are set by the test; every open, dir, preLoad, flush and purge is journalled.
class RecordingLocal : public restest::MemLocalStore {
public:
    CountedPointer<AssetFileHandle> open(const FileVer& ver, bool partial) override {
        journal().push_back("open " + std::string(name().c_str()));
        return MemLocalStore::open(ver, partial);
    }
    void preLoad(AssetStoreChain& chain, AssetGroup& group) override {
        journal().push_back("preLoad " + std::string(name().c_str()));
        MemLocalStore::preLoad(chain, group);
    }
    void flushCache(unsigned flags) override {
        journal().push_back("flush " + std::string(name().c_str()) + " " + std::to_string(flags));
    }
    void Purge() override { journal().push_back("purge " + std::string(name().c_str())); }
    void done(const std::vector<CountedPointer<AssetFileHandle>>& handles) override {
        journal().push_back("done " + std::to_string(handles.size()));
    }
};

// A remote store: opens nothing; `dir` answers the revision and size the test sets.
class RecordingRemote : public AssetStoreProxy {
public:
    void preLoad(AssetStoreChain&, AssetGroup&) override {
        journal().push_back("preLoad " + std::string(name().c_str()));
    }
    bool publishFile(AssetStoreChain&, const QX::FileInfo&) override { return false; }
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
    bool m_answers = false;
    uint32_t m_revision = 0;
    uint32_t m_size = 0;
};

// What the makers of the kinds built elsewhere were handed, by store name.
inline std::map<std::string, AssetStoreMgr::StoreKindArgs>& madeKinds() {
    static std::map<std::string, AssetStoreMgr::StoreKindArgs> made;
    return made;
}

class StoreManagerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        journal().clear();
        madeKinds().clear();
        IAdmin::sm_cacheRootDir = m_dir.path();
        m_config.configuration = &m_file;
        AssetStoreMgr::registerStoreKind("recordLocal", [](const AssetStoreMgr::StoreKindArgs&) -> AssetStore* {
            return new RecordingLocal;
        });
        AssetStoreMgr::registerStoreKind("recordRemote", [](const AssetStoreMgr::StoreKindArgs&) -> AssetStore* {
            return new RecordingRemote;
        });
        // The kinds other parts build: remembered, and stood in for by a recording store of the right class.
        for (const char* type : {"volume", "sqlite", "tee", "replica"})
            AssetStoreMgr::registerStoreKind(type, [](const AssetStoreMgr::StoreKindArgs& args) -> AssetStore* {
                madeKinds()[args.name.c_str()] = args;
                return new RecordingLocal;
            });
        for (const char* type : {"net", "http", "peer"})
            AssetStoreMgr::registerStoreKind(type, [](const AssetStoreMgr::StoreKindArgs& args) -> AssetStore* {
                madeKinds()[args.name.c_str()] = args;
                return new RecordingRemote;
            });
    }
    void TearDown() override {
        AssetStoreMgr::clearSearchPaths();
        for (const char* type : {"recordLocal", "recordRemote", "volume", "sqlite", "tee", "replica", "net", "http", "peer"})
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
    void set(const char* section, const char* key, const IVariant& value) { m_file.insert(section, key, value); }
    template <class T> CountedPointer<T> store(const char* name) {
        CountedPointer<AssetStore> found = AssetStoreMgr::fetchExistingStore(name);
        CountedPointer<T> typed;
        typed = dynamic_cast<T*>(found.get());
        return typed;
    }

    testsupport::ScopedTempDir m_dir;
    ConfigFile m_file{true};
    AssetStoreMgr::StoreConfig m_config;
};

} // namespace managertest
