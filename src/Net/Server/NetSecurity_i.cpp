/*
 * Answers the key negotiation commands by which a client and this server agree a channel cipher.
 * dispatch() keeps no state of its own between requests: the key exchange made in the second
 * request is held by the Connection and fetched from it in the third, so the requests must arrive
 * in order on one connection. The Request object carries the reply too, which is why arguments are
 * read before reset(). A true result means the command was handled here, refusals included.
 */
#include "Net/Server/NetSecurity_i.h"

#include "Net/Security/ChannelCiphers.h"
#include "Net/Security/NetSecurity.h"
#include "Net/Security/QXKeyExchange.h"
#include "Net/Transport/Connection.h"
#include "Net/Wire/Request.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

#include <cryptopp/secblock.h>

NetSecurity_i::NetSecurity_i() : Interface("NetSecurity") {}

NetSecurity_i::~NetSecurity_i() = default;

bool NetSecurity_i::dispatch(Request& r) {
    Connection* connection = r.connection();
    if (r.command() == "negotiate") {
        unsigned char version = 0;
        ByteString sealed;
        r >> version >> sealed;
        QX_LOG(AppLog::kWarning, "Net", "NetSecurity_i", "dispatch",
               "Refusing the legacy key negotiation of " << r.address().host << ":" << r.address().port);
        r.reset();
        r << false;
        return true;
    }
    if (r.command() != "negotiateECDH")
        return false;
    // The legacy refusal above needs no connection, but from here on the key exchange is stored on
    // it.
    if (connection == nullptr)
        throw IException(static_cast<IException::Code>(3115), "key exchange needs a connection");

    unsigned char version = 0;
    unsigned int status = 0;
    r >> version >> status;
    if (status == ECDH::VersionRequested) {
        r.reset();
        r << static_cast<unsigned int>(version == kVersion ? ECDH::VersionRequested : ECDH::NoError);
        return true;
    }
    if (status == ECDH::KeyAgreementRequested) {
        ByteString peerKey;
        unsigned int length = 0;
        r >> peerKey >> length;
        // A repeated request makes a fresh key pair, which replaces the one the connection held.
        CountedPointer<Net::AECDHImpl> exchange = connection->genKeyExchange(Net::keyxchngCurve(), true);
        const ECDH::StatusType own = connection->doKeyAgreement(peerKey, length);
        r.reset();
        if (own == ECDH::KeyAgreementSucceeded) {
            r << static_cast<unsigned int>(ECDH::KeyAgreementRequested)
              << ByteString(exchange->publicKey().data(), exchange->publicKey().size());
        } else {
            QX_LOG(AppLog::kWarning, "Net", "NetSecurity_i", "dispatch",
                   "Key agreement with " << r.address().host << ":" << r.address().port << " failed: " << Net::AECDHImpl::Status(own));
            r << static_cast<unsigned int>(own) << ByteString();
        }
        return true;
    }
    // The final exchange: the client tells how its own agreement went.
    CountedPointer<Net::AECDHImpl> exchange;
    // Catching the exception turns a missing key exchange into an ordinary refusal, with
    // `exchange` left null.
    try {
        exchange = connection->keyexchnge();
    } catch (const IException&) {
        // No key pair was made on this connection: the exchanges came out of order.
    }
    // Any status other than the two handled above ends up here, so a client reporting failure is
    // refused even when this side agreed.
    const bool accepted = status == ECDH::KeyAgreementSucceeded && exchange &&
                          exchange->agreedValue().size() == exchange->getAgreedValueLength();
    r.reset();
    r << static_cast<unsigned int>(ECDH::NoError) << accepted;
    if (!accepted) {
        QX_LOG(AppLog::kWarning, "Net", "NetSecurity_i", "dispatch",
               "Refusing the secure channel of " << r.address().host << ":" << r.address().port << " (client status " << status << ")");
        return true;
    }
    // The reply goes out in the clear before the cipher is in place; responding here leaves the request
    // without a reply expected, so the dispatcher sends nothing more.
    r.respond();
    // This refers into the exchange, which the local counted pointer keeps alive while the cipher
    // is made.
    const CryptoPP::SecByteBlock& agreed = exchange->agreedValue();
    connection->secure(new Net::DefaultSecureAlgorithm(agreed.data(), agreed.size()));
    return true;
}
