#include "Utils/Crypto/ABlockCipherImpl.h"

#include <array>
#include <cstring>
#include <deque>
#include <mutex>
#include <type_traits>

#include <cryptopp/aes.h>
#include <cryptopp/default.h>
#include <cryptopp/filters.h>
#include <cryptopp/hmac.h>
#include <cryptopp/misc.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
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

// The default kind's message: salt (8 bytes), then AES-128-CBC with PKCS #7 padding over the passphrase check
// (16 bytes), the clear data and its HMAC-SHA-256 (32 bytes). Key and IV are the 32 bytes of the SHA-256
// mash of passphrase and salt over 2500 rounds (each round hashes a 2-byte block index and the previous
// digest), the passphrase check is SHA-256(passphrase | salt) and the MAC key SHA-256(0 0 | passphrase), both
// cut to 16 bytes: the layout of the Crypto++ classes the static_asserts above name, which the tests check
// both ways.
constexpr size_t kDefaultSaltBytes = 8;
constexpr size_t kDefaultBlockBytes = 16;
constexpr size_t kDefaultKeyBytes = 16;
constexpr size_t kDefaultMacBytes = 32;
constexpr unsigned kDefaultRounds = 2500;

using DefaultSalt = std::array<byte, kDefaultSaltBytes>;

// What one salt gives with the cipher's passphrase (outside the unnamed namespace: the key cache holds them).
struct DefaultSaltKeys {
    DefaultSalt salt{};
    SecByteBlock keyIv{kDefaultKeyBytes + kDefaultBlockBytes};
    SecByteBlock check{kDefaultBlockBytes};
};

namespace {

std::shared_ptr<const DefaultSaltKeys> deriveDefaultSaltKeys(const SecByteBlock& passphrase,
                                                             const DefaultSalt& salt) {
    auto keys = std::make_shared<DefaultSaltKeys>();
    keys->salt = salt;
    SHA256 hash;
    SecByteBlock digest(SHA256::DIGESTSIZE);
    const byte index[2] = {0, 0};
    hash.Update(index, 2);
    hash.Update(passphrase.data(), passphrase.size());
    hash.Update(salt.data(), salt.size());
    hash.Final(digest);
    for (unsigned round = 1; round < kDefaultRounds; ++round) {
        hash.Update(index, 2);
        hash.Update(digest, digest.size());
        hash.Final(digest);
    }
    std::memcpy(keys->keyIv, digest, keys->keyIv.size());
    hash.Update(passphrase.data(), passphrase.size());
    hash.Update(salt.data(), salt.size());
    hash.Final(digest);
    std::memcpy(keys->check, digest, keys->check.size());
    return keys;
}

SecByteBlock defaultMacKey(const SecByteBlock& passphrase) {
    SHA256 hash;
    SecByteBlock digest(SHA256::DIGESTSIZE);
    const byte index[2] = {0, 0};
    hash.Update(index, 2);
    hash.Update(passphrase.data(), passphrase.size());
    hash.Final(digest);
    return SecByteBlock(digest.data(), kDefaultKeyBytes);
}

[[noreturn]] void throwDefaultCipherError(const char* what) {
    throw IException(IException::kTransform, what);
}

} // namespace

// The keys of the salts met lately, under one mutex.
class DefaultCipherKeyCache {
public:
    std::mutex mutex;
    // Most recent first.
    std::deque<std::shared_ptr<const DefaultSaltKeys>> recent;

    // Keeps `keys` as the most recent (the caller holds the mutex).
    void remember(const std::shared_ptr<const DefaultSaltKeys>& keys) {
        for (auto it = recent.begin(); it != recent.end(); ++it) {
            if ((*it)->salt == keys->salt) {
                recent.erase(it);
                break;
            }
        }
        recent.push_front(keys);
        if (recent.size() > QXBlockCipherDefault::kCachedSalts)
            recent.pop_back();
    }
    std::shared_ptr<const DefaultSaltKeys> find(const DefaultSalt& salt) {
        for (const auto& keys : recent)
            if (keys->salt == salt)
                return keys;
        return nullptr;
    }
};

QXBlockCipherDefault::QXBlockCipherDefault(ByteStringKeyFn keyFn)
    : ABlockCipherImpl(keyFn), m_keys(std::make_unique<DefaultCipherKeyCache>()) {}

QXBlockCipherDefault::QXBlockCipherDefault(KeyBlockFn keyFn)
    : ABlockCipherImpl(keyFn), m_keys(std::make_unique<DefaultCipherKeyCache>()) {}

