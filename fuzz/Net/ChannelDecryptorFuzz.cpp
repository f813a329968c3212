// Fuzz target for the two channel ciphers' decryptors: arbitrary bytes deciphered under a fixed key give
// bytes or IException 7170, never a crash or another exception; what deciphers is enciphered again and
// deciphered back to the same bytes (a trap otherwise).
//
// Input: one byte choosing the cipher (bit 0: the legacy one), then the cipher text. The seeds are cipher
// texts under the fixed keys below.
#include <cstddef>
#include <cstdint>

#include "Net/Security/ChannelCiphers.h"
#include "Utils/Values/IException.h"

namespace {

const char kKey[] = "fuzz-channel-key-0123456789abcdef"; // 32 bytes, as an agreed value
const char kPassphrase[] = "fuzz-passphrase!";           // 16 bytes

class FixedLegacy : public Net::LegacySecureAlgorithm {
public:
    FixedLegacy()
        : Net::LegacySecureAlgorithm(
              ByteString(reinterpret_cast<const unsigned char*>(kPassphrase), sizeof kPassphrase - 1)) {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096)
        return 0;
    static Net::DefaultSecureAlgorithm aes(reinterpret_cast<const unsigned char*>(kKey), sizeof kKey - 1);
    static FixedLegacy des;
    ASecureConnectionAlgorithm& cipher = (data[0] & 1) ? static_cast<ASecureConnectionAlgorithm&>(des) : aes;
    ByteString plain;
    try {
        cipher.decrypt(data + 1, static_cast<unsigned>(size - 1), plain);
    } catch (const IException& e) {
        if (e.code() != IException::kTransform || !plain.empty())
            __builtin_trap();
        return 0;
    }
    ByteString sealed, again;
    cipher.encrypt(plain.data(), static_cast<unsigned>(plain.size()), sealed);
    cipher.decrypt(sealed.data(), static_cast<unsigned>(sealed.size()), again);
    if (again != plain)
        __builtin_trap();
    return 0;
}
