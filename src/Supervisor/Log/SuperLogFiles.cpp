// The record files: clear layout, ciphers and names.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>

#include <memory>
#include <mutex>

#include "Supervisor/Log/SuperLog.h"
#include "Utils/Crypto/ABlockCipherImpl.h"
#include "Utils/Crypto/KeyGen.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Crypto/QXBlockCipherProvider.h"
#include "Utils/Crypto/XStorage.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace superengine {
namespace {

// The preferred cipher's built-in pass phrase: KeyGen over a fixed two-class scheme and 37 indices.
bool builtInSuperLogKey(CryptoPP::SecByteBlock& key) {
    // The order of the indices matters as well as their values: any change gives another pass
    // phrase, and files enciphered under the old one no longer open with it.
    static const int table[37] = {12, 40, 7,  51, 3,  33, 18, 45, 26, 0,  49, 22, 9,  37, 15, 42, 5,  30, 21,
                                  47, 11, 35, 2,  50, 27, 14, 39, 8,  44, 19, 31, 24, 6,  48, 16, 29, 41};
    Security::KeyGen generator;
    if (!generator.setScheme({Security::KeyGen::kUpperCase, Security::KeyGen::kLowerCase}) ||
        !generator.genPassword(table, 37))
        return false;
    key.Assign(generator.getKey().data(), generator.getKey().size());
    return !key.empty();
}

// The legacy cipher's built-in pass phrase: the MD5 digest of a constant, an 11-character text, the constant
// and another 11-character text.
bool builtInSuperLogLegacyKey(CryptoPP::SecByteBlock& key) {
    static const unsigned char number[4] = {0x3B, 0x91, 0x0E, 0x6D};
    static const char first[] = "Orr.LogRec1";
    static const char second[] = "Orr.LogRec2";
    // Each array is 12 bytes with its terminating zero, and the updates below pass 11 to leave
    // that zero out. A text of another length stops the build here instead of being cut short in
    // the digest.
    static_assert(sizeof first == 12 && sizeof second == 12);
    CryptoPP::Weak::MD5 md5;
    // MD5 works on a running stream, so the four updates equal one digest over 4 + 11 + 4 + 11 =
    // 30 bytes, and their order is part of the key.
    md5.Update(number, sizeof number);
    md5.Update(reinterpret_cast<const CryptoPP::byte*>(first), 11);
    md5.Update(number, sizeof number);
    md5.Update(reinterpret_cast<const CryptoPP::byte*>(second), 11);
    key.New(CryptoPP::Weak::MD5::DIGESTSIZE);
    md5.Final(key.data());
    return true;
}

Security::KeySetting g_superLogKey("SuperLogKey", &builtInSuperLogKey);
Security::KeySetting g_superLogLegacyKey("SuperLogLegacyKey", &builtInSuperLogLegacyKey);

bool genkeyDefault(CryptoPP::SecByteBlock& key) {
    return g_superLogKey.get(key);
}
const ByteString& genkey() {
    return g_superLogLegacyKey.bytes();
}

// A row's position is its slot number: encipher asks for slot 0, encipherLegacy for slot 1, and
// decipherAndDecode tries them in this order. The count given to init in blockCiphers must match
// the rows.
const Security::QXBlockCipherProvider::tagINIT s_bcInitData[] = {
    {1, nullptr, &genkeyDefault, true},
    {2, &genkey, nullptr, false},
};

std::mutex g_cipherLock;
std::shared_ptr<Security::QXBlockCipherProvider>& cipherSlot() {
    // Made on first use and never deleted, so it still exists while other statics are destroyed at
    // exit. Callers hold g_cipherLock.
    static auto* slot = new std::shared_ptr<Security::QXBlockCipherProvider>();
    return *slot;
}

// The two record ciphers, made once from the keys in effect (again after reloadKeys).
std::shared_ptr<Security::QXBlockCipherProvider> blockCiphers() {
    // The lock covers both the test and the creation, so two threads cannot each build a set. The
    // caller gets its own shared pointer, which keeps its ciphers alive if reloadKeys empties the
    // slot meanwhile.
    std::lock_guard<std::mutex> guard(g_cipherLock);
    std::shared_ptr<Security::QXBlockCipherProvider>& slot = cipherSlot();
    if (!slot) {
        slot = std::make_shared<Security::QXBlockCipherProvider>();
        slot->init(s_bcInitData, 2);
    }
    return slot;
}

} // namespace

