/*
 * Checks the row functions that write 32-bit pixels against results computed by a Python script,
 * then two situations built by hand: run-length rows too wide for the row buffers and 8-bit rows
 * without a palette. Each case line of the script is turned into buffers and an iRowInfo, the
 * function is found by its name, and it is called once. The whole destination buffer is then
 * compared, so stray writes around the row count as failures too. For run-length rows the
 * iterator's end position is compared as well, because the next row would be read from there.
 */
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Blit/BltRows.h"
#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "AppFramework/GRAPHICS/Image/iRLEAlphaIterator.h"
#include "AppFramework/GRAPHICS/Image/iRLEIterator.h"
#include "BltReferenceLines.h"
#include "BltRowNames.h"
#include "TestSupport/Hex.h"
#include "TestSupport/RunProgram.h"

namespace bltrowstest {

using bltreference::fromHex;
using bltreference::ReferenceCase;
using bltreference::toHex;

// Every row function against the reference script's results on random rows and the edge values: the
// whole destination buffer (with two pixels past the row) must come out as computed there, and a
// run-length row must leave its iterator at the next row.
TEST(BltRowsTest, EveryRowFunctionMatchesTheReferenceFormulas) {
    // The script's printed text is the only source of expected values, so this test needs a Python
    // interpreter at this path.
    const bltreference::ReferenceLines reference = bltreference::readReferenceLines(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("Graphics/blit_rows_reference.py")}));
    // The message after << is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(reference.others.empty()) << reference.others.front();
    // 256 entries of four bytes make 1024. SetEntries reads that many through a cast pointer, so a
    // shorter palette has to stop the test here.
    ASSERT_EQ(reference.palette.size(), 1024u);
    CountedPointer<IPalette> palette(new IPalette);
    palette->SetEntries(0, 256, reinterpret_cast<const RGBA_t*>(reference.palette.data()));
    const std::vector<ReferenceCase>& cases = reference.cases;
    ASSERT_FALSE(cases.empty());
    std::map<std::string, int> seen;
    for (const ReferenceCase& c : cases) {
        // A case line carries whole buffers in hexadecimal, so the trace shows just its first 200
        // characters.
        SCOPED_TRACE(c.line.substr(0, 200));
        const BltFn fn = bltrownames::byName(c.fn);
        ASSERT_NE(fn, nullptr) << c.fn;
        ++seen[c.fn];
        // The source format sits between two underscores: bltFlip_i8_i32 matches, while blt_r8_i32
        // and blt_i32_i32 do not.
        const bool source8 = c.fn.find("_i8_") != std::string::npos;
        std::vector<uint8_t> row = fromHex(c.fields.at("row"));
        std::vector<uint8_t> mask = fromHex(c.fields.at("mask"));
        std::vector<uint8_t> rle = fromHex(c.fields.at("rle"));
        std::vector<uint8_t> dst = fromHex(c.fields.at("dst"));
        const std::vector<uint8_t> expected = fromHex(c.fields.at("out"));
        iRowInfo info;
        // dstoff counts 32-bit pixels, so an offset of 3 starts the row 12 bytes into the buffer.
        info.m_dst = dst.data() + c.num("dstoff") * 4;
        info.m_width = uint32_t(c.num("width"));
        info.m_dstFormat = c.fn.ends_with("_ia32") ? kPix32Alpha : kPix32;
        info.m_srcWidth = int32_t(c.num("srcw"));
        info.m_firstCol = int32_t(c.num("first"));
        info.m_endCol = int32_t(c.num("end"));
        info.m_rowStart = row.data();
        // srcoff counts source pixels, one byte each for palette indexes and four otherwise: an
        // offset of 5 is 5 or 20 bytes.
        info.m_src = row.data() + c.num("srcoff") * (source8 ? 1 : 4);
        info.m_imageWidth = int32_t(c.num("imgw"));
        info.m_mask = mask.empty() ? nullptr : mask.data();
        info.m_palette = palette;
        info.m_alpha = int32_t(c.num("alpha"));
        info.m_premultiplied = c.num("prem") != 0;
        // The key is written in hexadecimal, so it can't go through num(), which reads decimal.
        info.m_keyMask = uint32_t(std::stoul(c.fields.at("key"), nullptr, 16));
        const unsigned width = unsigned(info.m_srcWidth);
        // Both iterators are set over the same bytes and the row function uses the one for its
        // format. The other one's position means nothing, which is why the check after the call
        // picks the cursor by the function's name.
        iRLEIterator it(rle.data(), rle.data() + rle.size(), width, 2);
        iRLEAlphaIterator alphaIt(rle.data(), rle.data() + rle.size(), width, 2);
        if (!rle.empty()) {
            info.m_rle = &it;
            info.m_rleAlpha = &alphaIt;
        }
        fn(info);
        EXPECT_EQ(toHex(dst), toHex(expected));
        if (!rle.empty()) {
            const uint8_t* cursor =
                c.fn.find("_ra8_") != std::string::npos ? alphaIt.GetCursor() : it.GetCursor();
            EXPECT_EQ(cursor - rle.data(), c.num("next"));
        }
    }
    // Looking up a name that never ran adds it with a count of 0, so a listed function without
    // cases fails here instead of going unnoticed.
    for (const auto& [name, fn] : bltrownames::all())
        EXPECT_GT(seen[name], 0) << name << " has no reference cases";
}

