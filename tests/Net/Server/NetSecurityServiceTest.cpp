// The server side of the secure channel, served by the connection manager on 127.0.0.1: a client's secure
// request agrees its cipher with NetSecurity_i (the client's own negotiation) and arrives enciphered; its
// reply comes back enciphered; exchanges out of order, another key-exchange version and the legacy
// negotiation are refused, and the connection then carries no cipher.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Net/Security/NetSecurity.h"
#include "Net/Security/QXKeyExchange.h"
#include "Net/Server/Interface.h"
#include "Net/Server/Listener.h"
#include "Net/Server/NetSecurity_i.h"
#include "Net/SocketTestSupport.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/ISocket.h"
#include "Net/Wire/Request.h"
#include "Utils/Values/IException.h"

namespace netsecurityservicetest {

// "Echo": answers the text and whether it came enciphered.
class EchoInterface : public Interface {
public:
    EchoInterface() : Interface("Echo") {}
    bool dispatch(Request& r) override {
        std::string text;
        r >> text;
        const bool secure = r.secure();
        r.reset();
        r << text << secure;
        return true;
    }
};

class NetSecurityServiceTest : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ConnectionManager::installServerWorker(nullptr);
        m_threads.emplace(GetParam());
        m_manager = std::make_unique<ConnectionManager>();
        ConnectionManager::addInterface(new NetSecurity_i);
        ConnectionManager::addInterface(new EchoInterface);
        Endpoint at("127.0.0.1", 0);
        ISocket socket = ListenerBase::createListenerSocket(at, ASocket::kStream);
        ASSERT_TRUE(socket.valid());
        m_manager->addListener(at, socket, "test", false, true, nullptr);
        m_endpoint = at;
        m_client = CountedPointer<Connection>(new Connection(m_endpoint, 8));
        ASSERT_TRUE(m_client->connected());
    }
    void TearDown() override {
        if (m_client)
            m_client->disconnect();
        m_manager.reset();
        ConnectionManager::clearInterfaceRegistry();
        m_threads.reset();
    }

    // Sends the text to "Echo" (enciphered when `secure`); what came back and whether the server saw it
    // enciphered.
    std::pair<std::string, bool> echo(const std::string& text, bool secure) {
        Request r("Echo", "say", m_client.get());
        r.timeout(8);
        r.secure(secure);
        r << text;
        r.invoke(true, true);
        std::string back;
        bool sawSecure = false;
        r >> back >> sawSecure;
        return {back, sawSecure};
    }
    // One exchange of "negotiateECDH" in the clear: the reply's status.
    unsigned int phase(unsigned char version, unsigned int status) {
        Request r("NetSecurity", "negotiateECDH", m_client.get());
        r.timeout(8);
        r << version << status;
        r.invoke(true, true);
        unsigned int answer = 99;
        r >> answer;
        return answer;
    }

    std::optional<sockettest::ServingThreads> m_threads;
    std::unique_ptr<ConnectionManager> m_manager;
    Endpoint m_endpoint;
    CountedPointer<Connection> m_client;
};

TEST_P(NetSecurityServiceTest, SecureRequestsAgreeTheirCipherAndTravelEnciphered) {
    EXPECT_FALSE(m_client->isSecure());
    EXPECT_EQ(echo("in the clear", false), std::make_pair(std::string("in the clear"), false));
    // The first secure request negotiates the channel on the client's side, through the service.
    EXPECT_EQ(echo("Pw-Secret-41", true), std::make_pair(std::string("Pw-Secret-41"), true));
    EXPECT_TRUE(m_client->isSecure());
    // The channel stays: more secure requests, and plain ones beside them.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(echo("again " + std::to_string(i), true).second, true);
    EXPECT_EQ(echo("plain", false).second, false);

    // A second client agrees a cipher of its own.
    CountedPointer<Connection> other(new Connection(m_endpoint, 8));
    ASSERT_TRUE(other->connected());
    EXPECT_TRUE(Net::NetSecurity::negotiateECDH(other.get()));
    other->disconnect();
}

TEST_P(NetSecurityServiceTest, RefusesOtherVersionsExchangesOutOfOrderAndTheLegacyNegotiation) {
    // Another version is not ours: status 0 instead of 1.
    EXPECT_EQ(phase(2, ECDH::VersionRequested), unsigned(ECDH::NoError));
    EXPECT_EQ(phase(NetSecurity_i::kVersion, ECDH::VersionRequested), unsigned(ECDH::VersionRequested));

    // The final exchange before any key agreement: not accepted.
    {
        Request r("NetSecurity", "negotiateECDH", m_client.get());
        r.timeout(8);
        r << NetSecurity_i::kVersion << static_cast<unsigned int>(ECDH::KeyAgreementSucceeded);
        r.invoke(true, true);
        unsigned int status = 99;
        bool accepted = true;
        r >> status >> accepted;
        EXPECT_EQ(status, unsigned(ECDH::NoError));
        EXPECT_FALSE(accepted);
    }
    // A public key that is no point of the curve: the server's agreement fails and it says so.
    {
        Request r("NetSecurity", "negotiateECDH", m_client.get());
        r.timeout(8);
        r << NetSecurity_i::kVersion << static_cast<unsigned int>(ECDH::KeyAgreementRequested)
          << ByteString(65, 0x04) << 32u;
        r.invoke(true, true);
        unsigned int status = 99;
        ByteString key;
        r >> status >> key;
        EXPECT_NE(status, unsigned(ECDH::KeyAgreementRequested));
        EXPECT_TRUE(key.empty());
    }
    // The legacy negotiation is refused.
    {
        Request r("NetSecurity", "negotiate", m_client.get());
        r.timeout(8);
        r << static_cast<unsigned char>(2) << ByteString(64, 0x11);
        r.invoke(true, true);
        bool accepted = true;
        r >> accepted;
        EXPECT_FALSE(accepted);
    }
    // Nothing of that left the server believing in a channel: a plain request is still served in the clear.
    EXPECT_EQ(echo("still plain", false), std::make_pair(std::string("still plain"), false));
    EXPECT_FALSE(m_client->isSecure());
}

INSTANTIATE_TEST_SUITE_P(Serving, NetSecurityServiceTest, testing::Values(-1, 4),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param > 0 ? std::string("Pooled") : std::string("ThreadPerConnection");
                         });

} // namespace netsecurityservicetest
