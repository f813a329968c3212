// ResStorage: the read stream over one asset. Opened by FileVer through the default search path (memory
// store, pack store, local stores), or over a handle already held. A "CMP2" file (a gzip stream behind a
// 16-byte header) is inflated into memory once, at construction, and every read is served from there, so
// readers never see the compression. An asset that no store holds gives a stream of size 0.
#pragma once

#include <cstdint>

#include "Utils/Files/FileVer.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class AssetFileHandle;

class ResStorage : public Storage {
public:
    // Opens `ver` with AssetStoreMgr::SearchAndOpen(copy, "default", true). Throws IException (logged) when
    // the asset's header or compressed contents cannot be read; a missing asset is not an error.
    ResStorage(const FileVer& ver, bool writeMode);
    // Over a handle already held (a handle whose count has dropped below 1 counts as none).
    ResStorage(AssetFileHandle& handle, bool writeMode);
    ~ResStorage() override;

    void Write(const void* data, unsigned int length) override;
    void Read(void* buffer, unsigned int length) override;
    uint32_t Size() override;
    uint32_t Tell() override;
    // Answers true and leaves the position where it is: the stream reads from start to end.
    bool Seek(long offset, IFile::SeekPos from) override;
    bool CanSeek() override;
    uint64_t Remaining() override;

    // The first four bytes of a compressed asset.
    static constexpr const char* kCompressedSignature = "CMP2";
    static constexpr uint32_t kCompressedHeaderSize = 16;

private:
    void initialize();

    CountedPointer<AssetFileHandle> m_handle;
    ByteString m_inflated;
    uint32_t m_size = 0;
    uint32_t m_position = 0;
};
