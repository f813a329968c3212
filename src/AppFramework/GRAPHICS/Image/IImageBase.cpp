/*
 * Keeps a picture as plain pixel rows or as run-length rows and answers pixel and size queries for
 * both. Allocate and AllocateRLEData set the shape and leave the memory to the subclass hooks;
 * both first drop the derived buffers, which describe the old pixels. The Uncompress methods
 * decode run-length rows once into such buffers, and GetPixel prefers these to decoding again. The
 * block copy and clear functions work through the virtual pointers, pairing each GetPtr with a
 * ReturnPtr.
 */
#include "AppFramework/GRAPHICS/Image/IImageBase.h"

#include <algorithm>
#include <cstring>

#include "AppFramework/GRAPHICS/Image/iRLEAlphaIterator.h"
#include "AppFramework/GRAPHICS/Image/iRLEIterator.h"

IImageBase::IImageBase() : m_palette(IPalette::GetWebPalette()) {}

IImageBase::~IImageBase() = default;

bool IImageBase::Validate() {
    // The pointer is not examined, so an image with an empty block also gives true.
    GetPtr(true, kMemoryRead);
    ReturnPtr();
    return true;
}

int IImageBase::GetNumberOfBytesPerPixel(PixelFormat_t format) {
    switch (format) {
    case kPixPalette8:
        return 1;
    case kPix24:
        return 3;
    case kPix32:
    case kPix32Alpha:
        return 4;
    default:
        return 0;
    }
}

bool IImageBase::Allocate(int width, int height, PixelFormat_t format) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    m_props.reset();
    m_isRLE = false;
    // A palette dropped here does not come back when a palette format is allocated later;
    // SetPalette has to supply it.
    if (!isPaletteFormat(format))
        m_palette = nullptr;
    // A block of the same size and format is reused. Rows have no padding: width 10 in kPix24
    // gives stride 30.
    if (width != m_width || height != m_height || format != m_pixelFormat || m_needsAllocation) {
        m_width = width;
        m_height = height;
        m_stride = width * GetNumberOfBytesPerPixel(format);
        m_pixelFormat = format;
        allocateImage(width, height, format);
    }
    m_hasAlpha = format == kPix32Alpha;
    // Runs for a reused block too, so old pixels do not survive. It relies on the height and
    // stride set above.
    ImageClear(this, IRGB(0xFF000000u));
    m_needsAllocation = false;
    return true;
}

bool IImageBase::AllocateRLEData(int width, int height, uint8_t* data, uint32_t length, bool copy) {
    m_props.reset();
    m_isRLE = true;
    // Judges by the format held before this call, so it must precede the assignment of
    // m_pixelFormat. An image that held kPixPalette8 keeps its palette; one that held kPix32 ends
    // with none.
    if (!isPaletteFormat(m_pixelFormat))
        m_palette = nullptr;
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    m_stride = m_width;
    m_pixelFormat = kPixRLEAlpha8;
    m_rleWord = 0;
    m_hasAlpha = true;
    m_rleKind = 2;
    m_rleFlag = 1;
    allocateRLEData(data, length, copy);
    m_needsAllocation = false;
    return true;
}

IImageProp* IImageBase::GetProp(IImageProp::PropID_t id) const {
    if (!m_props)
        return nullptr;
    // An element that is not an IImageProp casts to null and is passed over.
    for (size_t i = 0; i < m_props->GetCount(); ++i)
        if (auto* prop = dynamic_cast<IImageProp*>(m_props->Get(i)); prop != nullptr && prop->GetID() == id)
            return prop;
    return nullptr;
}

void IImageBase::addProp(IImageProp* prop) {
    if (!m_props)
        m_props = std::make_unique<ISimplePropList>();
    m_props->Add(prop);
}

void IImageBase::UncompressImageTo8() {
    if (!m_isRLE || GetProp(IImageProp::kUncompressed8) != nullptr)
        return;
    unsigned stride = 0;
    std::unique_ptr<uint8_t[]> block;
    if (m_pixelFormat == kPixRLE8)
        block =
            iRLEIterator(GetRLEPtr(), GetRLEEndPtr(), unsigned(m_width), unsigned(m_height)).UnPack(stride);
    else
        block = iRLEAlphaIterator(GetRLEPtr(), GetRLEEndPtr(), unsigned(m_width), unsigned(m_height))
                    .UnPack(stride);
    // When unpacking yields nothing, no property is attached, and a later call tries again.
    if (block)
        addProp(new IImageProp(IImageProp::kUncompressed8, std::move(block), stride));
}

