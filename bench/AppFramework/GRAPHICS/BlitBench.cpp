// Blits onto a 1920 × 1080 32-bit canvas against references in the same run: copies, tiles and fills
// against memcpy / memset of the same bytes, the blends (global alpha, transparency, mask; straight and
// premultiplied) against pixman_image_composite32 OVER, and the unclipped run-length road against memcpy of
// the decoded bytes.
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <pixman.h>

#include "AppFramework/GRAPHICS/Blit/iBlockBlitter32.h"
#include "AppFramework/GRAPHICS/Blit/iRLEBlitter32.h"
#include "AppFramework/GRAPHICS/Image/IImageBase.h"
#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "Support/BenchRatios.h"

namespace blitbench {

// Times the block and run-length blitters and, in the same run, the plain memory or pixman work
// they are measured against. Apart from the run-length picture, the images sit in one Shared
// object that is built on first use, before a timed loop starts. Each blitter call gets a state
// from blitState, and a benchmark changes only the fields its case needs. Both sides write to the
// same canvas and nothing clears it in between, so a blend starts from the pixels the previous
// work left. The pairs at the end tie each blitter benchmark to its reference by name.
constexpr int kW = 1920, kH = 1080;

class BenchImage : public MemoryImage {
public:
    // The seed fixes the pixel sequence, so each run blits the same data. Premultiplying scales
    // each colour byte by alpha / 255, rounded down, so no colour exceeds its alpha: 0x80FF4020
    // has alpha 128, and 255, 64 and 32 become 128, 32 and 16, giving 0x80802010.
    BenchImage(int w, int h, PixelFormat_t f, bool premultiplied, uint32_t seed) {
        Allocate(w, h, f);
        std::mt19937 rng(seed);
        uint32_t* p = Pixels();
        for (int i = 0; i < w * h; ++i) {
            uint32_t v = rng();
            if (premultiplied) {
                const uint32_t a = v >> 24;
                uint32_t out = a << 24;
                for (int s = 0; s < 24; s += 8)
                    out |= ((((v >> s) & 255) * a) / 255) << s;
                v = out;
            }
            p[i] = v;
        }
    }
    // Takes packet bytes in the layout runLengthRows writes; the pixels are indices, hence the
    // palette. The casts keep the low 8 bits, so entry 100 gets 100, 44 (300 - 256) and 188 (700 -
    // 512).
    BenchImage(int w, int h, std::vector<uint8_t>& rows) {
        AllocateRLEData(w, h, rows.data(), uint32_t(rows.size()), true);
        m_pixelFormat = kPixRLE8;
        CountedPointer<IPalette> palette(new IPalette);
        std::vector<RGBA_t> colours(256);
        for (int i = 0; i < 256; ++i)
            colours[size_t(i)] = RGBA_t{uint8_t(i), uint8_t(i * 3), uint8_t(i * 7), 255};
        palette->SetEntries(0, 256, colours.data());
        m_palette = palette;
    }
    // The flag stays as set until the next call, whichever benchmark uses the image by then.
    void SetTransparent(bool on) { m_hasAlpha = on; }
    uint32_t* Pixels() { return reinterpret_cast<uint32_t*>(GetPtr(true, kMemoryRead)); }
};

struct Shared {
    BenchImage canvas{kW, kH, kPix32, false, 1};
    BenchImage straight{kW, kH, kPix32, false, 2};
    BenchImage premultiplied{kW, kH, kPix32, true, 3};
    BenchImage tile{256, 256, kPix32, false, 4};
    BenchImage mask{kW, kH, kPix32, false, 5};
    std::vector<uint32_t> source = std::vector<uint32_t>(size_t(kW) * kH, 0x80402010u);
    Shared() {
        uint32_t* m = mask.Pixels();
        // The index runs on across rows in a cycle of 21 pixels: 7 clear, then 14 opaque. As 1920
        // is 91 cycles plus 9 pixels, each row starts 9 pixels further into the cycle, which makes
        // the bands slant.
        for (int i = 0; i < kW * kH; ++i)
            m[i] = (i / 7) % 3 == 0 ? 0 : 0xFF000000u;
    }
};
Shared& shared() {
    // Built once, on the first call; fetch it before the timed loop, or the first iteration pays
    // for filling the images.
    static Shared s;
    return s;
}

iBlitState blitState() {
    iBlitState state;
    state.m_clip = {0, 0, kW, kH};
    return state;
}

void BM_BlitCopy(benchmark::State& st) {
    Shared& s = shared();
    for (auto _ : st) {
        iBlitState state = blitState();
        benchmark::DoNotOptimize(
            iBlockBlitter32::blitBlock(state, &s.canvas, {0, 0, kW, kH}, &s.straight, {0, 0, kW, kH}));
    }
}
void BM_CopyMemcpy(benchmark::State& st) {
    Shared& s = shared();
    for (auto _ : st) {
        std::memcpy(s.canvas.Pixels(), s.straight.Pixels(), size_t(kW) * kH * 4);
        benchmark::ClobberMemory();
    }
}
void BM_BlitTile(benchmark::State& st) {
    Shared& s = shared();
    for (auto _ : st) {
        iBlitState state = blitState();
        // The canvas is 7.5 tiles wide and about 4.2 tall, so neither direction is a whole number
        // of tiles.
        state.m_fillModeH = state.m_fillModeV = 2;
        benchmark::DoNotOptimize(iBlockBlitter32::blitBlock_notclipped(state, &s.canvas, {0, 0, kW, kH},
                                                                       &s.tile, {0, 0, 256, 256}));
    }
}
void BM_Fill(benchmark::State& st) {
    Shared& s = shared();
    for (auto _ : st) {
        iBlockBlitter32::Fill(blitState(), &s.canvas, IRGB(10, 20, 30), {0, 0, kW, kH});
        benchmark::ClobberMemory();
    }
}
void BM_FillMemset(benchmark::State& st) {
    Shared& s = shared();
    for (auto _ : st) {
        std::memset(s.canvas.Pixels(), 0x5A, size_t(kW) * kH * 4);
        benchmark::ClobberMemory();
    }
}

// kind 0 global alpha, 1 transparency, 2 mask with alpha; arg 1: premultiplied.
void BM_BlitBlend(benchmark::State& st) {
    Shared& s = shared();
    const int kind = int(st.range(0));
    const bool premultiplied = st.range(1) != 0;
    BenchImage& image = premultiplied ? s.premultiplied : s.straight;
    // The image is shared, so the flag is set explicitly for each case and cleared again after the
    // loop.
    image.SetTransparent(kind == 1);
    for (auto _ : st) {
        iBlitState state = blitState();
        state.m_premultiplied = premultiplied;
        state.m_colourKey = false;
        // Transparency runs at full alpha, so only the pixels' own alpha counts; the other two
        // kinds use 200 / 255, about 78%.
        state.m_alpha = kind == 1 ? 255 : 200;
        if (kind == 2) {
            state.m_maskEnabled = true;
            state.m_maskCanvas = &s.mask;
        }
        benchmark::DoNotOptimize(
            iBlockBlitter32::blitBlock(state, &s.canvas, {0, 0, kW, kH}, &image, {0, 0, kW, kH}));
    }
    image.SetTransparent(false);
}
void BM_PixmanOver(benchmark::State& st) {
    Shared& s = shared();
    const bool masked = st.range(0) != 0;
    // pixman works directly on the shared pixels without owning them, so the unrefs below free
    // only the wrappers. OVER expects premultiplied colours, hence this source for both cases. The
    // stride is in bytes: 1920 * 4 = 7680.
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, s.premultiplied.Pixels(), kW * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, s.canvas.Pixels(), kW * 4);
    pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, s.mask.Pixels(), kW * 4);
    for (auto _ : st) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, masked ? mask : nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    pixman_image_unref(mask);
}

