// IImageBase: a counted rectangle of pixels in one pixel format, or the same picture as run-length rows,
// with its palette and the derived buffers (properties) attached to it. MemoryImage keeps the pixels in a
// heap block. ImageClear and ImageCopy work on whole pixel blocks.
#pragma once

#include <cstdint>
#include <memory>

#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "AppFramework/GRAPHICS/Image/PixelFormat.h"
#include "AppFramework/GRAPHICS/Paint/IRGB.h"
#include "AppFramework/Utils/ISimplePropList.h"
#include "AppFramework/Utils/tPoint.h"
#include "Utils/Values/SmartBody.h"

enum MemoryAccess_t : int32_t { kMemoryRead = 0, kMemoryWrite = 1 };

// A buffer derived from an image: its pixels as 8-bit indexes (id 0) or as 32-bit colours (id 1).
class IImageProp : public ISimpleProp {
public:
    enum PropID_t : int32_t { kUncompressed8 = 0, kUncompressed32 = 1 };

    IImageProp(PropID_t id, std::unique_ptr<uint8_t[]> block, unsigned stride)
        : m_id(id), m_block(std::move(block)), m_stride(stride) {}

    PropID_t GetID() const noexcept { return m_id; }
    const uint8_t* GetBlock() const noexcept { return m_block.get(); }
    unsigned GetStride() const noexcept { return m_stride; }

private:
    PropID_t m_id;
    std::unique_ptr<uint8_t[]> m_block;
    unsigned m_stride;
};

class IImageBase : public CountedBody {
public:
    IImageBase();
    ~IImageBase() override;
    IImageBase(const IImageBase&) = delete;
    IImageBase& operator=(const IImageBase&) = delete;

    virtual const uint8_t* GetRLEPtr() = 0;
    virtual const uint8_t* GetRLEEndPtr() = 0;
    // The pixel block; every GetPtr is matched by a ReturnPtr.
    virtual uint8_t* GetPtr(bool wait, MemoryAccess_t access) = 0;
    virtual uint8_t* GetEndPtr() = 0;
    virtual void ReturnPtr() = 0;
    virtual bool Validate();

    // Drops the properties, reshapes the block when the size or format changed (or allocation is forced),
    // clears it to zero bytes; always true. Formats without a byte layout get stride 0 and an empty block.
    bool Allocate(int width, int height, PixelFormat_t format);
    // Holds `length` bytes of run-length rows (copied, or adopted when `copy` is false: `data` then comes
    // from new[]); the format becomes kPixRLEAlpha8; always true.
    bool AllocateRLEData(int width, int height, uint8_t* data, uint32_t length, bool copy);
    static int GetNumberOfBytesPerPixel(PixelFormat_t format);
    // The first property with that id, or null.
    IImageProp* GetProp(IImageProp::PropID_t id) const;
    // Run-length images only, once: attaches the pixels as 8-bit indexes (or 32-bit colours).
    void UncompressImageTo8();
    void UncompressImageTo32();
    // Whether the pixel at p is visible; its colour in *out when out is given. False outside the image.
    bool GetPixel(tPoint<int> p, IRGB* out);
    void SetPalette(CountedPointer<IPalette> palette) { m_palette = std::move(palette); }
    // Bytes of the run-length data, or of the pixel block.
    int GetImageSize();

    int GetWidth() const noexcept { return m_width; }
    int GetHeight() const noexcept { return m_height; }
    int GetStride() const noexcept { return m_stride; }
    PixelFormat_t GetPixelFormat() const noexcept { return m_pixelFormat; }
    bool IsRLE() const noexcept { return m_isRLE; }
    // The transparent flag: blits skip the transparent pixels of an image that has it, and clearing such a
    // canvas gives 0. The transparent colour is 0 unless the image says otherwise.
    bool HasAlpha() const noexcept { return m_hasAlpha; }
    void SetTransparent(bool on) noexcept { m_hasAlpha = on; }
    uint32_t GetTransparentColor() const noexcept { return m_transparentColor; }
    const CountedPointer<IPalette>& GetPalette() const noexcept { return m_palette; }
    size_t GetPropCount() const noexcept { return m_props ? m_props->GetCount() : 0; }
    int32_t GetRLEWord() const noexcept { return m_rleWord; }
    int32_t GetRLEKind() const noexcept { return m_rleKind; }
    int32_t GetRLEFlag() const noexcept { return m_rleFlag; }

protected:
    virtual void allocateImage(int width, int height, PixelFormat_t format) = 0;
    virtual void allocateRLEData(uint8_t* data, uint32_t length, bool copy) = 0;
    // Copies the fields a copy of the image takes (not the pixels, not the properties).
    void copyFieldsFrom(const IImageBase& other);
    void dropProps() { m_props.reset(); }

    int32_t m_width = -1;
    int32_t m_height = -1;
    int32_t m_stride = -1;
    PixelFormat_t m_pixelFormat = PixelFormat_t(-1);
    bool m_needsAllocation = true;
    bool m_isRLE = false;
    int32_t m_rleWord = 0;
    bool m_hasAlpha = false;
    uint32_t m_transparentColor = 0;
    std::unique_ptr<ISimplePropList> m_props;
    int32_t m_rleKind = 0;
    int32_t m_rleFlag = 1;
    CountedPointer<IPalette> m_palette;

private:
    static bool isPaletteFormat(PixelFormat_t format) {
        return format == kPixPalette8 || format == kPixRLE8 || format == kPixRLEAlpha8;
    }
    void addProp(IImageProp* prop);
};

class MemoryImage : public IImageBase {
public:
    MemoryImage() = default;
    // Same shape, format, flags and palette; the run-length data copied, or the pixels copied into a block
    // of its own; no properties.
    MemoryImage(const MemoryImage& other);

    const uint8_t* GetRLEPtr() override { return m_block.get(); }
    const uint8_t* GetRLEEndPtr() override { return m_block.get() + m_size; }
    uint8_t* GetPtr(bool, MemoryAccess_t) override { return m_block.get(); }
    uint8_t* GetEndPtr() override { return m_block.get() + m_size; }
    void ReturnPtr() override {}

protected:
    void allocateImage(int width, int height, PixelFormat_t format) override;
    void allocateRLEData(uint8_t* data, uint32_t length, bool copy) override;
    // Replaces the block (null for none).
    void setBlock(std::unique_ptr<uint8_t[]> block, size_t size) {
        m_block = std::move(block);
        m_size = m_block ? size : 0;
    }

private:
    std::unique_ptr<uint8_t[]> m_block;
    size_t m_size = 0;
};

// Zeroes height × stride bytes of the pixel block (cut to the block); the colour does not enter.
void ImageClear(IImageBase* image, IRGB color);
// Copies the smaller height and the smaller stride of the two images, row by row, source to destination.
void ImageCopy(IImageBase* destination, IImageBase* source);
