// The row functions onto 8-bit palette and 24-bit canvases against NumPy's results: copies, mirrors,
// transparency, scaling, tiling, the blend through the colour converter's nearest-colour table and the
// run-length rows, over a table of sizes (around the eight-byte steps and long rows), source and destination
// offsets, cut tiles and scaled rows in both directions.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Blit/BltRows.h"
#include "AppFramework/GRAPHICS/Image/IColorConverter.h"
#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "AppFramework/GRAPHICS/Image/iRLEIterator.h"
#include "BltReferenceLines.h"
#include "BltRowNames.h"
#include "TestSupport/Hex.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedCurrentDir.h"
#include "TestSupport/ScopedTempDir.h"

namespace bltrowsnarrowtest {

using bltreference::fromHex;
using bltreference::ReferenceCase;
using bltreference::toHex;

// A palette of 256 entries (the converter's tables cover the palette's count).
class FullPalette : public IPalette {
public:
    explicit FullPalette(const std::vector<uint8_t>& bytes) {
        SetEntries(0, 256, reinterpret_cast<const RGBA_t*>(bytes.data()));
        m_count = 256;
    }
};

// The whole destination buffer (the bytes before the row's start and two pixels past it included) must come
// out as computed there, and a run-length row must leave its iterator at the next row.
TEST(BltRowsNarrowTest, EveryRowFunctionMatchesTheReference) {
    // The converter writes its table file under "cache" of the working folder.
    testsupport::ScopedTempDir dir;
    testsupport::ScopedCurrentDir cwd(dir.path());
    const bltreference::ReferenceLines reference = bltreference::readReferenceLines(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("Graphics/blit_rows_narrow_reference.py")}));
    EXPECT_TRUE(reference.others.empty()) << reference.others.front();
    ASSERT_EQ(reference.palette.size(), 1024u);
    const std::vector<ReferenceCase>& cases = reference.cases;
    ASSERT_FALSE(cases.empty());
    CountedPointer<IPalette> palette(new FullPalette(reference.palette));
    IColorConverter converter(*palette);

    std::map<std::string, int> seen;
    for (const ReferenceCase& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 240));
        const BltFn fn = bltrownames::byName(c.fn);
        ASSERT_NE(fn, nullptr) << c.fn;
        ++seen[c.fn];
        const std::vector<uint8_t> row = fromHex(c.fields.at("row"));
        const std::vector<uint8_t> rle = fromHex(c.fields.at("rle"));
        std::vector<uint8_t> dst = fromHex(c.fields.at("dst"));
        iRowInfo info;
        info.m_dst = dst.data() + c.num("dstoff");
        info.m_width = uint32_t(c.num("width"));
        info.m_dstFormat = c.fn.ends_with("_i24") ? kPix24 : kPixPalette8;
        info.m_srcWidth = int32_t(c.num("srcw"));
        info.m_rowStart = row.data();
        info.m_src = row.data() + c.num("srcoff");
        info.m_palette = palette;
        info.m_converter = c.num("conv") != 0 ? &converter : nullptr;
        info.m_alpha = int32_t(c.num("alpha"));
        iRLEIterator it(rle.data(), rle.data() + rle.size(), unsigned(info.m_srcWidth), 2);
        if (!rle.empty())
            info.m_rle = &it;
        fn(info);
        EXPECT_EQ(toHex(dst), c.fields.at("out"));
        if (!rle.empty())
            EXPECT_EQ(it.GetCursor() - rle.data(), c.num("next"));
    }
    for (const auto& [name, fn] : bltrownames::narrow())
        EXPECT_GT(seen[name], 0) << name << " has no reference cases";
}

} // namespace bltrowsnarrowtest
