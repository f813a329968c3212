#include "AppFramework/GRAPHICS/Image/iRLEWideRows.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "AppFramework/GRAPHICS/Image/iRLEIterator.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define RLE_WIDE_ROWS 1
// GCC 12 takes the deliberately undefined vectors inside its AVX-512 intrinsics for uninitialised variables.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#else
#define RLE_WIDE_ROWS 0
#endif

namespace rlewide {

#if RLE_WIDE_ROWS

namespace {

bool wideSupported() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("bmi2");
}

std::atomic<bool>& wideSwitch() noexcept {
    static std::atomic<bool> on{wideSupported()};
    return on;
}

#define RLE_WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,bmi,bmi2,prfchw")))

// n copies of `word` from out (n at most 255), 64 pixels at a time in four masked stores whatever part of
// them the run covers: most runs take one step, and no branch depends on their exact length. The masks are
// compares of the lanes' places with n, which keeps them out of the general registers.
RLE_WIDE_TARGET inline void wideFill(uint32_t* out, unsigned n, uint32_t word) {
    const __m512i w = _mm512_set1_epi32(int32_t(word));
    const __m512i lane = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i lane16 = _mm512_add_epi32(lane, _mm512_set1_epi32(16));
    const __m512i lane32 = _mm512_add_epi32(lane, _mm512_set1_epi32(32));
    const __m512i lane48 = _mm512_add_epi32(lane, _mm512_set1_epi32(48));
    for (;;) {
        const __m512i left = _mm512_set1_epi32(int32_t(n));
        _mm512_mask_storeu_epi32(out, _mm512_cmplt_epu32_mask(lane, left), w);
        _mm512_mask_storeu_epi32(out + 16, _mm512_cmplt_epu32_mask(lane16, left), w);
        _mm512_mask_storeu_epi32(out + 32, _mm512_cmplt_epu32_mask(lane32, left), w);
        _mm512_mask_storeu_epi32(out + 48, _mm512_cmplt_epu32_mask(lane48, left), w);
        if (n <= 64)
            return;
        n -= 64;
        out += 64;
    }
}

// Asks for the destination's cache line a little ahead of the packet being written, for writing: the runs'
// masked stores touch a line at a time in parts, which the processor's own prefetching follows poorly when
// the picture is not in the cache. (PREFETCHW: every processor with AVX-512 has it.)
RLE_WIDE_TARGET inline void prefetchRow(const uint32_t* dst, unsigned pos) {
    // An address, not a pointer into the row: near the row's end it lies past the buffer.
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(dst + pos) + 512), 1, 3);
}

// The palette held in sixteen registers of sixteen entries: an entry is picked by permutes of register pairs
// (32 entries each) and blends on the index's bits 5 to 7, without memory reads (gathers are slow on some
// processors that have them).
struct WidePalette {
    __m512i part[16];
};

RLE_WIDE_TARGET inline void loadWidePalette(WidePalette& wp, const RGBA_t* palette) {
    for (int i = 0; i < 16; ++i)
        wp.part[i] = _mm512_loadu_si512(palette + 16 * i);
}

// The entries of 64 palette entries (quarter q) picked by bits 0 to 5 of sixteen indexes.
RLE_WIDE_TARGET inline __m512i wideQuarter(const WidePalette& wp, int q, __m512i at, __mmask16 bit5) {
    const __m512i a = _mm512_permutex2var_epi32(wp.part[4 * q], at, wp.part[4 * q + 1]);
    const __m512i b = _mm512_permutex2var_epi32(wp.part[4 * q + 2], at, wp.part[4 * q + 3]);
    return _mm512_mask_blend_epi32(bit5, a, b);
}