// Run-length rows wider than the 6000-pixel row buffers draw nothing but still move to the next row.
TEST(BltRowsTest, RowsWiderThanTheBuffersDrawNothingAndStayInStep) {
    const unsigned width = 6001;
    std::vector<uint8_t> rle;
    // Splits the row into runs of at most 250 because the count has to fit in one byte. 6001
    // pixels give 24 runs of 250 and one of 1, at three bytes each, so rowBytes is 75.
    for (unsigned left = width; left > 0;) {
        const unsigned run = std::min(left, 250u);
        rle.insert(rle.end(), {uint8_t(run), 5, 0});
        left -= run;
    }
    const size_t rowBytes = rle.size();
    // One more run follows the row, so a function that reads too far has bytes to consume and ends
    // past offset 75.
    rle.insert(rle.end(), {1, 9, 0});
    CountedPointer<IPalette> palette(new IPalette);
    for (BltFn fn : {bltClipFlip_r8_i32, bltScale_r8_i32, bltClipFlip_ra8_i32, bltScale_ra8_i32,
                     bltClipFlip_ra8_ia32, bltScale_ra8_ia32}) {
        SCOPED_TRACE(bltrownames::nameOf(fn));
        // A recognisable value in each pixel makes any write show up in the comparison below.
        std::vector<uint32_t> dst(8, 0x12345678u);
        iRLEIterator it(rle.data(), rle.data() + rle.size(), width, 2);
        iRLEAlphaIterator alphaIt(rle.data(), rle.data() + rle.size(), width, 2);
        iRowInfo info;
        info.m_dst = reinterpret_cast<uint8_t*>(dst.data());
        info.m_width = 8;
        info.m_srcWidth = int32_t(width);
        info.m_firstCol = 0;
        info.m_endCol = 8;
        info.m_rle = &it;
        info.m_rleAlpha = &alphaIt;
        info.m_palette = palette;
        info.m_dstFormat = kPix32;
        fn(info);
        EXPECT_EQ(dst, std::vector<uint32_t>(8, 0x12345678u));
        const bool alpha = bltrownames::nameOf(fn).find("_ra8_") != std::string::npos;
        EXPECT_EQ(size_t((alpha ? alphaIt.GetCursor() : it.GetCursor()) - rle.data()), rowBytes);
    }
}

// Without a palette the 8-bit rows take the shared web palette's colours.
TEST(BltRowsTest, EightBitRowsWithoutAPaletteUseTheWebPalette) {
    // The first, second and last palette entries; m_palette is left unset on purpose.
    const uint8_t src[3] = {0, 1, 255};
    uint32_t dst[3] = {};
    iRowInfo info;
    info.m_dst = reinterpret_cast<uint8_t*>(dst);
    info.m_src = src;
    info.m_width = 3;
    info.m_srcWidth = 3;
    info.m_dstFormat = kPix32;
    blt_i8_i32(info);
    const RGBA_t* web = IPalette::GetWebPalette()->GetEntries();
    // The pixel and the palette entry have different types, so their four bytes are compared in
    // memory order.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(0, std::memcmp(&dst[i], &web[src[i]], 4)) << i;
}

} // namespace bltrowstest
