// LocalStore: the base of the stores that hold files on this machine and can be written. It brings files
// local for an asset group by opening them (preLoad), stores pushed pieces through a new handle
// (publishFile), and adds the writing operations each local store kind supplies.
#pragma once

#include <vector>

#include "Res/Stores/AssetStore.h"
#include "Utils/Files/LocalFailure.h"

class FileVerRegistry;

class LocalStore : public AssetStore {
public:
    LocalStore();
    ~LocalStore() override;

    // For each wanted file, from the front, while the group continues: a complete copy here takes the entry
    // out of the list; a partial copy sets the entry's size field to the bytes present; a corrupt copy (when
    // the group validates) or one with the invalid revision is removed and the entry stays.
    void preLoad(AssetStoreChain& chain, AssetGroup& group) override;
    bool isLocalStore() const override;
    // Writes info's bytes at its offset into a handle from create; false for the invalid revision or without
    // a handle.
    bool publishFile(AssetStoreChain& chain, const QX::FileInfo& info) override;

    // A new writable handle for ver's name, revision and size, or null.
    virtual CountedPointer<AssetFileHandle> create(const FileVer& ver) = 0;
    // create(ver) for a file written as one of a batch that ends with done(): a store may complete the
    // batch's files together there. Here create(ver).
    virtual CountedPointer<AssetFileHandle> createForBatch(const FileVer& ver);
    virtual bool isWriteable() const = 0;
    // Deletes the stored copy of ver; true when something was removed.
    virtual bool remove(const FileVer& ver) = 0;
    // Appends the names found in the folder `dir`; false when there is no such folder.
    virtual bool files(const QXString<char>& dir, std::vector<QXString<char>>& out) = 0;
    // Adds every stored file to `out`; false here (the store cannot list itself).
    virtual bool allFiles(FileVerRegistry& out);
    // Deletes every file; nothing here.
    virtual void Purge();
    // Told which handles a batch of downloads finished; true when the store keeps them all, false when it
    // could not (its drive refused the writes: it has logged why). True here.
    virtual bool done(const std::vector<CountedPointer<AssetFileHandle>>& handles);
    // After a batch that the store could not keep because its drive refuses writes: moves this store's
    // writing to a place of this run (a temporary folder) where the batch may be written again, and returns
    // true when there is one. False here: what the store cannot keep is then held in memory for the run
    // (AssetStoreMgr::StoreDataInLocalStore).
    virtual bool takeRefuge();
    // Why the store's drive refuses its writes for the rest of the run (full, read-only, failing); no failure
    // here. A file the store then gives no handle for is kept elsewhere too.
    virtual LocalFailure refusal() const;
    // Told that ver has been asked for; nothing here.
    virtual void requested(const FileVer& ver);
};
