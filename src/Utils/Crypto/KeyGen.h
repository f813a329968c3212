// Security::KeyGen: turns a table of small integers into a 32-byte key. Each integer picks one character of
// an index space made of four symbol classes laid out in a chosen order; the SHA-256 digest of the picked
// characters is the key.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Utils/Crypto/CryptoFwd.h"

namespace Security {

class KeyGen {
public:
    // Symbol classes, by code.
    enum SymbolTypes : int32_t {
        kLowerCase = 1,   // a to z
        kUpperCase = 2,   // A to Z
        kDigits = 4,      // 0 to 9
        kPunctuation = 8, // 22 printable non-alphanumeric characters in a fixed order
    };

    // Empty key; the classes laid out as setScheme({kLowerCase, kUpperCase, kDigits, kPunctuation}) would.
    KeyGen();
    KeyGen(const KeyGen&) = delete;
    KeyGen& operator=(const KeyGen&) = delete;
    // Wipes and frees the key.
    virtual ~KeyGen();

    // Lays the classes out from index 0 in the order they first occur in `scheme` (repeats and unknown codes
    // skipped), the classes it does not name after them in code order. Returns false and changes nothing when
    // no known code occurs. Indices from 0 up to the total size minus one are usable afterwards.
    bool setScheme(const std::vector<SymbolTypes>& scheme);

    // Picks one character per index (indices outside the usable range or any class are skipped) and makes the
    // key the SHA-256 digest of the picked characters. False, with the key unchanged, when `count` <= 0 or
    // fewer than two characters were picked.
    bool genPassword(const int* indices, int count);

    // The last generated key: empty before the first successful genPassword, 32 bytes after.
    const CryptoPP::SecByteBlock& getKey() const { return *m_key; }

private:
    std::unique_ptr<CryptoPP::SecByteBlock> m_key;
    int32_t m_lowerOffset = 0;
    int32_t m_upperOffset = 0;
    int32_t m_digitOffset = 0;
    int32_t m_punctuationOffset = 0;
    int32_t m_limit = 0;
};

} // namespace Security
