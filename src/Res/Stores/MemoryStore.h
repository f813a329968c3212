// MemoryStore: whole files held in memory, fed with the pieces the network store downloads (storeFileData)
// and asked before every other store of its chain. A file is served only once all its bytes have arrived.
// MemoryStoreHandle reads a held file through its store, which must outlive it (the manager keeps the store
// for the whole run).
#pragma once

#include <list>
#include <map>
#include <set>
#include <vector>

#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/AssetStore.h"
#include "Utils/Threads/Mutex.h"

class MemoryStore : public AssetStore {
public:
    // One file: its version (the size field is the whole size) and the bytes received so far.
    struct StoredFile {
        FileVer ver;
        ByteString data;
        bool complete() const { return data.size() == ver.size; }
    };

    MemoryStore();
    ~MemoryStore() override;

    // Takes out of the group's wanted list every entry whose name is held complete at its revision or newer.
    void preLoad(AssetStoreChain& chain, AssetGroup& group) override;
    // A handle on the complete file of ver's name at ver's revision or newer, or null.
    CountedPointer<AssetFileHandle> open(const FileVer& ver, bool acceptPartial) override;
    bool isLocalStore() const override;
    // Pushed data reaches the store only through storeFileData: false.
    bool publishFile(AssetStoreChain& chain, const QX::FileInfo& info) override;

    // Stores the pieces (each vector one file's, in order) and adds to `completed` every name that became
    // complete. Rejected pieces are logged; some drop the file, which must then be sent again from 0.
    void storeFileData(const std::list<std::vector<QX::FileInfo>>& pieces,
                       std::set<QXString<char>>& completed);
    // Copies up to `length` held bytes of ver's name from `offset` (ver's revision only); returns the count
    // copied.
    int32_t readBytes(const FileVer& ver, unsigned char*& dst, int32_t length, int32_t offset);

private:
    void storePiece(const QX::FileInfo& piece, std::set<QXString<char>>& completed);

    QX::Mutex m_lock;
    std::map<QXString<char>, StoredFile> m_files;
};

class MemoryStoreHandle : public AssetFileHandle {
public:
    // Bytes written equal to the size; `store` is not held.
    MemoryStoreHandle(MemoryStore* store, const FileVer& ver);
    ~MemoryStoreHandle() override;

    // Writes nothing: 0.
    int32_t FileSeekWrite(const unsigned char* data, int32_t len, int32_t offset) override;
    void MarkEOF() override;
    int32_t read(unsigned char*& data, int32_t len, int32_t offset) override;

private:
    MemoryStore* m_store;
};
