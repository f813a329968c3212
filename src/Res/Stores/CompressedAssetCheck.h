// CompressedAssetCheck: how AssetStoreMgr::Validate checks a compressed ("CMP2") file: the asset stream opens
// it, which reads and checks the compressed contents. The asset stream installs its check at start-up; until
// then no check is installed and compressed files pass on their signature alone.
#pragma once

class AssetFileHandle;

class CompressedAssetCheck {
public:
    virtual ~CompressedAssetCheck() = default;
    // Returns when the compressed file opens whole; throws IException when it does not.
    virtual void check(AssetFileHandle& handle) = 0;

    // Not owned: the check outlives every call. Null removes it.
    static void install(CompressedAssetCheck* check);
    static CompressedAssetCheck* installed();
};
