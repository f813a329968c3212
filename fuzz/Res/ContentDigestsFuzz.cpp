// The publisher's digest table as it arrives from a peer or the server: parsed, and what parses is written
// again (unsigned) and must read back to the same entries; taken under a signing key of the target's own, a
// table that parsed is refused unless its signature holds (none of the mutated ones is signed with it).
#include <cstddef>
#include <cstdint>

#include "Res/Integrity/ContentDigests.h"
#include "Utils/Crypto/EcdsaSignature.h"
#include "Utils/Crypto/KeySetting.h"

namespace {

// A fixed P-256 public key (SubjectPublicKeyInfo DER) whose private key the target never holds.
const unsigned char kForeignKey[] = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a,
    0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04, 0x6b, 0x17, 0xd1, 0xf2, 0xe1,
    0x2c, 0x42, 0x47, 0xf8, 0xbc, 0xe6, 0xe5, 0x63, 0xa4, 0x40, 0xf2, 0x77, 0x03, 0x7d, 0x81, 0x2d,
    0xeb, 0x33, 0xa0, 0xf4, 0xa1, 0x39, 0x45, 0xd8, 0x98, 0xc2, 0x96, 0x4f, 0xe3, 0x42, 0xe2, 0xfe,
    0x1a, 0x7f, 0x9b, 0x8e, 0xe7, 0xeb, 0x4a, 0x7c, 0x0f, 0x9e, 0x16, 0x2b, 0xce, 0x33, 0x57, 0x6b,
    0x31, 0x5e, 0xce, 0xcb, 0xb6, 0x40, 0x68, 0x37, 0xbf, 0x51, 0xf5};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteString bytes(data, data + size);
    ContentDigests::Table table;
    QXString<char> why;
    if (ContentDigests::parse(bytes, table, &why)) {
        ContentDigests::Table again;
        if (!ContentDigests::parse(ContentDigests::write(table.entries), again) ||
            again.entries.size() != table.entries.size())
            __builtin_trap();
        for (const auto& [key, entry] : table.entries) {
            const auto found = again.entries.find(key);
            if (found == again.entries.end() || found->second.size != entry.size ||
                found->second.digest != entry.digest)
                __builtin_trap();
        }
    }
    // The generator point of P-256 is a valid public key: no mutated table carries a signature under it.
    ContentDigests::signingKey().set(ByteString(kForeignKey, kForeignKey + sizeof kForeignKey));
    if (ContentDigests::accept(bytes, 1, false, why))
        __builtin_trap();
    ContentDigests::signingKey().reset();
    ContentDigests::reset();
    return 0;
}
