// ASArchive: a store that owns no files. It joins a source store and a target local store, and when a search
// path asks it to bring files local (preLoad) it copies every wanted file the source holds into the target,
// skipping files it judges corrupt or cannot read whole.
#pragma once

#include "Res/Stores/AssetStoreProxy.h"
#include "Res/Stores/LocalStore.h"

class ASArchive : public AssetStoreProxy {
public:
    // Holds references to both stores. Runtime version 0xFFFFFFFF, no runtime version changes.
    ASArchive(AssetStore& source, LocalStore& target);
    ~ASArchive() override;

    // The source's, and then the target's.
    bool isStoreEnabled() const override;
    // Copies the group's wanted files from the source into the target; `chain` is not used.
    void preLoad(AssetStoreChain& chain, AssetGroup& group) override;
    // The source's dir.
    bool dir(FileVer& ver) override;
    using AssetStore::dir;
    // Nothing is published through an archive: false.
    bool publishFile(AssetStoreChain& chain, const QX::FileInfo& info) override;
    // The source's flushCache.
    void flushCache(unsigned flags) override;

private:
    CountedPointer<AssetStore> m_source;
    CountedPointer<LocalStore> m_target;
};
