/*
 * Builds a list of ciphers from a table and hands them out by index. init() appends one entry per
 * record and notes the default, and getDefaultCipher() goes through the same range check as
 * getCipher().
 */
#include "Utils/Crypto/QXBlockCipherProvider.h"

namespace Security {

QXBlockCipherProvider::~QXBlockCipherProvider() = default;

namespace {
// The two kinds of key function select different constructors of the cipher; the byte-string one
// wins when both are set.
template <class Cipher>
std::unique_ptr<ABlockCipherImpl> makeCipher(const QXBlockCipherProvider::tagINIT& record) {
    if (record.byteStringKey)
        return std::make_unique<Cipher>(record.byteStringKey);
    return std::make_unique<Cipher>(record.keyBlockKey);
}
} // namespace

bool QXBlockCipherProvider::init(const tagINIT* table, int count) {
    if (count < 1)
        return false;
    // A null table adds nothing, so the result then depends on entries from earlier calls.
    for (int i = 0; table && i < count; ++i) {
        const tagINIT& record = table[i];
        std::unique_ptr<ABlockCipherImpl> cipher;
        if (record.type == 1 || record.type == 2) {
            if (!record.byteStringKey && !record.keyBlockKey)
                return false;
            if (record.type == 1)
                cipher = makeCipher<QXBlockCipherDefault>(record);
            else
                cipher = makeCipher<QXBlockCipherLegacy>(record);
        }
        // Pushed even when null: types 1, 5, 2 give a cipher, an empty entry and a cipher at
        // indices 0, 1 and 2.
        m_ciphers.push_back(std::move(cipher));
        // Taken from the list size and not from i, so it is also right when an earlier init() has
        // left entries.
        if (record.isDefault)
            m_defaultIndex = static_cast<int32_t>(m_ciphers.size() - 1);
    }
    return !m_ciphers.empty();
}

ABlockCipherImpl* QXBlockCipherProvider::getCipher(int index) const {
    if (index < 0 || index >= getCipherCount())
        return nullptr;
    return m_ciphers[static_cast<size_t>(index)].get();
}

ABlockCipherImpl* QXBlockCipherProvider::getDefaultCipher() const {
    if (m_ciphers.empty())
        return nullptr;
    // With no flagged record the index is still -1, which getCipher() answers with null.
    return getCipher(m_defaultIndex);
}

} // namespace Security
