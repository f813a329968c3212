// AssetStore: the counted base of every asset store. A store hands out assets as counted AssetFileHandles
// (open) and takes the files it already holds out of an asset group's wanted list (preLoad). The base gives
// the shared behaviour of dir, publishFileList, the publishing increment and the line splitter.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "Utils/Files/FileInfo.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class AssetFileHandle;
class AssetGroup;
class AssetStoreChain;

class AssetStore : public CountedBody {
public:
    // Empty name, publishing increment 1.
    AssetStore();
    // Takes the store out of the manager's registry before anything else goes.
    ~AssetStore() override;

    virtual bool isStoreEnabled() const;
    virtual bool isCompatibleWithChain(const AssetStoreChain& chain) const;
    // Takes out of the group's wanted list the files this store holds.
    virtual void preLoad(AssetStoreChain& chain, AssetGroup& group) = 0;
    // A new reference to a handle on ver's name at a revision the store's rule accepts, or null.
    // `acceptPartial`: a partly written file may be returned (LocalStore::preLoad asks so).
    virtual CountedPointer<AssetFileHandle> open(const FileVer& ver, bool acceptPartial) = 0;
    virtual bool isLocalStore() const = 0;
    virtual bool isFileStore() const;
    virtual bool isContainer() const;
    virtual bool isSQLite() const;
    // Sets ver's revision and size to 0, then to the held file's when `open(ver, false)` gives a valid
    // handle; true then.
    virtual bool dir(FileVer& ver);
    // dir of every entry, in order, without stopping at a failure; true when every call was.
    virtual bool dir(FileVerList& list);
    // Takes a pushed piece of a file; true when it was stored or sent on.
    virtual bool publishFile(AssetStoreChain& chain, const QX::FileInfo& info) = 0;
    // publishFile of every piece, in order, without stopping at a failure; true when every call was.
    virtual bool publishFileList(AssetStoreChain& chain, const std::list<QX::FileInfo>& files);
    virtual uint32_t publishingIncrement() const;
    virtual void publishingIncrement(uint32_t increment);
    // Bits: 0x1 empty in-memory caches, 0x4 flush data files, 0x8 write index files. Nothing here.
    virtual void flushCache(unsigned flags);
    // Where the store keeps or gets its files, in words a user knows ("the folder /x", "the course server at
    // host:port"), for messages that name the stores an asset was looked for in; empty when there is nothing
    // to say beyond the store's name.
    virtual QXString<char> whereText() const;
    // The server the store downloads from, when it is one ("host:port"); empty otherwise. A message about a
    // download names it, and tells whether the network could reach it.
    virtual QXString<char> remoteServer() const;

    const QXString<char>& name() const noexcept { return m_name; }
    void name(const QXString<char>& name) { m_name = name; }

    // Appends to `out` the pieces of `text` between separators, empty ones included; a trailing separator
    // gives a last empty piece, an empty text none.
    static void SplitLines(const QXString<char>& text, char separator, std::vector<QXString<char>>& out);

private:
    QXString<char> m_name;
    uint32_t m_publishingIncrement = 1;
};
