// The server side of "NetSecurity" for client tests, in this process on 127.0.0.1 (port 0): the key exchange
// of the secure channel (and the legacy negotiation), then every other request to the test's handler, each
// connection on a thread of its own. Without a handler a string is echoed back in the request's form. The
// server's RSA key replaces the built-in public key setting while the server lives.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <cryptopp/filters.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include "Net/Security/ChannelCiphers.h"
#include "Net/Security/NetSecurity.h"
#include "Net/Security/QXKeyExchange.h"
#include "Net/SocketTestSupport.h"
#include "Net/Transport/Connection.h"
#include "Net/Wire/Request.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Values/IException.h"

namespace fakenetsecurity {

using sockettest::LoopbackListener;

// Runs a scripted handshake partner for client tests: start() polls for connections on one thread
// and gives each accepted socket to serve() on another. serve() reads one message at a time and
// branches on its interface and command, so the phases of a handshake are separate turns of one
// loop, and a successful handshake ends by putting a cipher on the connection for the messages
// that follow. The public fields steer the answers and count what arrived, across all connections.
// The plain ones are read by the serving threads without a lock, so set them and the handler
// before start().
class ServerLegacyCipher : public Net::LegacySecureAlgorithm {
public:
    explicit ServerLegacyCipher(const ByteString& passphrase) : Net::LegacySecureAlgorithm(passphrase) {}
};

// The server's side of "NetSecurity" and an "Echo" interface, one connection after another.
class FakeNetSecurity {
public:
    unsigned phase1Status = 1;
    // A nonzero value wins over the agreement's own result, but the agreement is still computed.
    unsigned phase2Status = 0; // 0: answer 2 when this side's agreement succeeds
    unsigned finalStatus = 0;
    bool accepted = true;
    bool legacyAccepted = true;
    bool resetAfterFirstSecureReply = false;
    bool corruptServerKey = false; // a public key of the right length that is no point of the curve
    // Goes up for a negotiateECDH message whose status is neither the version nor the key
    // agreement request, whatever the answer.
    std::atomic<int> finalPhases{0};
    // Requests to other interfaces; the handler answers (respond) or not. Without one, a string is echoed.
    std::function<void(Request& r, Connection& conn)> handler;

    std::atomic<int> versionRequests{0};
    std::atomic<int> legacyRuns{0};
    // Counts only secure requests that reach the handler or the echo, not handshake messages.
    std::atomic<int> secureMessages{0};
    // Hex of the latest legacy passphrase, stored before the reply is sent, so a client that has
    // its answer finds it filled in.
    std::string lastPassphraseHex;

    FakeNetSecurity() {
        CryptoPP::AutoSeededRandomPool pool;
        // A 512-bit modulus leaves OAEP with SHA-1 room for 64 - 2 * 20 - 2 = 22 bytes of
        // passphrase.
        m_privateKey.GenerateRandomWithKeySize(pool, 512);
        CryptoPP::RSA::PublicKey publicKey(m_privateKey);
        std::string der;
        CryptoPP::StringSink sink(der);
        publicKey.DEREncode(sink);
        // The client must encrypt to the key whose private half serve() uses. Another instance
        // constructed while this one lives would set its own key here.
        Net::publicKeySetting().set(
            ByteString(reinterpret_cast<const unsigned char*>(der.data()), der.size()));
    }
    // The accepting thread is joined first because it adds to m_connections; after that the vector
    // can be walked without the lock. serve() looks at m_stop only between messages, so a handler
    // that does not return holds up destruction.
    ~FakeNetSecurity() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (std::thread& t : m_connections)
            t.join();
        Net::publicKeySetting().reset();
    }

    // Call at most once: assigning to m_thread while it is joinable would terminate the program.
    void start() {
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_listener.fd(), POLLIN, 0};
                // The 100 ms timeout bounds how long a set m_stop goes unnoticed.
                if (poll(&p, 1, 100) != 1)
                    continue;
                const int fd = m_listener.accept();
                if (fd >= 0) {
                    std::lock_guard<std::mutex> hold(m_mutex);
                    // Finished threads stay in the vector until the destructor joins them.
                    m_connections.emplace_back([this, fd] { serve(fd); });
                }
            }
        });
    }
    Endpoint endpoint() const { return m_listener.endpoint(); }