void IImageBase::UncompressImageTo32() {
    if (!m_isRLE || GetProp(IImageProp::kUncompressed32) != nullptr)
        return;
    // The colours are fixed at this moment: SetPalette leaves an attached 32-bit buffer as it is,
    // whereas GetPixel looks 8-bit indexes up in the current palette.
    CountedPointer<IPalette> palette = m_palette ? m_palette : IPalette::GetWebPalette();
    unsigned stride = 0;
    std::unique_ptr<uint32_t[]> words;
    if (m_pixelFormat == kPixRLE8)
        words = iRLEIterator(GetRLEPtr(), GetRLEEndPtr(), unsigned(m_width), unsigned(m_height))
                    .UnPack32(palette->GetEntries(), stride);
    else
        words = iRLEAlphaIterator(GetRLEPtr(), GetRLEEndPtr(), unsigned(m_width), unsigned(m_height))
                    .UnPack32(palette->GetEntries(), stride);
    if (!words)
        return;
    // The stride counts bytes, not words. The copy is needed because the property owns a uint8_t
    // array and the unpacked words are a uint32_t array, which must be deleted as such.
    const size_t bytes = size_t(stride) * size_t(std::max(m_height, 0));
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes ? bytes : 1]);
    std::memcpy(block.get(), words.get(), bytes);
    addProp(new IImageProp(IImageProp::kUncompressed32, std::move(block), stride));
}

namespace {
IRGB imagePaletteColour(const CountedPointer<IPalette>& palette, unsigned index) {
    if (!palette)
        return IRGB(0u);
    return IRGB(palette->GetEntries()[index & 255]);
}
} // namespace

// Tries the sources in order: for run-length images the 8-bit buffer, the 32-bit buffer, then
// decoding the rows; otherwise the pixel block. Outside the image *out stays untouched.
bool IImageBase::GetPixel(tPoint<int> p, IRGB* out) {
    if (p.x < 0 || p.x >= m_width || p.y < 0 || p.y >= m_height)
        return false;
    IRGB colour(0u);
    bool visible = true;
    if (m_isRLE) {
        if (IImageProp* prop = GetProp(IImageProp::kUncompressed8)) {
            colour = imagePaletteColour(m_palette, prop->GetBlock()[size_t(p.y) * prop->GetStride() + p.x]);
        } else if (IImageProp* prop32 = GetProp(IImageProp::kUncompressed32)) {
            uint32_t word;
            // memcpy avoids assuming that the byte address is aligned for a 32-bit read.
            std::memcpy(&word, prop32->GetBlock() + size_t(p.y) * prop32->GetStride() + 4 * size_t(p.x), 4);
            colour = IRGB(word);
            visible = colour.alpha != 0;
        } else if (m_pixelFormat == kPixRLEAlpha8 || m_pixelFormat == kPixRLE8) {
            const unsigned w = unsigned(m_width), h = unsigned(m_height);
            const uint8_t index = m_pixelFormat == kPixRLEAlpha8
                                      ? iRLEAlphaIterator(GetRLEPtr(), GetRLEEndPtr(), w, h)
                                            .GetColorIndexAt(unsigned(p.x), unsigned(p.y))
                                      : iRLEIterator(GetRLEPtr(), GetRLEEndPtr(), w, h)
                                            .GetColorIndexAt(unsigned(p.x), unsigned(p.y));
            colour = imagePaletteColour(m_palette, index);
            visible = index != 0;
        }
    } else if (m_pixelFormat == kPix32 || m_pixelFormat == kPix32Alpha || m_pixelFormat == kPixPalette8) {
        // Pixel (3, 2) of a kPix32 image with stride 40 starts at 2 × 40 + 3 × 4 = 92.
        const size_t at =
            size_t(p.y) * size_t(m_stride) + size_t(p.x) * (m_pixelFormat == kPixPalette8 ? 1 : 4);
        const uint8_t* base = GetPtr(true, kMemoryRead);
        const size_t size = size_t(GetEndPtr() - base);
        const size_t need = m_pixelFormat == kPixPalette8 ? 1 : 4;
        // All bytes of the pixel must lie in the block: offset 92 with 4 bytes needs a size of at
        // least 96.
        if (base != nullptr && at + need <= size) {
            if (m_pixelFormat == kPixPalette8) {
                colour = imagePaletteColour(m_palette, base[at]);
                visible = base[at] != 0;
            } else {
                uint32_t word;
                std::memcpy(&word, base + at, 4);
                colour = IRGB(word);
                visible = colour.alpha != 0;
            }
        }
        // Runs also when nothing could be read, since GetPtr was called either way.
        ReturnPtr();
    }
    if (out != nullptr)
        *out = colour;
    return visible;
}

int IImageBase::GetImageSize() {
    if (m_pixelFormat == kPixRLE8 || m_pixelFormat == kPixRLEAlpha8)
        return int(GetRLEEndPtr() - GetRLEPtr());
    const int size = int(GetEndPtr() - GetPtr(true, kMemoryRead));
    ReturnPtr();
    return size;
}