ByteString SuperLogFiles::encode(const AuthToken& token, const ISuperLogRecord& record,
                                 const QXString<char>& sessionId) {
    MemStorage s(true);
    // decode reads the fields in this same order. The session goes last because it is the one
    // field that decode lets be absent.
    s << token.user << token.token << record << sessionId;
    return s.m_buffer;
}

void SuperLogFiles::decode(const ByteString& clear, SuperLogFile& out) {
    MemStorage s(clear, false);
    s >> out.user >> out.token >> out.record;
    // Cleared first because `out` may hold a value from an earlier attempt, and clear bytes that
    // end after the record leave the session empty.
    out.sessionId.clear();
    if (s.Remaining() > 0)
        s >> out.sessionId;
}

ByteString SuperLogFiles::encipher(const ByteString& clear) {
    const std::shared_ptr<Security::QXBlockCipherProvider> ciphers = blockCiphers();
    Security::ABlockCipherImpl* cipher = ciphers->getCipher(0);
    if (!cipher)
        throw IException(IException::kOutOfRange, "SuperLog: no record cipher");
    MemStorage file(true);
    {
        CryptoPP::BufferedTransformation* encryptor = cipher->getEncryptor(nullptr);
        if (!encryptor)
            throw IException(IException::kOutOfRange, "SuperLog: no record key");
        XStorage layer(file, encryptor);
        layer.Write(clear.data(), static_cast<unsigned int>(clear.size()));
        // The layer is closed, then destroyed with the block, before the buffer is taken: a cipher
        // can only finish its last block once it knows the data has ended.
        layer.Close();
    }
    return file.m_buffer;
}

bool SuperLogFiles::decipherAndDecode(const ByteString& file, SuperLogFile& out) {
    const std::shared_ptr<Security::QXBlockCipherProvider> ciphers = blockCiphers();
    for (int slot = 0; slot < ciphers->getCipherCount(); ++slot) {
        Security::ABlockCipherImpl* cipher = ciphers->getCipher(slot);
        if (!cipher)
            continue;
        try {
            // Deciphering and decoding count as one attempt, so bytes that decipher but do not
            // parse also move on to the next slot. A failed attempt may leave `out` partly filled:
            // use it only when the result is true.
            decode(cipher->decipher(file), out);
            return true;
        } catch (const IException&) {
            // the next slot
        } catch (const std::exception&) {
            // the next slot
        }
    }
    return false;
}

ByteString SuperLogFiles::encipherLegacy(const ByteString& clear) {
    const std::shared_ptr<Security::QXBlockCipherProvider> ciphers = blockCiphers();
    Security::ABlockCipherImpl* cipher = ciphers->getCipher(1);
    if (!cipher)
        throw IException(IException::kOutOfRange, "SuperLog: no legacy record cipher");
    return cipher->encipher(clear);
}

void SuperLogFiles::reloadKeys() {
    std::lock_guard<std::mutex> guard(g_cipherLock);
    // Only empties the slot; the next blockCiphers call builds the new set, while an operation
    // already running finishes with the old one.
    cipherSlot().reset();
}

int64_t SuperLogFiles::numberOf(const QXString<char>& name) {
    // Ten digits reach at most 9999999999, which fits in 64 bits, so the sum below cannot overflow
    // before the final range test.
    if (name.empty() || name.size() > 10)
        return -1;
    int64_t n = 0;
    for (char c : name) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    // "4294967295" is accepted and "4294967296" gives -1. Leading zeros pass, so "7" and "007"
    // both give 7.
    return n <= 0xFFFFFFFFll ? n : -1;
}

} // namespace superengine
