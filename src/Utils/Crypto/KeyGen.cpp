#include "Utils/Crypto/KeyGen.h"

#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>

namespace Security {

namespace {

struct SymbolTypeData {
    KeyGen::SymbolTypes code;
    int32_t size;
    const char* characters; // by position within the class
};

// The symbol classes in code order. The punctuation characters and their order are part of every key made
// from an index table: changing them changes those keys.
constexpr SymbolTypeData s_arrSymbolTypeData[] = {
    {KeyGen::kLowerCase, 26, "abcdefghijklmnopqrstuvwxyz"},
    {KeyGen::kUpperCase, 26, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {KeyGen::kDigits, 10, "0123456789"},
    {KeyGen::kPunctuation, 22, "!#$%&()*+,-./:;<=>?@[]"},
};
constexpr int kClassCount = 4;

constexpr int32_t totalSize() {
    int32_t total = 0;
    for (const SymbolTypeData& d : s_arrSymbolTypeData)
        total += d.size;
    return total;
}
constexpr bool sizesMatchCharacters() {
    for (const SymbolTypeData& d : s_arrSymbolTypeData) {
        int32_t n = 0;
        while (d.characters[n])
            ++n;
        if (n != d.size)
            return false;
    }
    return true;
}
static_assert(totalSize() == 84);
static_assert(sizesMatchCharacters());

} // namespace

KeyGen::KeyGen() : m_key(new CryptoPP::SecByteBlock) {
    setScheme({kLowerCase, kUpperCase, kDigits, kPunctuation});
}

KeyGen::~KeyGen() = default;

bool KeyGen::setScheme(const std::vector<SymbolTypes>& scheme) {
    if (scheme.empty())
        return false;
    int32_t offsets[kClassCount];
    bool placed[kClassCount] = {};
    int32_t o = 0;
    auto place = [&](int c) {
        offsets[c] = o;
        placed[c] = true;
        o += s_arrSymbolTypeData[c].size;
    };
    for (SymbolTypes code : scheme) {
        for (int c = 0; c < kClassCount; ++c) {
            if (s_arrSymbolTypeData[c].code == code && !placed[c])
                place(c);
        }
    }
    if (o == 0)
        return false;
    for (int c = 0; c < kClassCount; ++c) {
        if (!placed[c])
            place(c);
    }
    if (o != totalSize())
        return false;
    m_lowerOffset = offsets[0];
    m_upperOffset = offsets[1];
    m_digitOffset = offsets[2];
    m_punctuationOffset = offsets[3];
    m_limit = o - 1;
    return true;
}

bool KeyGen::genPassword(const int* indices, int count) {
    if (count <= 0 || !indices)
        return false;
    // Looked up in this order; the runs do not overlap, so the order only matters for speed.
    const struct {
        int32_t offset;
        const SymbolTypeData& data;
    } runs[kClassCount] = {
        {m_lowerOffset, s_arrSymbolTypeData[0]},
        {m_digitOffset, s_arrSymbolTypeData[2]},
        {m_upperOffset, s_arrSymbolTypeData[1]},
        {m_punctuationOffset, s_arrSymbolTypeData[3]},
    };
    // The picked characters are key material: they live in a block that is wiped when freed.
    CryptoPP::SecByteBlock text(static_cast<size_t>(count));
    size_t length = 0;
    for (int i = 0; i < count; ++i) {
        const int v = indices[i];
        if (v < 0 || v >= m_limit)
            continue;
        for (const auto& run : runs) {
            if (v >= run.offset && v < run.offset + run.data.size) {
                text[length++] = static_cast<CryptoPP::byte>(run.data.characters[v - run.offset]);
                break;
            }
        }
    }
    if (length < 2)
        return false;
    m_key->New(CryptoPP::SHA256::DIGESTSIZE);
    CryptoPP::SHA256().CalculateDigest(m_key->data(), text.data(), length);
    return true;
}

} // namespace Security
