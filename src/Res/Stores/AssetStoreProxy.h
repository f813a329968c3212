// AssetStoreProxy: the base of the remote stores, which fetch files from elsewhere and deliver them only by
// preloading into a local store (open always gives null). It keeps the runtime version the store asks for and
// whether that version may change. The fetching operations belong to the download side and are added there.
#pragma once

#include <cstdint>

#include "Res/Stores/AssetStore.h"

class AssetStoreProxy : public AssetStore {
public:
    AssetStoreProxy();
    ~AssetStoreProxy() override;

    CountedPointer<AssetFileHandle> open(const FileVer& ver, bool acceptPartial) override;
    bool isLocalStore() const override;
    void flushCache(unsigned flags) override;

    virtual void runtimeVersion(uint32_t version);
    virtual uint32_t runtimeVersion() const;
    virtual bool allowRuntimeVersionChanges() const;
    virtual void allowRuntimeVersionChanges(bool allow);

private:
    uint32_t m_runtimeVersion = 0;
    bool m_allowRuntimeVersionChanges = false;
};
