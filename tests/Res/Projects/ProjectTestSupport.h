// Helpers for the asset-project tests: project data as the server sends it (a gzip stream of one message),
// the two project stores over a temporary folder, and a server and a peer group that the tests script.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "Res/Client/IResSuper.h"
#include "Res/Assets/IAssetDesc.h"
#include "Res/Assets/KeyedRawData.h"
#include "Res/Projects/FileAssetProjectStore.h"
#include "Res/Projects/IAssetProject.h"
#include "Res/Projects/SQLiteAssetProjectStore.h"
#include "TestSupport/SQLiteTestSupport.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Crypto/Crc32Storage.h"
#include "Utils/Crypto/GzipStorage.h"
#include "Utils/SQLite/SQLiteDB.h"
#include "Utils/Threads/ThreadFixupMapGuard.h"
#include "Utils/Values/IException.h"

namespace projecttest {

// The gzip stream of a message holding the values that `write` puts into it.
inline ByteString projectDataOf(const std::function<void(Request&)>& write) {
    Request message("", "");
    write(message);
    message.makeHeaderFinal(false);
    MemStorage out(true);
    {
        GzipStorage gzip(out, 6);
        const ByteString& bytes = message.buffer().m_buffer;
        gzip.Write(bytes.data(), static_cast<unsigned>(bytes.size()));
        gzip.Close();
    }
    return out.m_buffer;
}

// The root project's data: the project list.
inline ByteString rootDataOf(const std::map<QXString<char>, uint32_t>& list) {
    return projectDataOf([&](Request& r) { r << list; });
}

// A project's data: its descriptors (run-time bags named project.name).
inline ByteString projectDescsOf(const std::vector<std::string>& names) {
    return projectDataOf([&](Request& r) {
        ThreadFixupMapGuard guard; // one numbering for the whole list, as a writer of project data holds
        std::list<CountedPointer<IAssetDesc>> descs;
        for (const std::string& name : names)
            descs.emplace_back(new IAssetDesc(name, 1, KeyAssetFile::kAssetBagRuntime));
        r << descs;
    });
}

inline OidSet oidsOf(std::initializer_list<uint32_t> oids) {
    OidSet out;
    out.insert(oids.begin(), oids.end());
    return out;
}

inline uint32_t crcOf(const ByteString& bytes) {
    Crc32Storage crc(false);
    crc.Write(bytes.data(), static_cast<unsigned>(bytes.size()));
    return crc.crc32();
}

inline MemStorage memOf(const ByteString& bytes) {
    return MemStorage(bytes, false);
}

enum class StoreKind { File, SQLite };

inline std::string storeKindName(const testing::TestParamInfo<StoreKind>& info) {
    return info.param == StoreKind::File ? "File" : "SQLite";
}

// One store of either kind over a temporary folder (the SQLite one over a database registered under a name
// of its own). reopen() makes a fresh store object over the same files.
class StoreUnderTest {
public:
    explicit StoreUnderTest(StoreKind kind) : m_kind(kind) {
        m_name = "projecttest" + std::to_string(getpid()) + "_" + std::to_string(++sm_counter);
        reopen();
    }
    ~StoreUnderTest() {
        m_store = nullptr;
        if (m_kind == StoreKind::SQLite)
            SQLiteDB::unregisterDB(m_name);
    }
    StoreUnderTest(const StoreUnderTest&) = delete;
    StoreUnderTest& operator=(const StoreUnderTest&) = delete;

    void reopen() {
        m_store = nullptr;
        if (m_kind == StoreKind::File) {
            m_store = new FileAssetProjectStore(m_dir.path());
        } else {
            SmartPointer<SQLiteConnectionInfo> info(new SQLiteConnectionInfo);
            info->name(m_name);
            info->fileName(dbPath());
            m_store = new SQLiteAssetProjectStore(info);
        }
        EXPECT_TRUE(m_store->Init());
    }

    AAssetProjectStore& operator*() const { return *m_store; }
    AAssetProjectStore* operator->() const { return m_store.get(); }
    SmartPointer<AAssetProjectStore> get() const { return m_store; }
    StoreKind kind() const { return m_kind; }
    const testsupport::ScopedTempDir& dir() const { return m_dir; }
    std::string dbPath() const { return m_dir / "project.db"; }
    // The file store's cache directory.
    std::string cacheDir() const {
        return static_cast<FileAssetProjectStore*>(m_store.get())->cacheDir().c_str();
    }

private:
    static inline int sm_counter = 0;
    StoreKind m_kind;
    testsupport::ScopedTempDir m_dir;
    std::string m_name;
    SmartPointer<AAssetProjectStore> m_store;
};

} // namespace projecttest