// The entries of sixteen indexes (0 to 255). The blends follow the permutes pair by pair, so that few
// results are live at a time and the palette stays in registers.
RLE_WIDE_TARGET inline __m512i wideEntries(const WidePalette& wp, __m512i at) {
    const __mmask16 bit5 = _mm512_test_epi32_mask(at, _mm512_set1_epi32(32));
    const __mmask16 bit6 = _mm512_test_epi32_mask(at, _mm512_set1_epi32(64));
    const __mmask16 bit7 = _mm512_test_epi32_mask(at, _mm512_set1_epi32(128));
    const __m512i low =
        _mm512_mask_blend_epi32(bit6, wideQuarter(wp, 0, at, bit5), wideQuarter(wp, 1, at, bit5));
    const __m512i high =
        _mm512_mask_blend_epi32(bit6, wideQuarter(wp, 2, at, bit5), wideQuarter(wp, 3, at, bit5));
    return _mm512_mask_blend_epi32(bit7, low, high);
}

// n (index, alpha) pairs (n at least 1): bytes 0 to 2 of the index's entry, the pair's alpha as byte 3.
RLE_WIDE_TARGET inline void widePairs(uint32_t* out, const uint8_t* pairs, unsigned n,
                                      const WidePalette& wp) {
    const __m512i lowBytes = _mm512_set1_epi32(0xFF), colour = _mm512_set1_epi32(0x00FFFFFF);
    for (;;) {
        const unsigned k = std::min(n, 16u);
        const __mmask16 m = __mmask16(_bzhi_u32(0xFFFFu, k));
        const __m512i pair = _mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi8(_bzhi_u32(~0u, 2 * k), pairs));
        const __m512i entry = wideEntries(wp, _mm512_and_si512(pair, lowBytes));
        // pair << 16 puts the alpha in byte 3 (and the index in byte 2, which the colour mask drops).
        const __m512i word = _mm512_or_si512(_mm512_and_si512(entry, colour),
                                             _mm512_andnot_si512(colour, _mm512_slli_epi32(pair, 16)));
        _mm512_mask_storeu_epi32(out, m, word);
        if (n <= 16)
            return;
        n -= 16;
        pairs += 32;
        out += 16;
    }
}

// A block of literal (index, alpha) pairs of a row, looked up once the row's runs are written. The blocks and
// runs of a row cover distinct pixels, so the order of their writes does not matter; looking the blocks up in
// a loop of their own keeps the palette in registers, where the walk over the packets would push it out to
// memory. A block is two words, written by the walk with two stores.
struct LiteralBlock {
    const uint8_t* bytes;
    uint64_t place; // bits 0-31: position in the row; 32-39: count (at least 1)
};

constexpr unsigned kLiteralBlocks = 64;

inline LiteralBlock literalBlock(const uint8_t* bytes, unsigned pos, unsigned count) {
    return {bytes, uint64_t(pos) | (uint64_t(count) << 32)};
}

RLE_WIDE_TARGET __attribute__((noinline)) void lookUpBlocks(const LiteralBlock* blocks, unsigned n,
                                                            const RGBA_t* palette, uint32_t* dst) {
    WidePalette wp;
    loadWidePalette(wp, palette);
    for (unsigned i = 0; i < n; ++i) {
        const uint64_t place = blocks[i].place;
        uint32_t* const out = dst + uint32_t(place);
        widePairs(out, blocks[i].bytes, unsigned(place >> 32) & 0xFFu, wp);
    }
}


// The palette as four planes of its entries' bytes 0 to 3, each plane in four registers of 64 bytes.
struct PlanePalette {
    __m512i plane[4][4];
};