// The stride is left out; the caller's allocation has to set it.
void IImageBase::copyFieldsFrom(const IImageBase& other) {
    m_width = other.m_width;
    m_height = other.m_height;
    m_pixelFormat = other.m_pixelFormat;
    m_isRLE = other.m_isRLE;
    m_rleWord = other.m_rleWord;
    m_hasAlpha = other.m_hasAlpha;
    m_transparentColor = other.m_transparentColor;
    m_rleKind = other.m_rleKind;
    m_rleFlag = other.m_rleFlag;
    m_palette = other.m_palette;
}

MemoryImage::MemoryImage(const MemoryImage& other) : IImageBase() {
    // Must come before AllocateRLEData, which keeps the palette only if the format already held is
    // a palette format.
    copyFieldsFrom(other);
    auto& source = const_cast<MemoryImage&>(other);
    if (other.m_pixelFormat == kPixRLE8 || other.m_pixelFormat == kPixRLEAlpha8) {
        const PixelFormat_t format = other.m_pixelFormat;
        const int32_t word = other.m_rleWord, kind = other.m_rleKind, flag = other.m_rleFlag;
        AllocateRLEData(other.m_width, other.m_height, const_cast<uint8_t*>(source.GetRLEPtr()),
                        uint32_t(other.m_size), true);
        // The copy reads its rows as the source does (AllocateRLEData alone would make a kPixRLE8 copy
        // kPixRLEAlpha8).
        m_pixelFormat = format;
        // AllocateRLEData has set the stride to the width and word, kind and flag to 0, 2 and 1,
        // so the source's values go in after it.
        m_stride = other.m_stride;
        m_rleWord = word;
        m_rleKind = kind;
        m_rleFlag = flag;
    } else {
        // Size and format already match the source after copyFieldsFrom, so it is this flag that
        // makes Allocate obtain a block.
        m_needsAllocation = true;
        Allocate(other.m_width, other.m_height, other.m_pixelFormat);
        ImageCopy(this, &source);
    }
}

void MemoryImage::allocateImage(int width, int height, PixelFormat_t format) {
    const size_t size =
        size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * size_t(GetNumberOfBytesPerPixel(format));
    // Emptying the fields first keeps pointer and size consistent if new throws. A zero size
    // leaves a null block, which ImageClear passes over.
    m_block.reset();
    m_size = 0;
    if (size > 0) {
        m_block.reset(new uint8_t[size]);
        m_size = size;
    }
}

void MemoryImage::allocateRLEData(uint8_t* data, uint32_t length, bool copy) {
    // The old block is freed before `data` is read, so `data` must not point into it.
    m_block.reset();
    m_size = 0;
    if (!copy) {
        // From here the block is deleted with delete[] by this image; the caller must not free it.
        m_block.reset(data);
        m_size = data != nullptr ? length : 0;
        return;
    }
    if (data == nullptr || length == 0)
        return;
    m_block.reset(new uint8_t[length]);
    std::memcpy(m_block.get(), data, length);
    m_size = length;
}

void ImageClear(IImageBase* image, IRGB) {
    uint8_t* begin = image->GetPtr(true, kMemoryWrite);
    if (begin != nullptr) {
        const size_t wanted =
            size_t(std::max(image->GetHeight(), 0)) * size_t(std::max(image->GetStride(), 0));
        // With height 4 and stride 30, 120 bytes are wanted; a block of 100 gets 100 cleared. The
        // −1 of an image not yet allocated counts as 0.
        std::memset(begin, 0, std::min(wanted, size_t(image->GetEndPtr() - begin)));
    }
    image->ReturnPtr();
}

void ImageCopy(IImageBase* destination, IImageBase* source) {
    const uint8_t* from = source->GetPtr(true, kMemoryRead);
    uint8_t* to = destination->GetPtr(true, kMemoryWrite);
    if (from != nullptr && to != nullptr) {
        const size_t fromSize = size_t(source->GetEndPtr() - from);
        const size_t toSize = size_t(destination->GetEndPtr() - to);
        const size_t fromStride = size_t(std::max(source->GetStride(), 0));
        const size_t toStride = size_t(std::max(destination->GetStride(), 0));
        // Bytes are copied without converting formats: strides 40 and 30 give 30 bytes a row, each
        // image stepping by its own stride.
        const size_t rowBytes = std::min(fromStride, toStride);
        const int rows = std::min(source->GetHeight(), destination->GetHeight());
        for (int y = 0; y < rows && rowBytes > 0; ++y) {
            const size_t a = size_t(y) * fromStride, b = size_t(y) * toStride;
            // Offsets grow with y, so once a row overruns either block no later row can fit.
            if (a + rowBytes > fromSize || b + rowBytes > toSize)
                break;
            std::memcpy(to + b, from + a, rowBytes);
        }
    }
    destination->ReturnPtr();
    source->ReturnPtr();
}
