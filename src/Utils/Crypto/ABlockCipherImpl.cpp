#include "Utils/Crypto/ABlockCipherImpl.h"

#include <type_traits>

#include <cryptopp/aes.h>
#include <cryptopp/default.h>
#include <cryptopp/filters.h>
#include <cryptopp/hmac.h>
#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>

#include "Utils/Values/IException.h"

namespace Security {

using namespace CryptoPP;

// The stored format of both kinds is that of these Crypto++ classes with exactly these parameters (block
// size, key length, digest size, salt length, iterations); a library whose defaults moved would no longer
// read our files, so the build stops instead.
static_assert(
    std::is_same_v<DefaultEncryptorWithMAC, DataEncryptorWithMAC<Rijndael, SHA256, HMAC<SHA256>,
                                                                 DataParametersInfo<16, 16, 32, 8, 2500>>>);
static_assert(
    std::is_same_v<DefaultDecryptorWithMAC, DataDecryptorWithMAC<Rijndael, SHA256, HMAC<SHA256>,
                                                                 DataParametersInfo<16, 16, 32, 8, 2500>>>);
static_assert(
    std::is_same_v<LegacyEncryptor, DataEncryptor<DES_EDE2, SHA1, DataParametersInfo<8, 16, 20, 8, 200>>>);
static_assert(
    std::is_same_v<LegacyDecryptor, DataDecryptor<DES_EDE2, SHA1, DataParametersInfo<8, 16, 20, 8, 200>>>);

static_assert(std::is_same_v<CryptoPP::SecByteBlock, SecBlock<byte>>,
              "CryptoFwd.h must name Crypto++'s SecByteBlock");

ABlockCipherImpl::ABlockCipherImpl(ByteStringKeyFn keyFn)
    : m_byteStringKeyFn(keyFn), m_key(new SecByteBlock) {
    if (m_byteStringKeyFn) {
        const ByteString& bytes = m_byteStringKeyFn();
        m_key->Assign(bytes.data(), bytes.size());
    }
}

ABlockCipherImpl::ABlockCipherImpl(KeyBlockFn keyFn) : m_keyBlockFn(keyFn), m_key(new SecByteBlock) {
    if (m_keyBlockFn)
        m_keyBlockFn(*m_key);
}

ABlockCipherImpl::~ABlockCipherImpl() = default;

namespace {

// Passes `in` whole through `filter` (adopted; null when the cipher has no key) and returns all that comes
// out. The output stays inside the filter until MessageEnd() has made its checks, so that output of a message
// that fails them is wiped with the filter and never returned; Crypto++'s failures become IException.
ByteString transformWhole(BufferedTransformation* made, const ByteString& in) {
    std::unique_ptr<BufferedTransformation> filter(made);
    if (!filter)
        throw IException(IException::kTransform, "block cipher has no key");
    ByteString out;
    try {
        filter->Put(in.data(), in.size());
        filter->MessageEnd();
        out.resize(filter->MaxRetrievable());
        filter->Get(out.data(), out.size());
    } catch (const CryptoPP::Exception& e) {
        throw IException(IException::kTransform, e.what());
    }
    return out;
}

// A new filter of the kind Filter keyed with `key` in front of `attachment`; null without a key.
template <class Filter, class... Options>
BufferedTransformation* keyedFilter(const SecByteBlock& key, BufferedTransformation* attachment,
                                    Options... options) {
    if (key.empty())
        return nullptr;
    return new Filter(key.data(), key.size(), attachment, options...);
}

} // namespace

ByteString ABlockCipherImpl::encipher(const ByteString& clear) const {
    return transformWhole(getEncryptor(nullptr), clear);
}

ByteString ABlockCipherImpl::decipher(const ByteString& message) const {
    // The clear bytes are handed out only after MessageEnd() has checked the passphrase, the padding and
    // (default kind) the MAC.
    return transformWhole(getDecryptor(nullptr), message);
}

BufferedTransformation* QXBlockCipherDefault::getEncryptor(BufferedTransformation* attachment) const {
    return keyedFilter<DefaultEncryptorWithMAC>(key(), attachment);
}

BufferedTransformation* QXBlockCipherDefault::getDecryptor(BufferedTransformation* attachment) const {
    return keyedFilter<DefaultDecryptorWithMAC>(key(), attachment, true);
}

BufferedTransformation* QXBlockCipherLegacy::getEncryptor(BufferedTransformation* attachment) const {
    return keyedFilter<LegacyEncryptor>(key(), attachment);
}

BufferedTransformation* QXBlockCipherLegacy::getDecryptor(BufferedTransformation* attachment) const {
    return keyedFilter<LegacyDecryptor>(key(), attachment, true);
}

} // namespace Security
