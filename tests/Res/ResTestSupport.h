// Fakes for the asset layer's tests: a handle over bytes in memory that records what its store was asked to
// read, and a local store of such handles.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/LocalStore.h"

namespace restest {

// Keeps asset files in memory so that tests can drive reads and writes without a disk. The store
// maps each name to one counted handle, and create, open and add all work on that map. Bytes
// written through a created handle are therefore seen by whoever opens the name later, and the
// reads of all its users collect in the same call list.
class MemHandle : public AssetFileHandle {
public:
    MemHandle(const std::string& name, uint32_t revision, uint32_t size, const std::string& bytes = "")
        : AssetFileHandle(name, revision, size), m_bytes(bytes) {
        // The declared size is independent of the bytes given, so size 100 with 10 bytes starts as
        // 10 written.
        m_bytesWritten = static_cast<uint32_t>(bytes.size());
    }
    int32_t FileSeekWrite(const unsigned char* data, int32_t len, int32_t offset) override {
        if (m_bytes.size() < size_t(offset) + size_t(len))
            m_bytes.resize(size_t(offset) + size_t(len));
        std::memcpy(m_bytes.data() + offset, data, size_t(len));
        m_bytesWritten = std::max<uint32_t>(m_bytesWritten, uint32_t(offset + len));
        return len;
    }
    void MarkEOF() override {}
    int32_t read(unsigned char*& data, int32_t len, int32_t offset) override {
        // Recorded before clamping, so tests see the length asked for, not the length served.
        calls.push_back({len, offset});
        // With 10 bytes held, 8 asked at offset 6 gives 4; an offset at or past the end, or a
        // negative length, gives 0.
        const size_t n =
            std::min(size_t(std::max(len, 0)), m_bytes.size() - std::min(m_bytes.size(), size_t(offset)));
        std::memcpy(data, m_bytes.data() + offset, n);
        return int32_t(n);
    }
    // Moves only the count; the bytes stay, and read does not consult it.
    void setWritten(uint32_t n) { m_bytesWritten = n; }
    struct Call {
        int32_t len;
        int32_t offset;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    std::string m_bytes;
};

// A local store of MemHandles by name; remembers what was removed.
class MemLocalStore : public LocalStore {
public:
    void preLoad(AssetStoreChain& chain, AssetGroup& group) override { LocalStore::preLoad(chain, group); }
    CountedPointer<AssetFileHandle> open(const FileVer& ver, bool) override {
        auto found = m_files.find(ver.name);
        // A newer revision satisfies an older request: held 5 serves a request for 3, but not one
        // for 7.
        if (found == m_files.end() || found->second->revision() < ver.revision)
            return nullptr;
        return CountedPointer<AssetFileHandle>(found->second);
    }
    CountedPointer<AssetFileHandle> create(const FileVer& ver) override {
        if (!m_writeable)
            return nullptr;
        CountedPointer<MemHandle> h(new MemHandle(ver.name, ver.revision, ver.size));
        // Replaces any entry of that name, whatever its revision; earlier holders keep the old
        // handle through their own reference.
        m_files[ver.name] = h;
        return CountedPointer<AssetFileHandle>(h);
    }
    bool isWriteable() const override { return m_writeable; }
    bool remove(const FileVer& ver) override {
        // Recorded even when the name is not held; the erase goes by name and ignores the
        // revision.
        removed.push_back(ver);
        return m_files.erase(ver.name) != 0;
    }
    bool files(const QXString<char>&, std::vector<QXString<char>>&) override { return false; }
    // Works even when m_writeable is false, so a read-only store can be filled.
    void add(const std::string& name, uint32_t revision, uint32_t size, const std::string& bytes) {
        m_files[name] = CountedPointer<MemHandle>(new MemHandle(name, revision, size, bytes));
    }
    std::map<std::string, CountedPointer<MemHandle>> m_files;
    std::vector<FileVer> removed;
    bool m_writeable = true;
};

} // namespace restest
