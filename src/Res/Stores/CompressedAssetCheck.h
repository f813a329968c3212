// CompressedAssetCheck: how AssetStoreMgr::Validate checks a compressed ("CMP2") file: the asset stream opens
// it, which reads and checks the compressed contents (ResStorage). Tests may install a check of their own in
// its place.
#pragma once

class AssetFileHandle;

class CompressedAssetCheck {
public:
    virtual ~CompressedAssetCheck() = default;
    // Returns when the compressed file opens whole; throws IException when it does not.
    virtual void check(AssetFileHandle& handle) = 0;

    // Not owned: the check outlives every call. Null puts the asset stream's check back.
    static void install(CompressedAssetCheck* check);
    static CompressedAssetCheck* installed();
};
