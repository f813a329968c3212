// AssetStoreProxy: the base of the remote stores, which fetch files from elsewhere and deliver them only by
// preloading into a local store (open always gives null). It keeps the runtime version the store asks for and
// whether that version may change. Stores that can fetch one named file on request (the HTTP store) override
// fetchRemoteFile; the base fetches nothing.
#pragma once

#include <cstdint>

#include "Res/Stores/AssetStore.h"

class Endpoint;
class LocalStore;

class AssetStoreProxy : public AssetStore {
public:
    // What fetchRemoteFile reports: where the file came from, how many bytes arrived, and what went wrong
    // (empty when there is nothing to report).
    struct FetchResults {
        QXString<char> source;
        uint64_t bytes = 0;
        QXString<char> error;
    };

    AssetStoreProxy();
    ~AssetStoreProxy() override;

    CountedPointer<AssetFileHandle> open(const FileVer& ver, bool acceptPartial) override;
    bool isLocalStore() const override;
    void flushCache(unsigned flags) override;

    virtual void runtimeVersion(uint32_t version);
    virtual uint32_t runtimeVersion() const;
    virtual bool allowRuntimeVersionChanges() const;
    virtual void allowRuntimeVersionChanges(bool allow);
    // Fetches the file `name` and writes it into `localStore`; true when it did. The base: false.
    virtual bool fetchRemoteFile(const QXString<char>& name, FetchResults& results, LocalStore* localStore);
    // Fetches a file's checksum from `server`; the base: false.
    virtual bool fetchRemoteFileChecksum(const QXString<char>& name, const Endpoint* server,
                                         LocalStore* localStore, QXString<char>* checksum);

private:
    uint32_t m_runtimeVersion = 0;
    bool m_allowRuntimeVersionChanges = false;
};
