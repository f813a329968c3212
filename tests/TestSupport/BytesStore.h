// A read-only local store of files held in memory, for tests, fuzz targets and benchmarks that feed readers
// through the asset layer: named files, and optionally the same bytes for every other name. Header-only and free
// of GoogleTest.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/LocalStore.h"

namespace testsupport {

// A read-only file of bytes in memory.
class BytesHandle : public AssetFileHandle {
public:
    BytesHandle(const QXString<char>& name, uint32_t revision, std::string bytes)
        : AssetFileHandle(name, revision, uint32_t(bytes.size())), m_bytes(std::move(bytes)) {
        m_bytesWritten = uint32_t(m_bytes.size());
    }
    int32_t FileSeekWrite(const unsigned char*, int32_t, int32_t) override { return 0; }
    void MarkEOF() override {}
    int32_t read(unsigned char*& data, int32_t len, int32_t offset) override {
        if (offset < 0 || len < 0 || size_t(offset) > m_bytes.size())
            return 0;
        const size_t n = std::min(size_t(len), m_bytes.size() - size_t(offset));
        if (n > 0)
            std::memcpy(data, m_bytes.data() + offset, n);
        return int32_t(n);
    }

private:
    std::string m_bytes;
};

class BytesStore : public LocalStore {
public:
    CountedPointer<AssetFileHandle> open(const FileVer& ver, bool) override {
        auto found = m_files.find(ver.name);
        if (found != m_files.end())
            return found->second;
        if (m_fallback)
            return CountedPointer<AssetFileHandle>(new BytesHandle(ver.name, 0, *m_fallback));
        return nullptr;
    }
    CountedPointer<AssetFileHandle> create(const FileVer&) override { return nullptr; }
    bool isWriteable() const override { return false; }
    bool remove(const FileVer&) override { return false; }
    bool files(const QXString<char>&, std::vector<QXString<char>>&) override { return false; }

    // Adds or replaces a file.
    void put(const QXString<char>& name, std::string bytes, uint32_t revision = 0) {
        m_files[name] = CountedPointer<AssetFileHandle>(new BytesHandle(name, revision, std::move(bytes)));
    }
    void put(const QXString<char>& name, const uint8_t* data, size_t size, uint32_t revision = 0) {
        put(name, std::string(reinterpret_cast<const char*>(data), size), revision);
    }
    // What every name without a file of its own reads (revision 0); none when unset.
    std::optional<std::string> m_fallback;

private:
    std::map<QXString<char>, CountedPointer<AssetFileHandle>> m_files;
};

// A new store, registered under `name` as the only store of the default search path.
inline CountedPointer<BytesStore> bytesStoreOnDefaultPath(const char* name) {
    CountedPointer<BytesStore> store(new BytesStore);
    AssetStoreMgr::registerStore(name, store.get());
    AssetStoreMgr::StoreConfig config;
    AssetStoreMgr::registerPath("default", name, config);
    return store;
}

} // namespace testsupport