RLE_WIDE_TARGET inline void loadPlanes(PlanePalette& pp, const RGBA_t* palette) {
    // Within each register of sixteen entries: bytes 0 of the entries first, then bytes 1, 2 and 3.
    const __m512i split = _mm512_set_epi8(
        63, 59, 55, 51, 47, 43, 39, 35, 31, 27, 23, 19, 15, 11, 7, 3, 62, 58, 54, 50, 46, 42, 38, 34, 30, 26, 22, 18,
        14, 10, 6, 2, 61, 57, 53, 49, 45, 41, 37, 33, 29, 25, 21, 17, 13, 9, 5, 1, 60, 56, 52, 48, 44, 40, 36, 32,
        28, 24, 20, 16, 12, 8, 4, 0);
    for (int q = 0; q < 4; ++q) {
        __m512i t[4];
        for (int i = 0; i < 4; ++i)
            t[i] = _mm512_permutexvar_epi8(split, _mm512_loadu_si512(palette + 64 * q + 16 * i));
        // 16-byte lanes: t[i] lane b holds bytes b of entries 16i..16i+15; plane b gathers lane b of each.
        const __m512i a01 = _mm512_shuffle_i64x2(t[0], t[1], 0x44), b01 = _mm512_shuffle_i64x2(t[0], t[1], 0xEE);
        const __m512i a23 = _mm512_shuffle_i64x2(t[2], t[3], 0x44), b23 = _mm512_shuffle_i64x2(t[2], t[3], 0xEE);
        pp.plane[0][q] = _mm512_shuffle_i64x2(a01, a23, 0x88);
        pp.plane[1][q] = _mm512_shuffle_i64x2(a01, a23, 0xDD);
        pp.plane[2][q] = _mm512_shuffle_i64x2(b01, b23, 0x88);
        pp.plane[3][q] = _mm512_shuffle_i64x2(b01, b23, 0xDD);
    }
}

RLE_WIDE_TARGET inline __m512i planeBytes(const __m512i* plane, __m512i at, __mmask64 high) {
    const __m512i low = _mm512_permutex2var_epi8(plane[0], at, plane[1]);
    const __m512i up = _mm512_permutex2var_epi8(plane[2], at, plane[3]);
    return _mm512_mask_blend_epi8(high, low, up);
}

// The data bytes of a stretch of the row data looked up in the palette, one 32-bit entry per byte: the walk
// copies a literal block's entries from here to its pixels with masked stores. A window covers kWindow bytes
// from the first literal block it was made for (or up to the data end); a block that ends past it makes the
// next window. Looking up the data 64 bytes at a time, headers and all, costs less than looking up each
// block on its own (a few permutes per block of any length and a branch on its length) or the whole row
// (most of a row's pixels are runs). Any literal block of a packet fits in one window: its count is at most
// 255.
constexpr unsigned kWindow = 256;

struct LookedUpWindow {
    const uint8_t* from;  // the window's first byte
    const uint8_t* limit; // past its last byte
    alignas(64) uint32_t entry[kWindow + 32]; // the copies read up to 32 entries past a block's end
};

