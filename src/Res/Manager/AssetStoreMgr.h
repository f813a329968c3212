// AssetStoreMgr: the store manager. This part of it holds the registry of stores by name (which every store
// leaves as it is destroyed) and the known-type check with which the store kinds judge whether a stored file
// is whole.
#pragma once

#include "Utils/Text/QXString.h"

class AssetFileHandle;
class AssetStore;
class PackManager;

class AssetStoreMgr {
public:
    // Names the store and enters it in the registry under that name (replacing an entry of the same name).
    // The registry holds no reference: a store leaves it when it is destroyed.
    static void registerStore(const QXString<char>& name, AssetStore* store);
    // The store registered under `name`, or null.
    static AssetStore* findStore(const QXString<char>& name);
    // Takes every entry that points at `store` out of the registry.
    static void unregisterStore(const AssetStore* store);

    // Whether the file's first four bytes are a known signature; false when fewer than 5 bytes are written.
    static bool IsKnownType(AssetFileHandle& handle);
    // The same, leaving the four bytes read in `signature` (untouched when fewer than 5 bytes are written).
    static bool getKnownType(AssetFileHandle& handle, ByteString& signature);
    // A known type, and for "CMP2" files one whose compressed contents open. Never throws.
    static bool Validate(AssetFileHandle& handle);

    // Makes sure the pack that holds the compiled class `name` is present. False, with an error logged, when
    // the name has no package part; true when the packs already hold the class. Fetching a missing class pack
    // belongs to the download side, which extends this; until then a class the packs lack is not there.
    static bool LoadClassPackIfNeeded(const QXString<char>& name, PackManager& packManager,
                                      const QXString<char>& pathName);
};
