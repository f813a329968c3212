/*
 * Hashes a byte buffer in stages that share the state h: whole 4-byte blocks, then the one to
 * three bytes left over, then the length and a final mix.
 */
#include "Utils/Text/MurmurHash3.h"

#include <cstring>

#include "Utils/Values/IException.h"

namespace {

constexpr uint32_t kC1 = 0xcc9e2d51;
constexpr uint32_t kC2 = 0x1b873593;

// Needs r from 1 to 31, since a shift by 32 is undefined.
constexpr uint32_t rotl32(uint32_t x, int r) noexcept {
    return (x << r) | (x >> (32 - r));
}

uint32_t littleEndianWord(const unsigned char* p) noexcept {
    // Joining single bytes also lets p have any alignment.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

constexpr uint32_t finalMix(uint32_t h) noexcept {
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}

} // namespace

void MurmurHash3_x86_32(const void* data, int length, uint32_t seed, void* out) {
    if (length < 0)
        throw IException(IException::kInvalidArgument, "MurmurHash3_x86_32: negative length");
    const auto* bytes = static_cast<const unsigned char*>(data);
    const int blockCount = length / 4;
    uint32_t h = seed;

    for (int i = 0; i < blockCount; ++i) {
        uint32_t k = littleEndianWord(bytes + 4 * i);
        k *= kC1;
        k = rotl32(k, 15);
        k *= kC2;
        h ^= k;
        h = rotl32(h, 13);
        h = h * 5 + 0xe6546b64;
    }

    const unsigned char* tail = bytes + 4 * blockCount;
    uint32_t k = 0;
    // For length 7 the tail is bytes 4 to 6: the cases fall through to gather them into k, which
    // is mixed once.
    switch (length & 3) {
    case 3:
        k ^= uint32_t{tail[2]} << 16;
        [[fallthrough]];
    case 2:
        k ^= uint32_t{tail[1]} << 8;
        [[fallthrough]];
    case 1:
        k ^= tail[0];
        k *= kC1;
        k = rotl32(k, 15);
        k *= kC2;
        h ^= k;
    }

    // Zero tail bytes leave k at 0 and h unchanged, so only the length tells them from no tail.
    h ^= static_cast<uint32_t>(length);
    h = finalMix(h);
    std::memcpy(out, &h, sizeof h);
}