// The window of the bytes from `from` (at most kWindow, not past `end`).
RLE_WIDE_TARGET __attribute__((noinline)) void lookUpWindow(LookedUpWindow& win, const PlanePalette& pp,
                                                            const uint8_t* from, const uint8_t* end) {
    // The bytes of 64 entries reordered so that the byte interleaving below (within 16-byte lanes) yields
    // the entries in order: byte 16l + 4q + j is entry 16q + 4l + j.
    alignas(64) static constexpr uint8_t kOrder[64] = {
        0,  1,  2,  3,  16, 17, 18, 19, 32, 33, 34, 35, 48, 49, 50, 51, 4,  5,  6,  7,  20, 21,
        22, 23, 36, 37, 38, 39, 52, 53, 54, 55, 8,  9,  10, 11, 24, 25, 26, 27, 40, 41, 42, 43,
        56, 57, 58, 59, 12, 13, 14, 15, 28, 29, 30, 31, 44, 45, 46, 47, 60, 61, 62, 63};
    const __m512i order = _mm512_load_si512(kOrder);
    const size_t bytes = std::min<size_t>(kWindow, size_t(end - from));
    win.from = from;
    win.limit = from + bytes;
    for (unsigned at = 0; at < kWindow; at += 64) {
        const size_t left = bytes > at ? bytes - at : 0;
        const __mmask64 in = _bzhi_u64(~uint64_t(0), unsigned(std::min<size_t>(left, 64)));
        const __m512i x = _mm512_permutexvar_epi8(order, _mm512_maskz_loadu_epi8(in, from + at));
        const __mmask64 high = _mm512_movepi8_mask(x);
        const __m512i b0 = planeBytes(pp.plane[0], x, high), b1 = planeBytes(pp.plane[1], x, high);
        const __m512i b2 = planeBytes(pp.plane[2], x, high), b3 = planeBytes(pp.plane[3], x, high);
        const __m512i lo01 = _mm512_unpacklo_epi8(b0, b1), hi01 = _mm512_unpackhi_epi8(b0, b1);
        const __m512i lo23 = _mm512_unpacklo_epi8(b2, b3), hi23 = _mm512_unpackhi_epi8(b2, b3);
        uint32_t* const out = win.entry + at;
        _mm512_store_si512(out, _mm512_unpacklo_epi16(lo01, lo23));
        _mm512_store_si512(out + 16, _mm512_unpackhi_epi16(lo01, lo23));
        _mm512_store_si512(out + 32, _mm512_unpacklo_epi16(hi01, hi23));
        _mm512_store_si512(out + 48, _mm512_unpackhi_epi16(hi01, hi23));
    }
}

// The n entries (n at most 255) of the literal bytes at `bytes` (whole in the data) to out: 32 pixels per
// step in two masked stores, so that most blocks take one step.
RLE_WIDE_TARGET inline void copyLiterals(LookedUpWindow& win, const PlanePalette& pp, const uint8_t* bytes,
                                         const uint8_t* end, unsigned n, uint32_t* out) {
    if (bytes + n > win.limit) {
        if (n == 0)
            return; // nothing to look up (a row's last packet often shows none of its literals)
        lookUpWindow(win, pp, bytes, end);
    }
    const uint32_t* from = win.entry + (bytes - win.from);
    for (;;) {
        const uint32_t m = _bzhi_u32(~0u, std::min(n, 32u));
        _mm512_mask_storeu_epi32(out, __mmask16(m), _mm512_loadu_si512(from));
        _mm512_mask_storeu_epi32(out + 16, __mmask16(m >> 16), _mm512_loadu_si512(from + 16));
        if (n <= 32)
            return;
        n -= 32;
        from += 32;
        out += 32;
    }
}
} // namespace

bool enabled() noexcept {
    return wideSwitch().load(std::memory_order_relaxed);
}

void setEnabled(bool on) noexcept {
    wideSwitch().store(on && wideSupported(), std::memory_order_relaxed);
}

RLE_WIDE_TARGET unsigned plainRow32(const uint8_t*& cursor, const uint8_t* end, unsigned width,
                                    const RGBA_t* palette, uint32_t* dst, bool fill) {
    const uint8_t* p = cursor;
    unsigned pos = 0;
    PlanePalette pp;
    loadPlanes(pp, palette);
    LookedUpWindow win;
    win.from = win.limit = p;
    while (pos < width && end - p >= 3) {
        const unsigned runLength = p[0], value = p[1], literals = p[2];
        if (size_t(end - p) - 3 < literals)
            break; // literals cut by the data end
        // Without a branch: transparent runs (one in five, say) would make it unpredictable.
        const unsigned visible = runLength & (0u - (unsigned(fill) | unsigned(value != 0)));
        prefetchRow(dst, pos);
        wideFill(dst + pos, std::min(visible, width - pos), rleEntryWord(palette, value));
        pos += runLength;
        copyLiterals(win, pp, p + 3, end, std::min(literals, pos < width ? width - pos : 0u),
                     dst + std::min(pos, width));
        pos += literals;
        p += 3 + literals;
    }
    cursor = p;
    return pos;
}

