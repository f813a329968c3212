// An in-memory asset store for the sound reader fuzz targets: put on the default search path once, it holds
// one file, replaced by every input, whose bytes have all arrived.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/LocalStore.h"

namespace fuzzsoundstore {

class FuzzSoundHandle : public AssetFileHandle {
public:
    FuzzSoundHandle(const std::string& name, std::string bytes)
        : AssetFileHandle(name, 1, uint32_t(bytes.size())), m_bytes(std::move(bytes)) {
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

class FuzzSoundStore : public LocalStore {
public:
    void preLoad(AssetStoreChain& chain, AssetGroup& group) override { LocalStore::preLoad(chain, group); }
    CountedPointer<AssetFileHandle> open(const FileVer& ver, bool) override {
        if (!m_file || ver.name != m_file->filename())
            return nullptr;
        return m_file;
    }
    CountedPointer<AssetFileHandle> create(const FileVer&) override { return nullptr; }
    bool isWriteable() const override { return false; }
    bool remove(const FileVer&) override { return false; }
    bool files(const QXString<char>&, std::vector<QXString<char>>&) override { return false; }

    void put(const std::string& name, const uint8_t* data, size_t size) {
        m_file = CountedPointer<AssetFileHandle>(
            new FuzzSoundHandle(name, std::string(reinterpret_cast<const char*>(data), size)));
    }

private:
    CountedPointer<AssetFileHandle> m_file;
};

// The store, on the default search path from the first call on.
inline FuzzSoundStore& soundStore() {
    static CountedPointer<FuzzSoundStore> store = [] {
        CountedPointer<FuzzSoundStore> made(new FuzzSoundStore);
        AssetStoreMgr::registerStore("fuzzSounds", made.get());
        AssetStoreMgr::StoreConfig config;
        AssetStoreMgr::registerPath("default", "fuzzSounds", config);
        return made;
    }();
    return *store;
}

} // namespace fuzzsoundstore
