// Security::QXBlockCipherProvider: an indexed list of block ciphers built from a small table, one of them
// flagged as the one new data is enciphered with. Data is read by trying getCipher(0), getCipher(1), ... in
// turn; the first whose decryptor runs through without an error wins.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Utils/Crypto/ABlockCipherImpl.h"

namespace Security {

class QXBlockCipherProvider {
public:
    // One record of an init table.
    struct tagINIT {
        int32_t type;                                    // 1: QXBlockCipherDefault, 2: QXBlockCipherLegacy
        ABlockCipherImpl::ByteStringKeyFn byteStringKey; // used when set
        ABlockCipherImpl::KeyBlockFn keyBlockKey;        // used when byteStringKey is null
        bool isDefault;                                  // this record's cipher is the default
    };

    QXBlockCipherProvider() = default;
    QXBlockCipherProvider(const QXBlockCipherProvider&) = delete;
    QXBlockCipherProvider& operator=(const QXBlockCipherProvider&) = delete;
    virtual ~QXBlockCipherProvider();

    // Appends one entry per record, in table order: the cipher of the record's type made from its key
    // function, or an empty entry for an unknown type (so that indices stay those of the table). A flagged
    // record makes its entry the default (the last flagged one wins). Stops and returns false at a cipher
    // record without any key function, keeping the entries made so far; otherwise returns whether the list
    // holds at least one entry. A count below 1 returns false at once.
    bool init(const tagINIT* table, int count);

    // The cipher at `index`; null for an index out of range and for an empty entry. The provider keeps it.
    ABlockCipherImpl* getCipher(int index) const;
    int getCipherCount() const { return static_cast<int>(m_ciphers.size()); }
    int getDefaultIndex() const { return m_defaultIndex; }
    // The cipher at the default index; null when the list is empty or no record was flagged.
    ABlockCipherImpl* getDefaultCipher() const;

private:
    std::vector<std::unique_ptr<ABlockCipherImpl>> m_ciphers;
    int32_t m_defaultIndex = -1;
};

} // namespace Security