QXBlockCipherDefault::~QXBlockCipherDefault() = default;

ByteString QXBlockCipherDefault::encipher(const ByteString& clear) const {
    if (key().empty())
        throw IException(IException::kTransform, "block cipher has no key");
    DefaultSalt salt;
    try {
        OS_GenerateRandomBlock(false, salt.data(), salt.size());
    } catch (const CryptoPP::Exception& e) {
        throw IException(IException::kTransform, e.what());
    }
    const std::shared_ptr<const DefaultSaltKeys> keys = deriveDefaultSaltKeys(key(), salt);
    {
        std::lock_guard<std::mutex> hold(m_keys->mutex);
        m_keys->remember(keys);
    }
    try {
        SecByteBlock mac(kDefaultMacBytes);
        const SecByteBlock macKey = defaultMacKey(key());
        HMAC<SHA256> hmac(macKey, macKey.size());
        hmac.Update(clear.data(), clear.size());
        hmac.Final(mac);

        CBC_Mode<AES>::Encryption aes(keys->keyIv, kDefaultKeyBytes, keys->keyIv + kDefaultKeyBytes);
        ByteString out(keys->salt.data(), keys->salt.size());
        StreamTransformationFilter filter(aes, new StringSinkTemplate<ByteString>(out));
        filter.Put(keys->check, keys->check.size());
        filter.Put(clear.data(), clear.size());
        filter.Put(mac, mac.size());
        filter.MessageEnd();
        return out;
    } catch (const CryptoPP::Exception& e) {
        throw IException(IException::kTransform, e.what());
    }
}

ByteString QXBlockCipherDefault::decipher(const ByteString& message) const {
    if (key().empty())
        throw IException(IException::kTransform, "block cipher has no key");
    const size_t enciphered = message.size() >= kDefaultSaltBytes ? message.size() - kDefaultSaltBytes : 0;
    // The passphrase check and the MAC, padded: at least three blocks, and whole blocks.
    if (message.size() < kDefaultSaltBytes || enciphered < 3 * kDefaultBlockBytes ||
        enciphered % kDefaultBlockBytes != 0)
        throwDefaultCipherError("DataDecryptorWithMAC: message is truncated or not of the default kind");
    DefaultSalt salt;
    std::memcpy(salt.data(), message.data(), salt.size());
    std::shared_ptr<const DefaultSaltKeys> keys;
    {
        std::lock_guard<std::mutex> hold(m_keys->mutex);
        keys = m_keys->find(salt);
    }
    if (!keys)
        keys = deriveDefaultSaltKeys(key(), salt);
    try {
        CBC_Mode<AES>::Decryption aes(keys->keyIv, kDefaultKeyBytes, keys->keyIv + kDefaultKeyBytes);
        SecByteBlock plain(enciphered);
        aes.ProcessData(plain, message.data() + kDefaultSaltBytes, enciphered);
        if (!VerifyBufsEqual(plain, keys->check, kDefaultBlockBytes))
            throwDefaultCipherError("DataDecryptor: cannot decrypt message with this passphrase");
        const unsigned pad = plain[enciphered - 1];
        bool padOk = pad >= 1 && pad <= kDefaultBlockBytes;
        for (unsigned i = 1; padOk && i <= pad; ++i)
            padOk = plain[enciphered - i] == pad;
        if (!padOk)
            throwDefaultCipherError("StreamTransformationFilter: invalid PKCS #7 block padding found");
        const size_t body = enciphered - pad - kDefaultBlockBytes;
        if (body < kDefaultMacBytes)
            throwDefaultCipherError("DataDecryptorWithMAC: MAC check failed");
        const size_t clearBytes = body - kDefaultMacBytes;
        const byte* clear = plain + kDefaultBlockBytes;
        const SecByteBlock macKey = defaultMacKey(key());
        HMAC<SHA256> hmac(macKey, macKey.size());
        hmac.Update(clear, clearBytes);
        if (!hmac.Verify(clear + clearBytes))
            throwDefaultCipherError("DataDecryptorWithMAC: MAC check failed");
        {
            // Only the keys of a message that passed every check are kept.
            std::lock_guard<std::mutex> hold(m_keys->mutex);
            m_keys->remember(keys);
        }
        return ByteString(clear, clearBytes);
    } catch (const CryptoPP::Exception& e) {
        throw IException(IException::kTransform, e.what());
    }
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
