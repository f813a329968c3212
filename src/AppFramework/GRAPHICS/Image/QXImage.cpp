/*
 * Loads an image file into one pixel block and checks that its contents fit the size it declares.
 * Load reads at most once per object; readCache opens the file and readStorage parses the header,
 * then keeps run-length rows packed after RowsWalk has checked them, unpacks 8-bit runs through
 * ExpandRuns, or copies other pixels as they are. Damaged input raises an IException, which
 * readStorage turns into a log line, an empty block and the result 0.
 */
#include "AppFramework/GRAPHICS/Image/QXImage.h"

#include <cstdio>
#include <cstring>

#include "AppFramework/GRAPHICS/Image/IImageCache.h"
#include "Res/Streams/ResStorage.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

// The load state is copied too, so Load on a copy of a loaded image returns the held result
// without reading.
QXImage::QXImage(const QXImage& other)
    : MemoryImage(other), m_loadState(other.m_loadState), m_keptValue1(other.m_keptValue1),
      m_keptValue2(other.m_keptValue2), m_assetVersion(other.m_assetVersion),
      m_formatVersion(other.m_formatVersion), m_loadResult(other.m_loadResult) {}

QXImage::~QXImage() {
    // The flag can outlast the entry, since removing an entry does not clear it; ImageDestroyed
    // then finds nothing to erase. Images that were never entered skip the cache's lock.
    if (isCached())
        IImageCache::ImageDestroyed(this);
}

unsigned QXImage::Load(const QXString<char>& name, unsigned version) {
    if (m_loadState == kLoadCalled)
        return m_loadResult;
    // Set before the read, so a failed read is not repeated on this object; IImageCache tries
    // again with a new image.
    m_loadState = kLoadCalled;
    if (name.empty())
        return 0;
    m_loadResult = readCache(name.c_str(), version);
    return m_loadResult;
}

// Treats the image as one sequence, so a run may cross a row's end. For a 5 × 1 image the bytes 3,
// 7, 2, 9, 10 give 7, 7, 7, 9, 10. Width and height must not be negative, which readStorage
// ensures.
std::unique_ptr<uint8_t[]> QXImage::ExpandRuns(const uint8_t* data, size_t size, int width, int height) {
    const size_t total = size_t(width) * size_t(height);
    std::unique_ptr<uint8_t[]> out(new uint8_t[total ? total : 1]());
    size_t at = 0;
    size_t p = 0;
    while (p < size) {
        if (size - p < 3)
            throw IException(IException::kFileHeader, "Image::readCache: a run is cut off");
        const size_t count = data[p], literals = data[p + 2];
        const uint8_t value = data[p + 1];
        // Both limits are written as subtractions that cannot wrap: at least 3 bytes are left
        // here, and `at` never passes total.
        if (literals > size - p - 3)
            throw IException(IException::kFileHeader, "Image::readCache: literals pass the data's end");
        if (count + literals > total - at)
            throw IException(IException::kFileHeader, "Image::readCache: runs pass the image's end");
        std::memset(out.get() + at, value, count);
        std::memcpy(out.get() + at + count, data + p + 3, literals);
        at += count + literals;
        p += literals + 3;
    }
    return out;
}

bool QXImage::RowsWalk(const uint8_t* data, size_t size, unsigned width, unsigned height,
                       PixelFormat_t format) {
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    // The mode holds until another mode byte replaces it, across packets and rows. Bit 2 adds a
    // byte after a nonzero run value and bit 1 makes each literal two bytes; 252 has neither bit
    // set.
    int mode = 252;
    for (unsigned y = 0; y < height; ++y) {
        unsigned pos = 0;
        while (pos < width) {
            unsigned run, literals;
            size_t literalBytes;
            if (format == kPixRLE8) {
                if (end - p < 3)
                    return false;
                run = p[0];
                literals = p[2];
                p += 3;
                literalBytes = literals;
            } else {
                // A byte of 251 or more is a mode, and the byte after it is a run count whatever
                // its value. For example 253, 5, 0, 2 and four more bytes describe 5 run pixels
                // and 2 literals of two bytes, 7 pixels in all.
                if (p < end && *p >= 251)
                    mode = *p++;
                if (p >= end)
                    return false;
                run = *p++;
                // A run of 0 has no value byte, so the literal count follows at once.
                if (run != 0) {
                    if (p >= end)
                        return false;
                    const uint8_t value = *p++;
                    if (value != 0 && (mode & 2)) {
                        if (p >= end)
                            return false;
                        ++p;
                    }
                }
                if (p >= end)
                    return false;
                literals = *p++;
                literalBytes = size_t(literals) * ((mode & 1) ? 2 : 1);
            }
            if (size_t(end - p) < literalBytes)
                return false;
            p += literalBytes;
            pos += run + literals;
        }
        // A packet may not cross into the next row: at width 10, a run of 3 from position 8 ends
        // at 11 and fails. Bytes left after the last row are not looked at.
        if (pos != width)
            return false;
    }
    return true;
}

