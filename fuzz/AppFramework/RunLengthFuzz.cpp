// Fuzz target for the run-length row decoders: the first four bytes choose the width, the height and the
// source rectangle's columns; every decoder operation of both row formats then runs over the rest, the
// sub-image reader consuming each row in three parts; the 32-bit rows again with and without the AVX-512
// decoders, which must agree; the row functions onto 8-bit and 24-bit rows; last, an image holding the rows
// decodes them. Output buffers carry a guard past their end that no decoder may touch; reads past the data
// are the sanitizer's to find (the data is an exact-size heap copy).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "AppFramework/GRAPHICS/Blit/BltRows.h"
#include "AppFramework/GRAPHICS/Image/IImageBase.h"
#include "AppFramework/GRAPHICS/Image/iRLEAlphaIterator.h"
#include "AppFramework/GRAPHICS/Image/iRLEIterator.h"
#include "AppFramework/GRAPHICS/Image/iRLESubImageIterator.h"
#include "AppFramework/GRAPHICS/Image/iRLEWideRows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    const unsigned width = data[0] % 80;
    const unsigned height = 1 + data[1] % 6;
    const int left = int(data[2] % (width + 1));
    const int count = int(data[3] % (width + 1 - unsigned(left)));
    const size_t n = size - 4;
    std::unique_ptr<uint8_t[]> block(new uint8_t[n ? n : 1]);
    if (n > 0)
        std::memcpy(block.get(), data + 4, n);
    const uint8_t* begin = block.get();
    const uint8_t* end = begin + n;

    RGBA_t palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = RGBA_t{uint8_t(i), uint8_t(i), uint8_t(i), uint8_t(i)};
    constexpr uint8_t kGuard = 0xA5;
    std::vector<uint8_t> row(width + 1, kGuard);
    std::vector<uint8_t> rgb(3 * width + 1, kGuard);
    std::vector<uint32_t> words(width + 1, 0xA5A5A5A5u);
    for (int fill = 0; fill < 2; ++fill) {
        iRLEIterator a(begin, end, width, height), b(begin, end, width, height), c(begin, end, width, height);
        iRLEAlphaIterator d(begin, end, width, height), e(begin, end, width, height);
        iRLESubImageIterator s(begin, uint32_t(n), int(width),
                               tRect<int>(left, 0, left + count, int(height)));
        for (unsigned y = 0; y < height; ++y) {
            a.UnPackRow(row.data(), fill != 0);
            b.UnPackRow24(palette, rgb.data(), fill != 0);
            c.UnPackRow32(palette, words.data(), fill != 0);
            d.UnPackRow(row.data(), fill != 0);
            e.UnPackRow32(palette, words.data(), fill != 0);
            // Three parts: left margin, visible columns, right margin.
            s.processCols(left, nullptr, fill != 0);
            s.processCols(count, row.data(), fill != 0);
            s.processCols(int(width) - s.GetColumn(), nullptr, fill != 0);
            if (s.GetColumn() != int(width) && s.GetCursor() != end)
                __builtin_trap();
            s.UnPackRow(row.data(), count, fill != 0);
        }
    }
    if (row[width] != kGuard || rgb[3 * width] != kGuard || words[width] != 0xA5A5A5A5u)
        __builtin_trap();
    // The row functions onto 8-bit and 24-bit rows, straight and mirrored: nothing written past the row.
    {
        std::vector<uint8_t> straight(width + 1, kGuard), mirrored(width + 1, kGuard),
            deep(3 * width + 1, kGuard);
        iRLEIterator s8(begin, end, width, height), m8(begin, end, width, height),
            d24(begin, end, width, height);
        iRowInfo info;
        info.m_srcWidth = int32_t(width);
        info.m_width = width;
        for (unsigned y = 0; y < height; ++y) {
            info.m_dstFormat = kPixPalette8;
            info.m_rle = &s8;
            info.m_dst = straight.data();
            blt_r8_i8(info);
            info.m_rle = &m8;
            info.m_dst = mirrored.data();
            bltFlip_r8_i8(info);
            info.m_dstFormat = kPix24;
            info.m_rle = &d24;
            info.m_dst = deep.data();
            blt_r8_i24(info);
            if (s8.GetCursor() != m8.GetCursor() || s8.GetCursor() != d24.GetCursor())
                __builtin_trap();
        }
        if (straight[width] != kGuard || mirrored[width] != kGuard || deep[3 * width] != kGuard)
            __builtin_trap();
    }
    // The AVX-512 row decoders (where the processor has them) against the others: the same pixels, cursor and
    // mode after every row.
    for (int fill = 0; fill < 2; ++fill) {
        std::vector<uint32_t> wide(width + 1, 0xA5A5A5A5u), other(width + 1, 0xA5A5A5A5u);
        iRLEIterator pw(begin, end, width, height), po(begin, end, width, height);
        iRLEAlphaIterator aw(begin, end, width, height), ao(begin, end, width, height);
        for (unsigned y = 0; y < height; ++y) {
            rlewide::setEnabled(true);
            pw.UnPackRow32(palette, wide.data(), fill != 0);
            aw.UnPackRow32(palette, wide.data(), fill != 0);
            rlewide::setEnabled(false);
            po.UnPackRow32(palette, other.data(), fill != 0);
            ao.UnPackRow32(palette, other.data(), fill != 0);
            if (wide != other || pw.GetCursor() != po.GetCursor() || aw.GetCursor() != ao.GetCursor() ||
                aw.GetMode() != ao.GetMode())
                __builtin_trap();
        }
    }
    rlewide::setEnabled(true);
    unsigned stride = 0;
    iRLEIterator(begin, end, width, height).UnPack(stride);
    iRLEIterator(begin, end, width, height).UnPack32(palette, stride);
    iRLEAlphaIterator(begin, end, width, height).UnPack(stride);
    iRLEAlphaIterator(begin, end, width, height).UnPack32(palette, stride);
    iRLEIterator(begin, end, width, height).SkipRows(height);
    iRLEAlphaIterator(begin, end, width, height).SkipRows(height);
    iRLESubImageIterator(begin, uint32_t(n), int(width), tRect<int>()).SkipRows(int(height));
    for (unsigned x = 0; x <= width; x += 7)
        for (unsigned y = 0; y < height; ++y) {
            iRLEIterator(begin, end, width, height).GetColorIndexAt(x, y);
            iRLEAlphaIterator(begin, end, width, height).GetColorIndexAt(x, y);
        }
    // The same rows held by an image: its derived buffers and pixel reads.
    CountedPointer<MemoryImage> image(new MemoryImage);
    image->AllocateRLEData(int(width), int(height), block.get(), uint32_t(n), true);
    image->SetPalette(IPalette::GetWebPalette());
    IRGB colour;
    image->GetPixel({int(width) - 1, int(height) - 1}, &colour);
    image->UncompressImageTo8();
    image->UncompressImageTo32();
    image->GetPixel({0, 0}, &colour);
    return 0;
}
