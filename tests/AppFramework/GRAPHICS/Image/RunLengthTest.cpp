// Run-length rows: both row formats against a NumPy decoder (fill on and off, 8- and 32-bit output), the
// sub-image reader against the whole rows, the format's small cases, and damaged data staying in bounds.
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Image/iRLEAlphaIterator.h"
#include "AppFramework/GRAPHICS/Image/iRLEIterator.h"
#include "AppFramework/GRAPHICS/Image/iRLESubImageIterator.h"
#include "AppFramework/GRAPHICS/Image/iRLEWideRows.h"
#include "TestSupport/Hex.h"
#include "TestSupport/RunProgram.h"

namespace runlengthtest {

using Bytes = std::vector<uint8_t>;

// The AVX-512 row decoders on or off (where the processor has them) for a scope; on again after it.
class WideDecoders {
public:
    explicit WideDecoders(bool on) { rlewide::setEnabled(on); }
    ~WideDecoders() { rlewide::setEnabled(true); }
    WideDecoders(const WideDecoders&) = delete;
    WideDecoders& operator=(const WideDecoders&) = delete;
};

// "-" stands for no bytes: testsupport::bytes ignores its lone character.
Bytes fromHex(const std::string& hex) {
    const ByteString b = testsupport::bytes(hex);
    return Bytes(b.begin(), b.end());
}

struct ReferenceCase {
    int format = 0;
    unsigned width = 0, height = 0;
    Bytes data, palette, index[2], rgba[2];
};

// The reference's cases from its random generator's seed (32 when none is given).
std::vector<ReferenceCase> loadReference(const std::string& seed = "32") {
    std::istringstream lines(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AppFramework/GRAPHICS/rle_reference.py"), seed}));
    std::vector<ReferenceCase> cases;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        ReferenceCase c;
        std::string data, palette, i0, i1, r0, r1;
        f >> c.format >> c.width >> c.height >> data >> palette >> i0 >> i1 >> r0 >> r1;
        c.data = fromHex(data);
        c.palette = fromHex(palette);
        c.index[0] = fromHex(i0);
        c.index[1] = fromHex(i1);
        c.rgba[0] = fromHex(r0);
        c.rgba[1] = fromHex(r1);
        cases.push_back(std::move(c));
    }
    return cases;
}

// Decodes row by row into buffers pre-filled as the reference's are.
void decodeRows(const ReferenceCase& c, bool fill, Bytes& index, Bytes& rgba) {
    const auto* palette = reinterpret_cast<const RGBA_t*>(c.palette.data());
    index.assign(size_t(c.width) * c.height, 0xEE);
    std::vector<uint32_t> words(size_t(c.width) * c.height, 0xEEEEEEEEu);
    const uint8_t* begin = c.data.data();
    const uint8_t* end = begin + c.data.size();
    if (c.format == 32) {
        iRLEIterator a(begin, end, c.width, c.height), b(begin, end, c.width, c.height);
        for (unsigned y = 0; y < c.height; ++y) {
            a.UnPackRow(index.data() + y * c.width, fill);
            b.UnPackRow32(palette, words.data() + y * c.width, fill);
        }
        EXPECT_EQ(a.GetCursor(), end);
    } else {
        iRLEAlphaIterator a(begin, end, c.width, c.height), b(begin, end, c.width, c.height);
        for (unsigned y = 0; y < c.height; ++y) {
            a.UnPackRow(index.data() + y * c.width, fill);
            b.UnPackRow32(palette, words.data() + y * c.width, fill);
        }
        EXPECT_EQ(a.GetCursor(), end);
    }
    rgba.resize(words.size() * 4);
    std::memcpy(rgba.data(), words.data(), rgba.size());
}

// With and without the AVX-512 row decoders (the 32-bit rows take them where the processor has them).
TEST(RunLengthRows, DecodeLikeTheNumPyReference) {
    const std::vector<ReferenceCase> cases = loadReference();
    ASSERT_FALSE(cases.empty());
    for (bool wide : {true, false}) {
        WideDecoders decoders(wide);
        for (const ReferenceCase& c : cases) {
            SCOPED_TRACE(std::string(wide ? "wide " : "") + "format " + std::to_string(c.format) + " width " +
                         std::to_string(c.width));
            for (int fill = 0; fill < 2; ++fill) {
                Bytes index, rgba;
                decodeRows(c, fill != 0, index, rgba);
                EXPECT_EQ(index, c.index[fill]) << "fill " << fill;
                EXPECT_EQ(rgba, c.rgba[fill]) << "fill " << fill;
            }
        }
    }
}

// More images of the same kinds: the 32-bit decoders' fast path (packets writing past their own pixels, their
// headers read without branches) meets more rows wide enough for it.
TEST(RunLengthRows, DecodeLikeTheNumPyReferenceFromMoreSeeds) {
    for (const char* seed : {"1", "2", "3", "4"}) {
        const std::vector<ReferenceCase> cases = loadReference(seed);
        for (bool wide : {true, false}) {
            WideDecoders decoders(wide);
            for (const ReferenceCase& c : cases) {
                SCOPED_TRACE(std::string(wide ? "wide " : "") + "seed " + seed + " format " +
                             std::to_string(c.format) + " width " + std::to_string(c.width));
                for (int fill = 0; fill < 2; ++fill) {
                    Bytes index, rgba;
                    decodeRows(c, fill != 0, index, rgba);
                    EXPECT_EQ(rgba, c.rgba[fill]) << "fill " << fill;
                }
            }
        }
    }
}

// Random rows of both formats for the decoders' comparison: runs and literal blocks of any length (some past
// the row width), mode bytes often or seldom, zero-pixel packets; a third of the blocks cut at a random byte,
// some with bytes changed, some wholly random bytes.
Bytes randomRows(std::mt19937& rng, bool alpha, unsigned width, unsigned height) {
    Bytes d;
    const unsigned style = rng() % 4;
    if (style == 3) {
        d.resize(rng() % 4000);
        for (uint8_t& b : d)
            b = uint8_t(rng());
        return d;
    }
    int mode = iRLEAlphaIterator::kStartMode;
    for (unsigned y = 0; y < height; ++y) {
        unsigned left = width;
        while (left > 0 || rng() % 8 == 0) {
            if (alpha && rng() % (style == 0 ? 3 : 30) == 0) {
                mode = int(251 + rng() % 5);
                d.push_back(uint8_t(mode));
            }
            const unsigned longest = style == 1 ? 251 : 90;
            unsigned run =
                rng() % 3 == 0 ? 0 : std::min(left + (rng() % 10 == 0 ? 50 : 0), unsigned(rng() % longest));
            const unsigned rest = left - std::min(left, run) + (rng() % 10 == 0 ? 30 : 0);
            const unsigned literals =
                rng() % 3 == 0 ? 0 : std::min(rest, unsigned(rng() % (style == 1 ? 256 : 40)));
            const uint8_t value = rng() % 4 == 0 ? 0 : uint8_t(rng());
            d.push_back(uint8_t(run));
            if (!alpha || run != 0) {
                d.push_back(value);
                if (alpha && value != 0 && (mode & 2))
                    d.push_back(uint8_t(rng()));
            }
            d.push_back(uint8_t(literals));
            const unsigned unit = alpha && (mode & 1) ? 2 : 1;
            for (unsigned i = 0; i < literals * unit; ++i)
                d.push_back(uint8_t(rng()));
            left -= std::min(left, run + literals);
        }
    }
    if (rng() % 3 == 0 && !d.empty())
        d.resize(rng() % d.size());
    if (rng() % 10 == 0)
        for (int k = 0; k < 3 && !d.empty(); ++k)
            d[rng() % d.size()] = uint8_t(rng());
    return d;
}

// The AVX-512 row decoders against the others on random, cut and damaged rows: the same pixels (and the same
// untouched ones), cursor and mode after every row, fill on and off.
TEST(RunLengthRows, WideDecodersMatchTheOthers) {
    const WideDecoders restore(true); // on again however the test ends
    if (!rlewide::enabled())
        GTEST_SKIP() << "the processor has no AVX-512";
    std::mt19937 rng(2131);
    RGBA_t palette[256];
    for (unsigned round = 0; round < 3000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (RGBA_t& e : palette)
            e = RGBA_t{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        const bool alpha = round % 2 == 1;
        // Some rows about 4096 pixels wide: their literal blocks span many of the windows of looked-up data
        // the wide decoders copy literal entries from.
        const unsigned width = round % 40 < 2 ? 4090 + rng() % 12 : rng() % 4 == 0 ? rng() % 20 : rng() % 700;
        const unsigned height = 1 + rng() % 5;
        const Bytes rows = randomRows(rng, alpha, width, height);
        // An exact-size copy: a read past the end is a sanitizer report.
        auto copy = std::make_unique<uint8_t[]>(rows.size() + 1);
        if (!rows.empty())
            std::memcpy(copy.get(), rows.data(), rows.size());
        const uint8_t* begin = copy.get();
        const uint8_t* end = begin + rows.size();
        for (bool fill : {false, true}) {
            std::vector<uint32_t> before(width + 1);
            for (uint32_t& w : before)
                w = uint32_t(rng());
            std::vector<uint32_t> wide = before, other = before;
            iRLEIterator plainWide(begin, end, width, height), plainOther(begin, end, width, height);
            iRLEAlphaIterator alphaWide(begin, end, width, height), alphaOther(begin, end, width, height);
            for (unsigned y = 0; y < height; ++y) {
                if (alpha) {
                    rlewide::setEnabled(true);
                    alphaWide.UnPackRow32(palette, wide.data(), fill);
                    rlewide::setEnabled(false);
                    alphaOther.UnPackRow32(palette, other.data(), fill);
                    ASSERT_EQ(alphaWide.GetCursor(), alphaOther.GetCursor())
                        << "row " << y << " fill " << fill;
                    ASSERT_EQ(alphaWide.GetMode(), alphaOther.GetMode()) << "row " << y << " fill " << fill;
                } else {
                    rlewide::setEnabled(true);
                    plainWide.UnPackRow32(palette, wide.data(), fill);
                    rlewide::setEnabled(false);
                    plainOther.UnPackRow32(palette, other.data(), fill);
                    ASSERT_EQ(plainWide.GetCursor(), plainOther.GetCursor())
                        << "row " << y << " fill " << fill;
                }
                ASSERT_EQ(wide, other) << "row " << y << " fill " << fill;
            }
        }
    }
}

TEST(RunLengthRows, WholeImageDecodingMatchesRowsAtItsStride) {
    for (const ReferenceCase& c : loadReference()) {
        const auto* palette = reinterpret_cast<const RGBA_t*>(c.palette.data());
        const uint8_t* begin = c.data.data();
        const uint8_t* end = begin + c.data.size();
        unsigned stride8 = 0, stride32 = 0;
        std::unique_ptr<uint8_t[]> index;
        std::unique_ptr<uint32_t[]> words;
        if (c.format == 32) {
            index = iRLEIterator(begin, end, c.width, c.height).UnPack(stride8);
            words = iRLEIterator(begin, end, c.width, c.height).UnPack32(palette, stride32);
            EXPECT_EQ(stride32, ((c.width + 3) & ~3u) * 4);
        } else {
            index = iRLEAlphaIterator(begin, end, c.width, c.height).UnPack(stride8);
            words = iRLEAlphaIterator(begin, end, c.width, c.height).UnPack32(palette, stride32);
            EXPECT_EQ(stride32, c.width * 4);
        }
        EXPECT_EQ(stride8, (c.width + 3) & ~3u);
        for (unsigned y = 0; y < c.height; ++y) {
            EXPECT_EQ(0, std::memcmp(index.get() + y * stride8, c.index[1].data() + y * c.width, c.width));
            EXPECT_EQ(0, std::memcmp(reinterpret_cast<const uint8_t*>(words.get()) + y * stride32,
                                     c.rgba[1].data() + y * c.width * 4, c.width * 4));
        }
        // Every pixel through GetColorIndexAt (fresh iterators: the plain one skips from its cursor).
        for (unsigned y = 0; y < c.height; ++y)
            for (unsigned x = 0; x < c.width; x += 1 + c.width / 9) {
                uint8_t got;
                if (c.format == 32) {
                    got = iRLEIterator(begin, end, c.width, c.height).GetColorIndexAt(x, y);
                    ASSERT_EQ(got, c.index[1][y * c.width + x]) << x << "," << y;
                } else {
                    iRLEAlphaIterator it(begin, end, c.width, c.height);
                    got = it.GetColorIndexAt(x, y);
                    // A literal pair of alpha 0 reads as 0; everything else is the decoded index.
                    const uint8_t decoded = c.index[1][y * c.width + x];
                    ASSERT_TRUE(got == decoded || got == 0) << x << "," << y;
                }
            }
    }
}

TEST(RunLengthRows, SubImageRowsAreTheColumnsOfTheWholeRows) {
    for (const ReferenceCase& c : loadReference()) {
        if (c.format != 32)
            continue;
        const int w = int(c.width);
        const int cuts[][2] = {{0, w}, {1, w - 1}, {w / 3, w / 3}, {w / 2, 1}, {w - 1, 1}, {0, 1}};
        for (const auto& cut : cuts) {
            if (cut[1] <= 0 || cut[0] + cut[1] > w)
                continue;
            for (int fill = 0; fill < 2; ++fill) {
                iRLESubImageIterator it(c.data.data(), uint32_t(c.data.size()), w,
                                        tRect<int>(cut[0], 0, cut[0] + cut[1], int(c.height)));
                for (unsigned y = 0; y < c.height; ++y) {
                    Bytes row(size_t(cut[1]), 0xEE);
                    it.UnPackRow(row.data(), cut[1], fill != 0);
                    const Bytes expected(c.index[fill].begin() + y * w + cut[0],
                                         c.index[fill].begin() + y * w + cut[0] + cut[1]);
                    ASSERT_EQ(row, expected) << "cut " << cut[0] << "+" << cut[1] << " row " << y;
                    EXPECT_EQ(it.GetColumn(), 0);
                }
                EXPECT_EQ(it.GetCursor(), c.data.data() + c.data.size());
            }
        }
    }
}

TEST(RunLengthRows, SmallCasesOfBothFormats) {
    // L = 3 transparent, then the literals 7 and 9: untouched or zero under the run.
    const Bytes plain = {3, 0, 2, 7, 9};
    for (bool fill : {false, true}) {
        Bytes row(5, 0xEE);
        iRLEIterator(plain.data(), plain.data() + plain.size(), 5, 1).UnPackRow(row.data(), fill);
        const uint8_t under = fill ? 0 : 0xEE;
        EXPECT_EQ(row, (Bytes{under, under, under, 7, 9}));
    }
    // Mode 254: four pixels of index 5 at alpha 128; then 4, 0, 0 in the same mode carries no alpha byte;
    // then a packet of L = 0 and N = 0 is two bytes long.
    const Bytes alpha = {254, 4, 5, 128, 0, 4, 0, 0, 0, 0};
    RGBA_t palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = RGBA_t{uint8_t(i), uint8_t(i + 1), uint8_t(i + 2), 0x77};
    std::vector<uint32_t> px(8, 0xEEEEEEEEu);
    iRLEAlphaIterator it(alpha.data(), alpha.data() + alpha.size(), 8, 1);
    it.UnPackRow32(palette, px.data(), false);
    EXPECT_EQ(px[0], 0x80070605u);
    EXPECT_EQ(px[3], 0x80070605u);
    EXPECT_EQ(px[4], 0xEEEEEEEEu);
    EXPECT_EQ(it.GetCursor(), alpha.data() + 8); // the zero packet belongs to no row of 8
    EXPECT_EQ(it.GetMode(), 254);
    // L = 0 and N = 0 take two bytes: the literals 7 and 8 follow directly.
    const Bytes zero = {0, 0, 0, 2, 7, 8};
    Bytes two(2);
    iRLEAlphaIterator(zero.data(), zero.data() + zero.size(), 2, 1).UnPackRow(two.data(), true);
    EXPECT_EQ(two, (Bytes{7, 8}));
}

TEST(RunLengthRows, RowsOfManyPacketsDecodeWhole) {
    // Alpha runs (mode 254): 700 one-pixel runs, then six runs of 100 pixels, then a switch to pairs (mode
    // 255) and one pair; two such rows. The 32-bit decoder keeps only the first packets of a row for its fast
    // path.
    std::vector<RGBA_t> palette(256);
    for (int i = 0; i < 256; ++i)
        palette[size_t(i)] = RGBA_t{uint8_t(i), uint8_t(i * 7), uint8_t(255 - i), 255};
    auto word = [&](unsigned index, unsigned alpha) {
        return (rleEntryWord(palette.data(), index) & 0x00FFFFFFu) | (alpha << 24);
    };
    const unsigned width = 700 + 600 + 1;
    Bytes data = {254};
    std::vector<uint32_t> want;
    for (int row = 0; row < 2; ++row) {
        if (row == 1)
            data.push_back(254);
        for (unsigned i = 0; i < 700; ++i) {
            const unsigned value = (i + unsigned(row)) % 256, alpha = (i * 3) % 256;
            data.insert(data.end(), {1, uint8_t(value)});
            if (value != 0)
                data.push_back(uint8_t(alpha));
            data.push_back(0);
            want.push_back(value != 0 ? word(value, alpha) : rleEntryWord(palette.data(), 0));
        }
        for (unsigned i = 0; i < 6; ++i) {
            data.insert(data.end(), {100, 7, 200, 0});
            want.insert(want.end(), 100, word(7, 200));
        }
        data.insert(data.end(), {255, 0, 1, 9, 77});
        want.push_back(word(9, 77));
    }
    iRLEAlphaIterator it(data.data(), data.data() + data.size(), width, 2);
    std::vector<uint32_t> got(size_t(width) * 2, 0xEEEEEEEEu);
    it.UnPackRow32(palette.data(), got.data(), true);
    it.UnPackRow32(palette.data(), got.data() + width, true);
    EXPECT_EQ(it.GetCursor(), data.data() + data.size());
    EXPECT_EQ(got, want);
}

TEST(RunLengthRows, ModeCarriesAcrossRowsAndBookmarksRestoreIt) {
    // Row 0: two literals in mode 252, then mode 253 and one pair; row 1: two pairs in the carried mode.
    const Bytes data = {0, 2, 1, 2, 253, 0, 1, 3, 200, 0, 3, 4, 0, 5, 9, 6, 1};
    iRLEAlphaIterator it(data.data(), data.data() + data.size(), 3, 2);
    iRLEAlphaIterator::iRLEBookMark top;
    it.GetBookMark(top);
    Bytes row(3);
    it.UnPackRow(row.data(), true);
    EXPECT_EQ(row, (Bytes{1, 2, 3}));
    it.UnPackRow(row.data(), true);
    EXPECT_EQ(row, (Bytes{4, 5, 6}));
    // Back to the first row with the mode it started in: it reads as it did the first time.
    it.SetBookMark(top);
    it.UnPackRow(row.data(), true);
    EXPECT_EQ(row, (Bytes{1, 2, 3}));
    // GetColorIndexAt restarts at the top in mode 252, whatever mode the iterator is in; a pair whose alpha
    // is 0 reads as index 0.
    EXPECT_EQ(it.GetColorIndexAt(1, 0), 2);
    EXPECT_EQ(it.GetColorIndexAt(0, 1), 0); // pair (4, 0)
    EXPECT_EQ(it.GetColorIndexAt(1, 1), 5);
    EXPECT_EQ(it.GetColorIndexAt(3, 1), 0); // beyond the width
}

TEST(RunLengthRows, SkipRowsReportsTheRowsPassed) {
    const Bytes plain = {2, 1, 0, 0, 0, 2, 8, 9}; // two rows of width 2
    struct Case {
        unsigned ask, got;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{5, 2}}) {
        iRLEIterator it(plain.data(), plain.data() + plain.size(), 2, 2);
        EXPECT_EQ(it.SkipRows(c.ask), c.got) << c.ask;
    }
    iRLESubImageIterator sub(plain.data(), uint32_t(plain.size()), 2, tRect<int>(0, 0, 2, 2));
    EXPECT_EQ(sub.SkipRows(7), 2);
    sub.ResetToTop();
    EXPECT_EQ(sub.GetCursor(), plain.data());
    const Bytes alpha = {253, 0, 2, 1, 9, 2, 9, 255, 1, 3, 7, 0}; // pairs, then a run with alpha
    iRLEAlphaIterator it(alpha.data(), alpha.data() + alpha.size(), 2, 3);
    EXPECT_EQ(it.SkipRows(3), 1u); // the second row's run is one pixel of two: the data ends
}

TEST(RunLengthRows, SubImageResumesInsideCutPackets) {
    // One row of 10: a run of 4 (value 6), then 6 literals 1..6.
    const Bytes data = {4, 6, 6, 1, 2, 3, 4, 5, 6};
    // Left edge inside the run: the rest of the run comes first.
    iRLESubImageIterator a(data.data(), uint32_t(data.size()), 10, tRect<int>(2, 0, 8, 1));
    Bytes row(5, 0xEE);
    a.UnPackRow(row.data(), 5, false);
    EXPECT_EQ(row, (Bytes{6, 6, 1, 2, 3}));
    EXPECT_EQ(a.GetCursor(), data.data() + data.size());
    // A right margin that begins inside the literals ends at the next row.
    iRLESubImageIterator b(data.data(), uint32_t(data.size()), 10, tRect<int>(5, 0, 7, 1));
    Bytes two(2);
    b.UnPackRow(two.data(), 2, true);
    EXPECT_EQ(two, (Bytes{2, 3}));
    EXPECT_EQ(b.GetCursor(), data.data() + data.size());
    EXPECT_EQ(b.GetState(), 0);
    // Part by part: a pending run, then pending literals.
    iRLESubImageIterator c(data.data(), uint32_t(data.size()), 10, tRect<int>(0, 0, 10, 1));
    Bytes out(10, 0xEE);
    c.processCols(3, out.data(), false);
    EXPECT_EQ(c.GetState(), 1);
    EXPECT_EQ(c.GetPending(), 1);
    c.processCols(3, out.data() + 3, false);
    EXPECT_EQ(c.GetState(), 2);
    c.processCols(4, out.data() + 6, false);
    EXPECT_EQ(out, (Bytes{6, 6, 6, 6, 1, 2, 3, 4, 5, 6}));
}

// Damaged data: rows that claim more than the block holds, runs that overshoot the width, cut headers. Each
// block is an exact-size heap copy so that a read past its end is a sanitizer report.
TEST(RunLengthRows, DamagedDataStaysInsideBothBuffers) {
    const std::vector<Bytes> blocks = {
        {},           {5},         {200, 3},           {255, 9, 255, 1, 2},  {0, 0, 0, 0, 0, 0},
        {2, 1, 40},   {251},       {254, 200, 7},      {253, 0, 200, 1},     {255, 3, 4},
        {3, 0, 2, 7}, {252, 0, 0}, {250, 1, 1, 2, 60}, {0, 1, 255, 1, 2, 3},
    };
    RGBA_t palette[256] = {};
    for (const Bytes& block : blocks) {
        for (unsigned width : {0u, 1u, 3u, 40u}) {
            auto copy = std::make_unique<uint8_t[]>(block.size() + 1);
            if (!block.empty())
                std::memcpy(copy.get(), block.data(), block.size());
            const uint8_t* begin = copy.get();
            const uint8_t* end = begin + block.size();
            Bytes row(width + 1, 0xEE);
            std::vector<uint32_t> words(width + 1, 0xEEEEEEEEu);
            Bytes rgb(3 * width + 1, 0xEE);
            for (int pass = 0; pass < 3; ++pass) {
                iRLEIterator p(begin, end, width, 3);
                p.UnPackRow(row.data(), true);
                p.UnPackRow24(palette, rgb.data(), true);
                p.UnPackRow32(palette, words.data(), true);
                iRLEAlphaIterator a(begin, end, width, 3);
                a.UnPackRow(row.data(), true);
                a.UnPackRow32(palette, words.data(), true);
                iRLESubImageIterator s(begin, uint32_t(block.size()), int(width), tRect<int>(1, 0, 2, 1));
                s.UnPackRow(row.data(), 1, true);
                s.UnPackRow(row.data(), 1, true);
            }
            EXPECT_EQ(row.back(), 0xEE);
            EXPECT_EQ(words.back(), 0xEEEEEEEEu);
            EXPECT_EQ(rgb.back(), 0xEE);
            unsigned stride;
            iRLEIterator(begin, end, width, 3).UnPack(stride);
            iRLEAlphaIterator(begin, end, width, 3).UnPack32(palette, stride);
            // A row of width 0 takes no bytes; any other row at least one packet header.
            if (width > 0) {
                EXPECT_LE(iRLEIterator(begin, end, width, 3).SkipRows(9), block.size() / 3);
            }
            EXPECT_LT(iRLEAlphaIterator(begin, end, width, 3).GetColorIndexAt(width, 0), 1);
        }
    }
}

} // namespace runlengthtest
