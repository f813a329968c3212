/*
 * Agrees a channel cipher with a connection's peer and supplies the RSA, Base64 and URL-escaping
 * helpers. Control enters at negotiateChannel, which tries the elliptic-curve exchange first and
 * then, if the configuration flag permits, the legacy exchange that sends a passphrase under the
 * configured public key. Either path succeeds by handing a new cipher to the connection, so a
 * normal return means one was installed, and failure to agree throws. The flag is process-wide, so
 * configure has to run before the first negotiation that depends on it. The encoding helpers
 * append to their output, whereas UnescapeURL replaces it.
 */
#include "Net/Security/NetSecurity.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/oids.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/secblock.h>

#include "Net/Security/ChannelCiphers.h"
#include "Net/Security/QXKeyExchange.h"
#include "Net/Transport/Connection.h"
#include "Net/Wire/Request.h"
#include "Utils/Config/AConfigFile.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

namespace Net {

namespace {

// The deployment's public key: X.509 SubjectPublicKeyInfo, rsaEncryption without parameters, 512-bit modulus.
const unsigned char kBuiltInPublicKey[92] = {
    0x30, 0x5a, 0x30, 0x0b, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01, 0x03,
    0x4b, 0x00, 0x30, 0x48, 0x02, 0x41, 0x00, 0xd6, 0xf5, 0xd7, 0xa9, 0x62, 0x59, 0x5e, 0x98, 0x1e,
    0x43, 0x63, 0x80, 0x8d, 0x13, 0x55, 0x54, 0x5f, 0x20, 0xe7, 0xe1, 0xea, 0x0a, 0x11, 0x5e, 0xe2,
    0x93, 0x01, 0x6b, 0x33, 0xe5, 0x89, 0x36, 0x54, 0xe2, 0x84, 0xba, 0x85, 0xe3, 0x95, 0x61, 0x3d,
    0x35, 0x2d, 0x37, 0xf2, 0x72, 0x0b, 0xf4, 0xd9, 0x0f, 0x5c, 0xec, 0x13, 0x41, 0x28, 0xfa, 0xfd,
    0xc3, 0x87, 0x90, 0xa1, 0xa4, 0x64, 0x7d, 0x02, 0x03, 0x01, 0x00, 0x01};

bool builtInPublicKey(CryptoPP::SecByteBlock& key) {
    key.Assign(kBuiltInPublicKey, sizeof kBuiltInPublicKey);
    return true;
}

Security::KeySetting s_publicKey("NetSecurityPublicKey", &builtInPublicKey);

// The escapes of EscapeURL: those of every text, then those of texts that are not only Base64.
const char kBase64Escaped[] = "+/=";
// The percent sign is in this list, which is what makes escaping general text reversible. Control
// characters, line feeds included, and bytes from 0x80 up are in neither list and pass through
// unescaped.
const char kTextEscaped[] = " !\"#$%&',:;<>?@[\\]^`{|}~";

bool escaped(unsigned char c, bool base64Only) {
    if (c == 0)
        return false;
    for (const char* p = kBase64Escaped; *p; ++p)
        if (static_cast<unsigned char>(*p) == c)
            return true;
    if (base64Only)
        return false;
    for (const char* p = kTextEscaped; *p; ++p)
        if (static_cast<unsigned char>(*p) == c)
            return true;
    return false;
}

// Accepts both cases, although EscapeURL writes upper case, and answers -1 for anything that isn't
// a hex digit.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

Security::KeySetting& publicKeySetting() {
    return s_publicKey;
}

const CryptoPP::OID& keyxchngCurve() {
    // Built on first use and kept for the life of the program, so callers may hold the reference.
    static const CryptoPP::OID curve = CryptoPP::ASN1::secp256r1();
    return curve;
}

// Appends the sealed bytes to the output, and does so last, so a bad key or an oversized text
// leaves the output as it was.
ByteString& NetSecurity::RSAEncrypt(ByteString& out, const ByteString& plain, const ByteString& publicKey) {
    try {
        CryptoPP::RSAES_OAEP_SHA_Encryptor encryptor;
        CryptoPP::StringSource keySource(publicKey.data(), publicKey.size(), true);
        encryptor.AccessKey().Load(keySource);
        // OAEP with SHA-1 takes 42 bytes of the modulus length. A 512-bit key has 64 bytes, so 22
        // remain for the text, enough for the 16-byte legacy passphrase. Longer input is refused
        // here, not split into blocks.
        if (plain.size() > encryptor.FixedMaxPlaintextLength())
            throw CryptoPP::InvalidArgument("RSAEncrypt: " + std::to_string(plain.size()) +
                                            " bytes exceed the key's limit of " +
                                            std::to_string(encryptor.FixedMaxPlaintextLength()));
        CryptoPP::AutoSeededRandomPool pool;
        std::string sink;
        // The source pumps everything through at once and owns the attached filters, so they are
        // gone when the statement ends and the string is complete.
        CryptoPP::StringSource(
            plain.data(), plain.size(), true,
            new CryptoPP::PK_EncryptorFilter(pool, encryptor, new CryptoPP::StringSink(sink)));
        out.append(reinterpret_cast<const unsigned char*>(sink.data()), sink.size());
    } catch (const CryptoPP::Exception& e) {
        QX_LOG(AppLog::kWarning, "Net", "NetSecurity", "RSAEncrypt", "Caught " << e.what());
        throw IException(IException::kTransform, e.what());
    }
    return out;
}

QXString<char>& NetSecurity::encrypt(QXString<char>& out, const QXString<char>& text, bool urlEscape) {
    ByteString cipher;
    const ByteString plain(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    RSAEncrypt(cipher, plain, s_publicKey.bytes());
    if (!urlEscape)
        return Base64Encode(out, cipher);
    QXString<char> base64;
    Base64Encode(base64, cipher);
    QXString<char> oneLine;
    // EscapeURL doesn't escape line feeds, so the encoder's line breaks must be dropped first. A
    // 64-byte cipher text becomes 88 Base64 characters, which the encoder breaks into lines of 72
    // and 16.
    for (char c : base64)
        if (c != '\n')
            oneLine.push_back(c);
    return EscapeURL(out, oneLine, true);
}

QXString<char>& NetSecurity::Base64Encode(QXString<char>& out, const ByteString& data) {
    if (data.empty())
        return out; // no lines at all (the encoder would still end a line)
    std::string text;
    CryptoPP::StringSource(data.data(), data.size(), true,
                           new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), true, 72));
    out.append(text);
    return out;
}

// Writes each listed byte as a percent sign and two upper-case hex digits, so '+' (0x2B) becomes
// "%2B". Set base64Only only for unbroken Base64 text: a percent sign in the input would then stay
// as it is and be ambiguous when unescaped.
QXString<char>& NetSecurity::EscapeURL(QXString<char>& out, const QXString<char>& in, bool base64Only) {
    static const char kHex[] = "0123456789ABCDEF";
    for (char c : in) {
        const auto u = static_cast<unsigned char>(c);
        if (escaped(u, base64Only)) {
            out.push_back('%');
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 15]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

QXString<char>& NetSecurity::UnescapeURL(QXString<char>& out, const QXString<char>& in) {
    // Collected separately, so the input and output may be the same object.
    QXString<char> result;
    result.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        // Both digits must be present: a cut-off "%2" at the end is copied as it stands.
        if (in[i] == '%' && i + 2 < in.size()) {
            const int high = hexValue(in[i + 1]);
            const int low = hexValue(in[i + 2]);
            if (high >= 0 && low >= 0) {
                const auto c = static_cast<unsigned char>(high * 16 + low);
                // Undoes just those escapes that EscapeURL can produce: "%2B" becomes '+', but
                // "%41" stays, because 'A' is never escaped. Decoded characters aren't scanned
                // again, so "%252B" gives "%2B" and not '+'.
                if (escaped(c, false)) {
                    result.push_back(static_cast<char>(c));
                    i += 2;
                    continue;
                }
            }
        }
        result.push_back(in[i]);
    }
    out = result;
    return out;
}

namespace {

constexpr IException::Code kKeyExchange = IException::kNetKeyExchange; // 3115
constexpr int kNegotiationTimeout = 10;

// "Client (host:port)"
QXString<char> client(Connection* connection) {
    StringStream s;
    s << "Client (" << connection->address().host << ":" << connection->address().port << ")";
    return s.str();
}

const char* text(unsigned int status) {
    return AECDHImpl::Status(static_cast<ECDH::StatusType>(status));
}

} // namespace

// Runs three round trips over one Request: the version, the exchange of public keys, and the
// client's result with the server's verdict. It returns false when the version round fails or the
// server finally declines, and throws when a later step goes wrong. Callers must handle both
// outcomes.
bool NetSecurity::negotiateECDH(Connection* connection) {
    Request r("NetSecurity", "negotiateECDH", connection);
    r.timeout(kNegotiationTimeout);
    const unsigned char kVersion = 3;

    unsigned int status = 0;
    try {
        r << kVersion << static_cast<unsigned int>(ECDH::VersionRequested);
        r.invoke(true, true);
        r >> status;
        // The same Request carries the next round, so it is reset after each reply that another
        // round follows.
        r.reset();
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "Net", "NetSecurity", "negotiateECDH",
               client(connection) << " - Encountered exception requesting key exchange version: "
                                  << e.message());
        // Drops whatever was read, so the comparison below fails and the method returns false.
        // This relies on VersionRequested not being 0.
        status = 0;
    }
    if (status != ECDH::VersionRequested) {
        QX_LOG(
            AppLog::kError, "Net", "NetSecurity", "negotiateECDH",
            client(connection) << " - Invalid key exchange version returned from server on client. Exiting.");
        return false;
    }

    // Holding the counted pointer keeps the exchange alive until its agreed value is read after
    // the last round.
    CountedPointer<AECDHImpl> exchange = connection->genKeyExchange(keyxchngCurve(), true);
    const ByteString publicKey(exchange->publicKey().data(), exchange->publicKey().size());
    // The fields are written in a fixed order: version, step, client's public key, and the length
    // of the agreed value this side expects.
    r << kVersion << static_cast<unsigned int>(ECDH::KeyAgreementRequested) << publicKey
      << static_cast<unsigned int>(exchange->getAgreedValueLength());
    r.invoke(true, true);
    r >> status;
    QX_LOG(AppLog::kDebug, "Net", "NetSecurity", "negotiateECDH",
           client(connection) << " - Server initial response: " << text(status));
    // The status is checked before the server's key is read, so a refusal is reported by its
    // status text and no key is expected in that reply.
    if (status != ECDH::KeyAgreementRequested)
        throw IException(kKeyExchange,
                         QXString<char>("Key exchange failure. Server initial response: ") + text(status));

    ByteString serverKey;
    r >> serverKey;
    r.reset();
    const ECDH::StatusType local = connection->doKeyAgreement(serverKey, 0);
    QX_LOG(AppLog::kDebug, "Net", "NetSecurity", "negotiateECDH",
           client(connection) << " - Client key agreement: " << text(local));
    if (local != ECDH::KeyAgreementSucceeded) {
        // Nothing was agreed: no key to tell the server about, and no cipher to make.
        throw IException(kKeyExchange,
                         QXString<char>("Key exchange failure. Client key agreement: ") + text(local));
    }

    // Reports the client's success to the server; the verdict in the reply decides whether the
    // cipher is put to use.
    r << kVersion << static_cast<unsigned int>(local);
    r.invoke(true, true);
    bool accepted = false;
    r >> status >> accepted;
    QX_LOG(AppLog::kDebug, "Net", "NetSecurity", "negotiateECDH",
           client(connection) << " - Final server response: " << text(status));
    if (status != ECDH::NoError)
        throw IException(kKeyExchange,
                         QXString<char>("Key exchange failure. Server response: ") + text(status));
    if (accepted) {
        const CryptoPP::SecByteBlock& agreed = exchange->agreedValue();
        // Installed after the last negotiation message, so none of the rounds above runs under
        // this cipher. The cipher copies the agreed bytes, so the exchange can be released on
        // return, and the connection takes ownership of the cipher.
        connection->secure(new DefaultSecureAlgorithm(agreed.data(), agreed.size()));
    }
    return accepted;
}

// The client alone chooses the passphrase here: the cipher makes it, the public key seals it, and
// the server answers with one flag. A refusal returns false, while failures in sealing or sending
// are thrown.
bool NetSecurity::negotiate(Connection* connection) {
    std::unique_ptr<LegacySecureAlgorithm> cipher(new LegacySecureAlgorithm());
    Request r("NetSecurity", "negotiate", connection);
    r.timeout(kNegotiationTimeout);
    ByteString sealed;
    RSAEncrypt(sealed, cipher->passphrase(), s_publicKey.bytes());
    r << static_cast<unsigned char>(2) << sealed;
    r.invoke(true, true);
    bool accepted = false;
    r >> accepted;
    if (!accepted)
        return false;
    // Ownership passes to the connection only now; on a refusal or an exception the unique_ptr
    // deletes the cipher and its passphrase.
    connection->secure(cipher.release());
    return true;
}

// Returns normally only after one of the two methods has reported success. An exception from the
// elliptic-curve attempt counts as a refusal and leads on to the fallback decision, but one from
// the legacy attempt goes straight to the caller.
void NetSecurity::negotiateChannel(Connection* connection, const QXString<char>& interfaceName,
                                   const QXString<char>& command) {
    StringStream about;
    about << interfaceName << "::" << command << " at " << connection->address().host << ":"
          << connection->address().port;
    bool agreed = false;
    try {
        agreed = negotiateECDH(connection);
    } catch (const IException& e) {
        QX_LOG(AppLog::kDebug, "Net", "Request", "secureSend",
               "Key negotiation failure with " << about.str());
        agreed = false;
    }
    if (agreed)
        return;
    // With the flag off, a failed first attempt is final and the legacy exchange sends nothing.
    if (!sm_allowLegacyKeyNegotiation.load(std::memory_order_relaxed))
        throw IException(kKeyExchange, "Key negotiation failure");
    QX_LOG(AppLog::kDebug, "Net", "Request", "secureSend",
           "Attempting legacy key negotiation with " << about.str());
    if (!negotiate(connection)) {
        QX_LOG(AppLog::kDebug, "Net", "Request", "secureSend",
               "Legacy key negotiation failure with " << about.str());
        throw IException(kKeyExchange, "Key negotiation failure");
    }
}

// A missing setting counts as false, leaving the fallback off. The flag is read at each
// negotiation, so a change affects later ones and not ciphers already installed. Relaxed ordering
// is enough because the flag publishes no other data.
void NetSecurity::configure(AConfigFile& config) {
    sm_allowLegacyKeyNegotiation.store(
        config.findValue("AppConfig", "AllowLegacyKeyNegotiation", IVariant(false), false).toBool(),
        std::memory_order_relaxed);
}

} // namespace Net