RLE_WIDE_TARGET unsigned alphaRow32(const uint8_t*& cursor, int& mode, const uint8_t* end, unsigned width,
                                    const RGBA_t* palette, uint32_t* dst, bool fill) {
    const uint8_t* p = cursor;
    int current = mode;
    unsigned pos = 0;
    LiteralBlock blocks[kLiteralBlocks];
    unsigned kept = 0;
    PlanePalette pp;
    loadPlanes(pp, palette);
    LookedUpWindow win;
    win.from = win.limit = p;
    // A packet takes at most five bytes before its literals (mode, length, value, alpha, count): with eight
    // bytes left its header is read without checks. The walk from packet to packet is a chain of dependent
    // steps: the header's bytes are loaded straight from the packet's start and its length worked out
    // without branches.
    while (pos < width && end - p >= 8) {
        // Mode bytes are rare: a branch the processor predicts, so the loads need not wait for the check.
        const uint8_t* q = p;
        int m = current;
        if (__builtin_expect(q[0] >= 251, 0))
            m = *q++;
        // The header's first four bytes in one load (a packet that has a mode byte still has four after it).
        uint32_t header;
        std::memcpy(&header, q, 4);
        const unsigned runLength = header & 0xFFu, value = (header >> 8) & 0xFFu;
        // The count follows the length, the value or the alpha: its place is worked out, not branched on,
        // since whether a run has a value and an alpha byte is not predictable (transparent runs have none).
        const unsigned hasValue = unsigned(runLength != 0);
        const unsigned hasAlpha = hasValue & unsigned(value != 0) & ((unsigned(m) >> 1) & 1u);
        const unsigned countAt = 1 + hasValue + hasAlpha;
        const unsigned literals = (header >> (8 * countAt)) & 0xFFu;
        const unsigned headerLength = countAt + 1;
        const uint8_t* const literalBytes = q + headerLength;
        const unsigned pairs = unsigned(m) & 1u;
        if (size_t(end - literalBytes) < (size_t(literals) << pairs))
            break; // literals cut by the data end
        p = literalBytes + (size_t(literals) << pairs);
        current = m;
        // A run of no pixels has no value byte: what is read as its value is never written.
        const uint32_t entry = rleEntryWord(palette, value);
        // The run's alpha replaces the entry's byte 3 where it has one: by a mask, since compilers make a
        // branch of a select here, and whether a run has an alpha byte is not predictable.
        const uint32_t alphaMask = (0u - hasAlpha) << 24;
        const uint32_t word = (entry & ~alphaMask) | ((header << 8) & alphaMask);
        // Without a branch: transparent runs (one in five, say) would make it unpredictable.
        const unsigned visible = runLength & (0u - (unsigned(fill) | unsigned(value != 0)));
        prefetchRow(dst, pos);
        wideFill(dst + pos, std::min(visible, width - pos), word);
        pos += runLength;
        if (!pairs) {
            copyLiterals(win, pp, literalBytes, end, std::min(literals, pos < width ? width - pos : 0u),
                         dst + std::min(pos, width));
        } else if (pos < width && literals > 0) {
            blocks[kept++] = literalBlock(literalBytes, pos, std::min(literals, width - pos));
            if (kept == kLiteralBlocks) {
                lookUpBlocks(blocks, kept, palette, dst);
                kept = 0;
            }
        }
        pos += literals;
    }
    if (kept > 0)
        lookUpBlocks(blocks, kept, palette, dst);
    cursor = p;
    mode = current;
    return pos;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#else

bool enabled() noexcept {
    return false;
}

void setEnabled(bool) noexcept {}

unsigned plainRow32(const uint8_t*&, const uint8_t*, unsigned, const RGBA_t*, uint32_t*, bool) {
    return 0;
}

unsigned alphaRow32(const uint8_t*&, int&, const uint8_t*, unsigned, const RGBA_t*, uint32_t*, bool) {
    return 0;
}

#endif

} // namespace rlewide
