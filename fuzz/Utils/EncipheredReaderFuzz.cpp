// Fuzz target for the enciphered storage reader: arbitrary bytes read through XStorage with either block
// cipher's decryptor (a fixed test passphrase), or with no transformation at all so that the decoding behind
// it is reached too, and decoded as an enciphered configuration body. The result must be sections or
// IException, never a crash, a sanitizer report, another exception or an allocation the input did not pay
// for. With a cipher, nothing may decode unless the whole message passed the cipher's checks.
//
// Input: one settings byte (bits 0-1: 0 default cipher, 1 legacy cipher, 2 and 3 none; bit 2: string limit
// 8192), then the stored bytes.
#include <cstddef>
#include <cstdint>

#include "Utils/Crypto/ABlockCipherImpl.h"
#include "Utils/Values/IException.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/VDictionary.h"
#include "Utils/Crypto/XConfigFile.h"
#include "Utils/Crypto/XStorage.h"

namespace {

const ByteString& passphrase() {
    static const ByteString key(reinterpret_cast<const unsigned char*>("fuzz passphrase"), 15);
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const Security::QXBlockCipherDefault current(&passphrase);
    static const Security::QXBlockCipherLegacy legacy(&passphrase);
    const uint8_t settings = data[0];
    const ByteString stored(data + 1, size - 1);
    const Security::ABlockCipherImpl* cipher = (settings & 3) == 0
                                                   ? static_cast<const Security::ABlockCipherImpl*>(&current)
                                               : (settings & 3) == 1 ? &legacy
                                                                     : nullptr;
    MemStorage in(stored, false);
    VSectionMap sections;
    try {
        XStorage body(in, cipher ? cipher->getDecryptor(nullptr) : nullptr);
        if (settings & 4)
            body.m_maxStringLength = 8192;
        XConfigFile::readSections(body, sections);
    } catch (const IException&) {
        return 0;
    }
    // Sections came out of a cipher only from a message that deciphers whole.
    if (cipher) {
        try {
            cipher->decipher(stored);
        } catch (const IException&) {
            __builtin_trap();
        }
    }
    return 0;
}
