// QXImage: a MemoryImage filled once from an image cache file ("CACH"): the header (format, asset version,
// size, two kept values, bits per pixel, run-length flag, data size) and then plain pixels, run-length rows
// or 8-bit runs expanded at load. Files come from outside: sizes, data lengths and the rows themselves are
// checked before anything is allocated or kept.
#pragma once

#include <atomic>
#include <cstdint>

#include "AppFramework/GRAPHICS/Image/IImageBase.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/QXString.h"

class QXImage : public MemoryImage {
public:
    static constexpr uint32_t kSignature = 0x43414348; // "CACH"
    static constexpr uint32_t kLastPlainRLEVersion = 0x10003;
    static constexpr int kMaxDimension = 16384;
    // The most pixels one byte of run-length data can describe (a three-byte packet covers 255).
    static constexpr uint64_t kMaxPixelsPerByte = 85;
    enum : int32_t { kNotLoaded = 0, kLoadCalled = 6 };

    QXImage() = default;
    // A copy is never an image cache entry.
    QXImage(const QXImage& other);
    // An image that the image cache lists takes its entry out of the cache.
    ~QXImage() override;

    // The first call with a name reads the file; later calls read nothing and return the version held
    // (0 when that read failed). An empty name returns 0.
    unsigned Load(const QXString<char>& name, unsigned version);
    // Reads the cache file; its asset version, or 0 (logged) when nothing usable was read.
    unsigned readCache(const char* name, unsigned version);
    // The same from a stream at the file's start (`name` for the log).
    unsigned readStorage(Storage& s, const char* name);

    int32_t GetLoadState() const noexcept { return m_loadState; }
    int32_t GetFirstKeptValue() const noexcept { return m_keptValue1; }
    int32_t GetSecondKeptValue() const noexcept { return m_keptValue2; }
    uint32_t GetAssetVersion() const noexcept { return m_assetVersion; }
    uint32_t GetFormatVersion() const noexcept { return m_formatVersion; }

    // Expands 8-bit runs (count, value, literal length, literals) into width × height indexes; the rest of
    // a short image is 0. Throws IException when a run or its literals would pass the image's end.
    static std::unique_ptr<uint8_t[]> ExpandRuns(const uint8_t* data, size_t size, int width, int height);
    // Whether the data walks as exactly `height` rows of `width` pixels in the format's packets.
    static bool RowsWalk(const uint8_t* data, size_t size, unsigned width, unsigned height,
                         PixelFormat_t format);

    // Set by the image cache while an entry names this image (under the cache's lock).
    void setCached(bool cached) noexcept { m_cached.store(cached, std::memory_order_release); }
    bool isCached() const noexcept { return m_cached.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_cached{false};
    int32_t m_loadState = kNotLoaded;
    int32_t m_keptValue1 = 0;
    int32_t m_keptValue2 = 0;
    uint32_t m_assetVersion = 0;
    uint32_t m_formatVersion = 0;
    unsigned m_loadResult = 0;
};
