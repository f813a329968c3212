// Fuzz target for the readers of stored cached objects (a file of the file store, a blob of the SQLite
// store): the record's clear header, then its body through every cipher; or, for the first input byte odd,
// the deciphered body alone (the values and the changed names). Only IException may come out, never a crash
// or another exception.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>

#include <cryptopp/secblock.h>

#include "NetClient/ACOStore.h"
#include "NetClient/ACachedObjectProxy.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Crypto/QXBlockCipherProvider.h"
#include "Utils/Values/IException.h"

namespace {

bool objectCacheFuzzKey(CryptoPP::SecByteBlock& key) {
    return Security::KeySetting::find("ObjectCacheKey")->get(key);
}

const ByteString& objectCacheFuzzLegacyKey() {
    return Security::KeySetting::find("ObjectCacheLegacyKey")->bytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    if (!ACachedObjectProxy::sm_BlockCiphers) {
        static const Security::QXBlockCipherProvider::tagINIT table[2] = {
            {1, nullptr, &objectCacheFuzzKey, true}, {2, &objectCacheFuzzLegacyKey, nullptr, false}};
        ACachedObjectProxy::sm_BlockCiphers = std::make_unique<Security::QXBlockCipherProvider>();
        ACachedObjectProxy::sm_BlockCiphers->init(table, 2);
    }
    const ByteString bytes(data + 1, size - 1);
    VDictionary modules;
    std::set<QXString<char>> names;
    if (data[0] & 1) {
        try {
            ACOStore::decodeBody(bytes, modules, names);
        } catch (const IException&) {
        }
        return 0;
    }
    ACachedObjectProxy::DataHeader header;
    uint64_t bodyStart = 0;
    if (ACOStore::readRecordHeader(bytes, header, bodyStart)) {
        if (bodyStart > bytes.size())
            __builtin_trap();
        ACOStore::readRecordBody(bytes, bodyStart, modules, names, "AGData");
    }
    return 0;
}
