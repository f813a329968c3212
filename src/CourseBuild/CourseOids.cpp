/*
 * Hashes a key into an id without checking for collisions, which show up only when the ids are
 * claimed.
 */
#include "CourseBuild/CourseOids.h"

#include <cryptopp/sha.h>

namespace coursebuild {

uint32_t CourseOids::of(const std::string& key) {
    CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
    CryptoPP::SHA256().CalculateDigest(digest, reinterpret_cast<const CryptoPP::byte*>(key.data()),
                                       key.size());
    const uint32_t word = (uint32_t(digest[0]) << 24) | (uint32_t(digest[1]) << 16) |
                          (uint32_t(digest[2]) << 8) | uint32_t(digest[3]);
    // The span is 0x60000000, so word 0xFFFFFFFF leaves 0x3FFFFFFF and gives 0x4FFFFFFF.
    return kFirst + word % (kLast - kFirst + 1);
}

bool CourseOids::claim(uint32_t oid, const std::string& what, std::string& holder) {
    // An existing entry stays unchanged, so a repeated claim fails even with the same text.
    const auto [at, fresh] = m_claimed.emplace(oid, what);
    if (fresh)
        return true;
    holder = at->second;
    return false;
}

} // namespace coursebuild