private:
    void serve(int fd) {
        CountedPointer<Connection> conn(new Connection(ISocket(fd), true, Endpoint::empty, Endpoint::empty));
        // Kept across messages: the key agreement phase creates it and the final phase takes the
        // agreed value from it.
        CountedPointer<Net::AECDHImpl> exchange;
        try {
            while (!m_stop) {
                if (!conn->waitForData(0, 100000))
                    continue;
                Request r(conn.get());
                if (!r.getNextMessage())
                    return;
                if (r.interfaceName() == "NetSecurity" && r.command() == "negotiateECDH") {
                    unsigned char version = 0;
                    unsigned int status = 0;
                    r >> version >> status;
                    if (status == ECDH::VersionRequested) {
                        ++versionRequests;
                        r.reset();
                        r << phase1Status;
                    } else if (status == ECDH::KeyAgreementRequested) {
                        ByteString key;
                        unsigned int length = 0;
                        r >> key >> length;
                        exchange = CountedPointer<Net::AECDHImpl>(
                            new Net::QXKeyExchange(Net::keyxchngCurve(), conn.get(), true));
                        const ECDH::StatusType own = exchange->doKeyAgreement(key, length);
                        r.reset();
                        // With phase2Status 0 and a successful agreement the answer is 2; with
                        // phase2Status 5 it is 5 even then; otherwise a failed agreement's own
                        // status goes out.
                        r << (phase2Status                         ? phase2Status
                              : own == ECDH::KeyAgreementSucceeded ? 2u
                                                                   : unsigned(own));
                        ByteString mine(exchange->publicKey().data(), exchange->publicKey().size());
                        // Flips one bit in the copy to be sent, so the length and the exchange's
                        // own key stay as they were. Index 64 needs a key of at least 65 bytes.
                        if (corruptServerKey)
                            mine[64] ^= 1;
                        r << mine;
                    } else {
                        ++finalPhases;
                        r.reset();
                        r << finalStatus << accepted;
                        // The reply goes out before the cipher is installed, so it still travels
                        // in the form the client expects at this point. Acceptance relies on an
                        // earlier key agreement message on this connection having set exchange.
                        r.respond();
                        if (finalStatus == 0 && accepted)
                            conn->secure(new Net::DefaultSecureAlgorithm(exchange->agreedValue().data(),
                                                                         exchange->agreedValue().size()));
                        // Skips the shared respond() below, as this phase has already replied.
                        continue;
                    }
                    r.respond();
                } else if (r.interfaceName() == "NetSecurity" && r.command() == "negotiate") {
                    ++legacyRuns;
                    unsigned char version = 0;
                    ByteString sealed;
                    r >> version >> sealed;
                    CryptoPP::AutoSeededRandomPool pool;
                    CryptoPP::RSAES_OAEP_SHA_Decryptor decryptor(m_privateKey);
                    std::string passphrase;
                    // The source pumps all its input at once, so passphrase is complete when this
                    // statement ends.
                    CryptoPP::StringSource(sealed.data(), sealed.size(), true,
                                           new CryptoPP::PK_DecryptorFilter(
                                               pool, decryptor, new CryptoPP::StringSink(passphrase)));
                    {
                        std::lock_guard<std::mutex> hold(m_mutex);
                        lastPassphraseHex.clear();
                        for (unsigned char c : passphrase) {
                            static const char digits[] = "0123456789abcdef";
                            // High half first: byte 0xA7 gives digits[10] and digits[7], "a7".
                            lastPassphraseHex += digits[c >> 4];
                            lastPassphraseHex += digits[c & 15];
                        }
                    }
                    r.reset();
                    r << legacyAccepted;
                    r.respond();
                    // As in the final ECDH phase, the cipher comes only after the reply.
                    if (legacyAccepted)
                        conn->secure(new ServerLegacyCipher(ByteString(
                            reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size())));
                } else if (handler) {
                    // Counted before the handler runs, so the handler sees a total that includes
                    // its own message.
                    if (r.secure())
                        ++secureMessages;
                    handler(r, *conn);
                } else {
                    std::string text;
                    r >> text;
                    if (r.secure())
                        ++secureMessages;
                    r.reset();
                    r << text;
                    r.respond();
                    // The count spans all connections, so only the server's first secure message
                    // triggers this; after a reconnect the next one makes it 2 and is answered
                    // normally.
                    if (resetAfterFirstSecureReply && secureMessages == 1) {
                        // A reset alone (no shutdown first, whose end-of-stream the client could see before
                        // the reset and send into): the client's next send fails at once.
                        const int fd = conn->sock().descriptor();
                        // Lingering switched on with zero seconds makes close() send a reset
                        // instead of an orderly end.
                        linger l{1, 0};
                        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                        conn->detachSocket();
                        close(fd);
                        return;
                    }
                }
            }
        } catch (const IException&) {
            // The client went away.
        }
    }

    LoopbackListener m_listener;
    CryptoPP::RSA::PrivateKey m_privateKey;
    std::thread m_thread;
    std::vector<std::thread> m_connections;
    std::atomic<bool> m_stop{false};
    // Held while adding to m_connections and while rewriting lastPassphraseHex, which several
    // connection threads may do.
    std::mutex m_mutex;
};

} // namespace fakenetsecurity
