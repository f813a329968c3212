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
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2");
}

std::atomic<bool>& wideSwitch() noexcept {
    static std::atomic<bool> on{wideSupported()};
    return on;
}

#define RLE_WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,bmi,bmi2")))

// n copies of `word` from out (n at most 255), 64 pixels at a time in four masked stores whatever part of
// them the run covers: most runs take one step, and no branch depends on their exact length.
RLE_WIDE_TARGET inline void wideFill(uint32_t* out, unsigned n, uint32_t word) {
    const __m512i w = _mm512_set1_epi32(int32_t(word));
    for (;;) {
        const uint64_t m = _bzhi_u64(~uint64_t(0), n); // all 64 bits from n = 64 on
        _mm512_mask_storeu_epi32(out, __mmask16(m), w);
        _mm512_mask_storeu_epi32(out + 16, __mmask16(m >> 16), w);
        _mm512_mask_storeu_epi32(out + 32, __mmask16(m >> 32), w);
        _mm512_mask_storeu_epi32(out + 48, __mmask16(m >> 48), w);
        if (n <= 64)
            return;
        n -= 64;
        out += 64;
    }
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

// The palette entries of n indexes (n at least 1), sixteen per step: a masked load of the indexes, a masked
// store of their entries.
RLE_WIDE_TARGET inline void wideLookup(uint32_t* out, const uint8_t* indexes, unsigned n,
                                       const WidePalette& wp) {
    for (;;) {
        const __mmask16 m = __mmask16(_bzhi_u32(0xFFFFu, std::min(n, 16u)));
        const __m512i at = _mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(m, indexes));
        _mm512_mask_storeu_epi32(out, m, wideEntries(wp, at));
        if (n <= 16)
            return;
        n -= 16;
        indexes += 16;
        out += 16;
    }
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

// A literal block of a row, looked up once the row's runs are written. The blocks and runs of a row cover
// distinct pixels, so the order of their writes does not matter; looking the blocks up in a loop of their
// own keeps the palette in registers, where the walk over the packets would push it out to memory. A block
// is two words, written by the walk with two stores.
struct LiteralBlock {
    const uint8_t* bytes;
    uint64_t place; // bits 0-31: position in the row; 32-39: count (at least 1); 40: (index, alpha) pairs
};

constexpr unsigned kLiteralBlocks = 64;

inline LiteralBlock literalBlock(const uint8_t* bytes, unsigned pos, unsigned count, unsigned pairs) {
    return {bytes, uint64_t(pos) | (uint64_t(count) << 32) | (uint64_t(pairs) << 40)};
}

RLE_WIDE_TARGET __attribute__((noinline)) void lookUpBlocks(const LiteralBlock* blocks, unsigned n,
                                                            const RGBA_t* palette, uint32_t* dst) {
    WidePalette wp;
    loadWidePalette(wp, palette);
    for (unsigned i = 0; i < n; ++i) {
        const uint64_t place = blocks[i].place;
        uint32_t* const out = dst + uint32_t(place);
        const unsigned count = unsigned(place >> 32) & 0xFFu;
        if (place >> 40)
            widePairs(out, blocks[i].bytes, count, wp);
        else
            wideLookup(out, blocks[i].bytes, count, wp);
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
    LiteralBlock blocks[kLiteralBlocks];
    unsigned kept = 0;
    while (pos < width && end - p >= 3) {
        const unsigned runLength = p[0], value = p[1], literals = p[2];
        if (size_t(end - p) - 3 < literals)
            break; // literals cut by the data end
        // Without a branch: transparent runs (one in five, say) would make it unpredictable.
        const unsigned visible = runLength & (0u - (unsigned(fill) | unsigned(value != 0)));
        wideFill(dst + pos, std::min(visible, width - pos), rleEntryWord(palette, value));
        pos += runLength;
        if (pos < width && literals > 0) {
            blocks[kept++] = literalBlock(p + 3, pos, std::min(literals, width - pos), 0);
            if (kept == kLiteralBlocks) {
                lookUpBlocks(blocks, kept, palette, dst);
                kept = 0;
            }
        }
        pos += literals;
        p += 3 + literals;
    }
    if (kept > 0)
        lookUpBlocks(blocks, kept, palette, dst);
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
    // A packet takes at most five bytes before its literals (mode, length, value, alpha, count): with eight
    // bytes left its header is one load, taken apart in registers (the walk from packet to packet is a chain
    // of dependent steps, and loads are its longest links).
    while (pos < width && end - p >= 8) {
        uint64_t bytes;
        std::memcpy(&bytes, p, 8);
        const unsigned first = unsigned(bytes) & 0xFFu;
        const unsigned modeByte = first >= 251 ? 1u : 0u;
        const int m = modeByte ? int(first) : current;
        const uint64_t header = bytes >> (8 * modeByte);
        const unsigned runLength = unsigned(header) & 0xFFu, value = unsigned(header >> 8) & 0xFFu;
        const unsigned hasValue = runLength != 0;
        const unsigned hasAlpha = hasValue & unsigned(value != 0) & ((unsigned(m) >> 1) & 1u);
        const unsigned headerLength = 2 + hasValue + hasAlpha; // with the count, without the mode byte
        const unsigned literals = unsigned(header >> (8 * (headerLength - 1))) & 0xFFu;
        const uint8_t* const literalBytes = p + modeByte + headerLength;
        const unsigned pairs = unsigned(m) & 1u;
        if (size_t(end - literalBytes) < (size_t(literals) << pairs))
            break; // literals cut by the data end
        p = literalBytes + (size_t(literals) << pairs);
        current = m;
        // A run of no pixels has no value byte: what is read as its value is never written.
        const uint32_t entry = rleEntryWord(palette, value);
        const uint32_t alphaWord = (entry & 0x00FFFFFFu) | (uint32_t(header >> 16) << 24);
        const uint32_t word = hasAlpha ? alphaWord : entry;
        // Without a branch: transparent runs (one in five, say) would make it unpredictable.
        const unsigned visible = runLength & (0u - (unsigned(fill) | unsigned(value != 0)));
        wideFill(dst + pos, std::min(visible, width - pos), word);
        pos += runLength;
        if (pos < width && literals > 0) {
            blocks[kept++] = literalBlock(literalBytes, pos, std::min(literals, width - pos), pairs);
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
