// Fuzz target for the self-update's check of a downloaded manifest: the input is a signature (its length in
// the first two bytes, big-endian) followed by the manifest's bytes, checked under a fixed P-256 key; the
// input as a whole is also tried as the public key (DER) of the check. The result may be anything; nothing
// may crash or read outside the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "AppFramework/Communication/UpdateVerifier.h"

namespace {

// A public key made for this target (its private half was thrown away).
const unsigned char kKey[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01,
                              0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00,
                              0x04, 0x86, 0xf7, 0x9b, 0xef, 0x6c, 0x59, 0x1e, 0x6b, 0x44, 0xd2, 0xcf, 0xdf,
                              0xe6, 0x38, 0xb2, 0x55, 0x2e, 0xcd, 0x9e, 0x76, 0x4d, 0x5c, 0xf6, 0x2f, 0xd5,
                              0x21, 0x45, 0xa2, 0xe3, 0x60, 0x08, 0xad, 0x2b, 0x9e, 0x16, 0x76, 0xf1, 0x6e,
                              0x2e, 0x1a, 0xe9, 0xca, 0x7a, 0xe1, 0xd8, 0x8c, 0xd6, 0x67, 0x50, 0xe1, 0xb9,
                              0x78, 0x22, 0x16, 0x44, 0xe1, 0x80, 0xa1, 0xe3, 0x51, 0xde, 0xba, 0x3f, 0x17};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const size_t signatureLength = std::min<size_t>((size_t(data[0]) << 8) | data[1], size - 2);
    const uint8_t* signature = data + 2;
    const uint8_t* text = signature + signatureLength;
    const size_t textLength = size - 2 - signatureLength;
    const ByteString key(kKey, kKey + sizeof kKey);
    UpdateVerifier::verify(text, textLength, signature, signatureLength, key);
    UpdateVerifier::verify(text, textLength, signature, signatureLength, ByteString(data, data + size));
    UpdateVerifier::sha256Hex(text, textLength);
    return 0;
}