unsigned QXImage::readCache(const char* name, unsigned version) {
    try {
        ResStorage s(FileVer(name, version, 0), false);
        if (s.Size() == 0)
            return 0;
        return readStorage(s, name);
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "RT", "QXImage", "readCache",
               "Caught IException reading image: " << name << " --> " << e);
    }
    return 0;
}

unsigned QXImage::readStorage(Storage& s, const char* name) {
    try {
        const uint32_t signature = s.ReadSig();
        if (signature != kSignature) {
            char message[64];
            std::snprintf(message, sizeof message, "Image::readCache: filesig is wrong : 0x%X", signature);
            throw IException(IException::kFileSignature, message);
        }
        m_formatVersion = s.ReadSig();
        m_assetVersion = s.ReadSig();
        unsigned width, height, size;
        int kept1, kept2;
        char bits;
        unsigned char runLength;
        s >> width >> height >> kept1 >> kept2 >> bits >> runLength >> size;
        m_width = int32_t(width);
        m_height = int32_t(height);
        m_keptValue1 = kept1;
        m_keptValue2 = kept2;
        m_isRLE = runLength == 1;
        // Drops any earlier pixels before the checks, so a header that is refused leaves no old
        // block under the new size.
        setBlock(nullptr, 0);
        if (size == 0)
            return 0;
        // Plain char may be signed or unsigned depending on the platform; the cast makes values
        // above 127 negative everywhere, and the test below refuses them.
        const int bitsPerPixel = static_cast<signed char>(bits);
        if (width == 0 || height == 0 || width > unsigned(kMaxDimension) || height > unsigned(kMaxDimension))
            throw IException(IException::kFileHeader, "Image::readCache: the image size is out of range");
        if (bitsPerPixel <= 0 || bitsPerPixel % 8 != 0)
            throw IException(IException::kFileHeader,
                             "Image::readCache: the bits per pixel are not whole bytes");
        const uint64_t stride = uint64_t(bitsPerPixel / 8) * width;
        const uint64_t pixels = uint64_t(width) * height;
        const bool runs = m_isRLE || bitsPerPixel == 8;
        // Plain pixels need every row in full: 100 × 50 at 32 bits has a stride of 400 and needs
        // 20000 bytes.
        if (!runs && uint64_t(size) < stride * height)
            throw IException(IException::kFileHeader, "Image::readCache: the data is shorter than the image");
        // Stops a tiny file from causing a huge allocation in ExpandRuns: 100 bytes can describe
        // at most 8500 pixels, so a 100 × 100 image is refused. The product is 64-bit and cannot
        // overflow.
        if (runs && pixels > kMaxPixelsPerByte * size)
            throw IException(IException::kFileHeader, "Image::readCache: the data cannot describe the image");
        ByteString data;
        s.readBytes(data, size);
        m_stride = int32_t(stride);
        if (!m_isRLE && bitsPerPixel == 8) {
            setBlock(ExpandRuns(reinterpret_cast<const uint8_t*>(data.data()), data.size(), int(width),
                                int(height)),
                     size_t(pixels));
        } else {
            std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
            std::memcpy(block.get(), data.data(), size);
            setBlock(std::move(block), size);
        }
        // The format version decides the packet layout, so this choice must come before RowsWalk,
        // which reads the rows by m_pixelFormat.
        if (m_isRLE)
            m_pixelFormat = m_formatVersion <= kLastPlainRLEVersion ? kPixRLE8 : kPixRLEAlpha8;
        else
            m_pixelFormat = bitsPerPixel == 32 ? kPix32 : kPixPalette8;
        m_hasAlpha = m_isRLE;
        m_needsAllocation = false;
        // Runs on the block already stored; a failed walk throws, and the handler below removes
        // that block again.
        if (m_isRLE && !RowsWalk(GetRLEPtr(), size, width, height, m_pixelFormat))
            throw IException(IException::kFileHeader, "Image::readCache: the rows do not describe the image");
        return m_assetVersion;
    } catch (const IException& e) {
        setBlock(nullptr, 0);
        QX_LOG(AppLog::kError, "RT", "QXImage", "readCache",
               "Caught IException reading image: " << name << " --> " << e);
    } catch (...) {
        QX_LOG(AppLog::kError, "RT", "QXImage", "readCache",
               "Caught unknown exception reading image: " << name);
    }
    return 0;
}
