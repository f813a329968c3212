// Net::NetSecurity: the text operations beside the secure channel: RSA-OAEP (SHA-1) encryption under a public
// key, Base64 text with 72-column lines, and URL escapes; and `encrypt`, which scripts use to send a text to
// the server enciphered under the server's public key.
//
// The server's public key is the setting "NetSecurityPublicKey" (Security::KeySetting): DER bytes of an X.509
// SubjectPublicKeyInfo, by default the deployment's 92-byte key (512-bit modulus). Such a short key and OAEP
// without a MAC keep the server's wire form; they offer little protection and check nothing of the server.
#pragma once

#include <atomic>

#include "Utils/Crypto/CryptoFwd.h"
#include "Utils/Text/QXString.h"

class AConfigFile;
class Connection;

namespace Security {
class KeySetting;
}

namespace Net {

// The setting that holds the server's public key.
Security::KeySetting& publicKeySetting();
// The curve of the key exchange: secp256r1 (1.2.840.10045.3.1.7).
const CryptoPP::OID& keyxchngCurve();

class NetSecurity {
public:
    // Appends to `out` the RSA-OAEP (SHA-1) cipher text of `plain` under the DER public key, with padding
    // from the operating system's randomness; as long as the modulus. IException 7170 for a bad key or a
    // text too long for the key (more than 22 bytes for 512 bits).
    static ByteString& RSAEncrypt(ByteString& out, const ByteString& plain, const ByteString& publicKey);
    // Appends the Base64 text of `text`'s bytes enciphered under the server's public key. With `urlEscape`,
    // the Base64 text goes without its line breaks through EscapeURL (Base64 characters only).
    static QXString<char>& encrypt(QXString<char>& out, const QXString<char>& text, bool urlEscape);
    // Appends the Base64 form, a line break after every 72 characters and at the end (nothing for no bytes).
    static QXString<char>& Base64Encode(QXString<char>& out, const ByteString& data);
    // Appends `in` with "+", "/" and "=" escaped ("%2B", upper-case hexadecimal), and, unless `base64Only`,
    // also the blank and !"#$%&',:;<>?@[\]^`{|}~.
    static QXString<char>& EscapeURL(QXString<char>& out, const QXString<char>& in, bool base64Only);
    // Sets `out` to `in` with every escape of EscapeURL's table (hexadecimal digits of either case) replaced
    // by its character, in one pass from left to right: "%252B" gives "%2B". Other "%" sequences stay.
    static QXString<char>& UnescapeURL(QXString<char>& out, const QXString<char>& in);

    // The key-exchange version: 3.
    static int version() { return 3; }
    // Agrees a channel cipher with the server's "NetSecurity" interface by an ECDH exchange on secp256r1 in
    // three phases. False when the server speaks another version (phase 1), or does not accept the final
    // phase; IException 3115 when the server refuses a phase or this side's agreement fails (then phase 3
    // never runs). The cipher is installed on the connection only when the server's final status is 0 and
    // it accepted.
    static bool negotiateECDH(Connection* connection);
    // The legacy negotiation: a random passphrase sent enciphered under the server's public key; the cipher
    // is installed when the server accepts it.
    static bool negotiate(Connection* connection);
    // What a secure send does on a connection without a channel cipher: negotiateECDH, then, only when
    // legacy negotiation is allowed, negotiate; IException 3115 "Key negotiation failure" when no cipher
    // results. `interfaceName` and `command` name the request in log lines.
    static void negotiateChannel(Connection* connection, const QXString<char>& interfaceName,
                                 const QXString<char>& command);

    // Whether a failed key exchange may fall back to the legacy negotiation, which keeps a weak cipher
    // (two-key triple DES, a passphrase under a 512-bit key). Off unless the configuration says
    // "AllowLegacyKeyNegotiation" in "AppConfig".
    static inline std::atomic<bool> sm_allowLegacyKeyNegotiation{false};
    static void configure(AConfigFile& config);
};

} // namespace Net
