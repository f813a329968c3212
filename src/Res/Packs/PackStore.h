// PackStore: reads assets out of pack files through its PackManager; asked right after the memory store.
// It owns the manager and the pack writer (the local store that stores downloaded packs). PackStoreHandle
// holds the whole file, read when the handle is made.
#pragma once

#include <memory>
#include <vector>

#include "Res/Packs/PackManager.h"
#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/AssetStore.h"
#include "Res/Stores/LocalStore.h"

class PackStore : public AssetStore {
public:
    // Builds the manager on `path`; adopts the caller's reference to `packWriter`.
    PackStore(const QXString<char>& path, unsigned long downloadWorkers, unsigned long openPackFilesLimit,
              LocalStore* packWriter);
    ~PackStore() override;

    // Takes out of the group's list, while it continues, every entry the packs hold.
    void preLoad(AssetStoreChain& chain, AssetGroup& group) override;
    // The file out of the packs, with ver's revision (packs know none); a compiled class (".qxcls", any case)
    // first needs its class pack. Null when the packs do not hold it.
    CountedPointer<AssetFileHandle> open(const FileVer& ver, bool acceptPartial) override;
    bool isLocalStore() const override;
    bool publishFile(AssetStoreChain& chain, const QX::FileInfo& info) override;

    // A new context for the manager, then its global manifest.
    bool SetLoadContext(const QXString<char>& name,
                        const std::vector<CountedPointer<AssetStoreProxy>>& remotes);
    bool IsOnline() const;

    PackManager& packManager() { return *m_manager; }
    LocalStore* packWriter() const { return m_writer.get(); }

private:
    std::unique_ptr<PackManager> m_manager;
    CountedPointer<LocalStore> m_writer;
};

class PackStoreHandle : public AssetFileHandle {
public:
    PackStoreHandle(const QXString<char>& name, uint32_t revision, uint32_t size);
    ~PackStoreHandle() override;

    // Writes nothing: 0.
    int32_t FileSeekWrite(const unsigned char* data, int32_t len, int32_t offset) override;
    void MarkEOF() override;
    // Exactly `len` bytes at `offset`, or 0 when they are not all there.
    int32_t read(unsigned char*& data, int32_t len, int32_t offset) override;

    // Takes the file's bytes: size and bytes written become their count.
    void setBytes(std::vector<unsigned char>&& bytes);

private:
    std::vector<unsigned char> m_bytes;
};