// Each packet is a run length, the run's index, a literal count and that many literal indices. A
// run is 1 to 40 pixels, so the loop always advances, and both counts fit in a byte.
std::vector<uint8_t> runLengthRows() {
    std::mt19937 rng(9);
    std::vector<uint8_t> rows;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW;) {
            // Both lengths are cut so that a packet never crosses the row's end. At x = 1900 a
            // drawn run of 30 becomes 20, which leaves 0 literals, and x lands exactly on 1920.
            const int run = std::min<int>(kW - x, 1 + int(rng() % 40));
            const int lit = std::min<int>(kW - x - run, int(rng() % 12));
            rows.insert(rows.end(),
                        {uint8_t(run), uint8_t(rng() % 5 == 0 ? 0 : 1 + rng() % 255), uint8_t(lit)});
            for (int i = 0; i < lit; ++i)
                rows.push_back(uint8_t(rng()));
            x += run + lit;
        }
    return rows;
}
void BM_BlitRLE(benchmark::State& st) {
    Shared& s = shared();
    std::vector<uint8_t> rows = runLengthRows();
    // Declared after rows, so the bytes it was given outlive it.
    BenchImage image(kW, kH, rows);
    for (auto _ : st) {
        benchmark::DoNotOptimize(
            iRLEBlitter32::blitRLE(blitState(), &s.canvas, {0, 0, kW, kH}, &image, {0, 0, kW, kH}));
    }
}

BENCHMARK(BM_BlitCopy);
BENCHMARK(BM_CopyMemcpy);
BENCHMARK(BM_BlitTile);
BENCHMARK(BM_Fill);
BENCHMARK(BM_FillMemset);
// The arguments become part of the name: kind 2 with premultiplied pixels is reported as
// BM_BlitBlend/2/1, the spelling the pairs below must use.
BENCHMARK(BM_BlitBlend)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Args({2, 0})->Args({2, 1});
BENCHMARK(BM_PixmanOver)->Arg(0)->Arg(1);
BENCHMARK(BM_BlitRLE);

const benchratio::Pair copyPair("BM_BlitCopy", "BM_CopyMemcpy");
const benchratio::Pair tilePair("BM_BlitTile", "BM_CopyMemcpy");
const benchratio::Pair fillPair("BM_Fill", "BM_FillMemset");
// Straight and premultiplied blends share one pixman reference, so their two ratios can be
// compared directly; the mask kind uses the masked run, BM_PixmanOver/1.
const benchratio::Pair alphaStraight("BM_BlitBlend/0/0", "BM_PixmanOver/0");
const benchratio::Pair alphaPremultiplied("BM_BlitBlend/0/1", "BM_PixmanOver/0");
const benchratio::Pair transStraight("BM_BlitBlend/1/0", "BM_PixmanOver/0");
const benchratio::Pair transPremultiplied("BM_BlitBlend/1/1", "BM_PixmanOver/0");
const benchratio::Pair maskStraight("BM_BlitBlend/2/0", "BM_PixmanOver/1");
const benchratio::Pair maskPremultiplied("BM_BlitBlend/2/1", "BM_PixmanOver/1");
const benchratio::Pair rlePair("BM_BlitRLE", "BM_CopyMemcpy");

} // namespace blitbench
