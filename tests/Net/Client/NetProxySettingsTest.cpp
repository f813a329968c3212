// The tunnel's HTTP-proxy settings against tinyproxy on 127.0.0.1 with basic authentication: manual settings
// (the password from the enciphered configuration, the port's low 16 bits, CONNECT for https, a wrong
// password), the environment's proxy and no_proxy, no password in any log line; and the send-proxy modes that
// tunnel nothing.
#include <memory>
#include <string>

#include <cryptopp/secblock.h>
#include <gtest/gtest.h>

#include "Net/Client/IClient.h"
#include "Net/Client/NetProxy.h"
#include "Net/Client/SoapTunnelTestSupport.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/ConfigTestSupport.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Crypto/QXBlockCipherProvider.h"
#include "Utils/Crypto/XConfigFile.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

namespace netproxysettingstest {

using soaptunneltest::SoapService;
using soaptunneltest::TestCertificates;
using soaptunneltest::TinyProxy;

// These credentials are given both to the TinyProxy the tests start and to the client's settings,
// so a match lets a call through, and kPassword is also the text searched for in the log.
constexpr const char* kUser = "tunnel";
constexpr const char* kPassword = "Pa55-w0rd-of-the-proxy";

// Key callback for the cipher provider's table. Assign replaces the block's contents with a copy
// of the phrase's bytes, so the key has the phrase's length, 30 bytes, and does not depend on the
// string afterwards.
bool settingsTestKey(CryptoPP::SecByteBlock& key) {
    static const std::string phrase = "proxy settings test passphrase";
    key.Assign(reinterpret_cast<const CryptoPP::byte*>(phrase.data()), phrase.size());
    return true;
}

// The settings in NetApp are static and outlive a test, so the fixture resets them on both sides
// of each test. The cipher table and the temporary folder belong to the fixture object and are
// made anew for each test.
class NetProxySettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        NetApp::shutdown();
        NetApp::resetSettings();
        NetProxy::cleanup();
        const Security::QXBlockCipherProvider::tagINIT table[] = {{1, nullptr, &settingsTestKey, true}};
        // A fatal failure in SetUp keeps the test body from running, so configureManual asks for
        // cipher 0 only after the table was accepted.
        ASSERT_TRUE(m_provider.init(table, 1));
    }
    void TearDown() override {
        NetProxy::cleanup();
        NetApp::shutdown();
        NetApp::resetSettings();
    }

    // Manual settings through ConfigureProxy: the password from an enciphered configuration file.
    void configureManual(int port, const std::string& password, const std::string& uri) {
        // Can be called repeatedly within one test: each call builds a fresh configuration, writes
        // the password to the same file and replaces the settings. The password and the URI vary
        // between calls, while the user name and proxy host stay fixed.
        MemoryConfig config;
        config.insert("AppConfig", "UseSendProxy", IVariant("always"));
        config.insert("AppConfig", "SendProxyURI", IVariant(uri.c_str()));
        config.insert("AppConfig", "TunnelCAFile", IVariant(TestCertificates::get().caFile.c_str()));
        config.insert("Proxy", "UseManualSettings", IVariant(true));
        config.insert("Proxy", "ProxyHost", IVariant("127.0.0.1"));
        config.insert("Proxy", "ProxyPort", IVariant(port));
        config.insert("Proxy", "ProxyUsername", IVariant(kUser));
        const std::string path = m_folder / "proxy-secrets.dat";
        {
            // The inner block ends this object's life after the commit, so the file is complete
            // and released before it is opened again below for reading the password back.
            XConfigFile secrets(path.c_str(), m_provider.getCipher(0), true);
            secrets.insert("Proxy", "ProxyPassword", IVariant(password.c_str()));
            ASSERT_TRUE(secrets.commit());
        }
        XConfigFile secrets(path.c_str(), m_provider.getCipher(0), false);
        NetApp::ConfigureProxy(config, "AppConfig", &secrets);
        // A proxy that already exists keeps the settings it was made with. Dropping it here makes
        // the next call() build one from the settings just loaded.
        NetProxy::cleanup();
    }

    // Makes a two-way call whose reply replaces the request's contents, so the string read
    // afterwards is the service's answer and not "ping". A failed call leaves through the
    // IException that invoke raises, which the wrong-password cases depend on.
    static std::string call() {
        Request r("Status", "hello");
        r.throughTunnel(true);
        r << std::string("ping");
        r.invoke(true, true);
        std::string answer;
        r >> answer;
        return answer;
    }

    Security::QXBlockCipherProvider m_provider;
    testsupport::ScopedTempDir m_folder;
};

TEST_F(NetProxySettingsTest, ManualProxyWithBasicAuthentication) {
    const TestCertificates& certs = TestCertificates::get();
    TinyProxy proxy(kUser, kPassword);
    SoapService plain("reply", soaptunneltest::replyWire("via proxy"));
    SoapService secure("reply", soaptunneltest::replyWire("via CONNECT"), certs.serverCert, certs.serverKey);
    // Capturing starts before the first configureManual, so lines logged while the password is
    // loaded are searched at the end too.
    CapturedLog log; // every level, trace included

    configureManual(proxy.port(), kPassword, plain.uri());
    EXPECT_EQ(NetApp::sm_ProxyConfig.password, kPassword);
    EXPECT_EQ(call(), "via proxy");
    EXPECT_EQ(NetProxy::instance()->proxyPort(), proxy.port());
    const std::string facts = plain.request();
    EXPECT_NE(facts.find("tinyproxy"), std::string::npos) << "the proxy's Via header: " << facts;
    // The service sees a null proxy_authorization because the header is meant for the proxy alone
    // and is not passed on to the target.
    EXPECT_NE(facts.find("\"proxy_authorization\": null"), std::string::npos)
        << "the proxy keeps it: " << facts;
    // Counted before the next configureManual, since a second proxy object with the same host and
    // port could log the same line again.
    EXPECT_EQ(log.linesWith("Using proxy (from local config) host = 127.0.0.1, port = " +
                            std::to_string(proxy.port()))
                  .size(),
              1u);

    configureManual(proxy.port(), kPassword, secure.uri("https"));
    EXPECT_EQ(call(), "via CONNECT");
    EXPECT_EQ(secure.requests(), 1u);

    // The two schemes use the proxy differently: plain http is forwarded as an ordinary request,
    // while https first asks for a CONNECT. A wrong password has to end in 3078 on both routes.
    for (const std::string& uri : {plain.uri(), secure.uri("https")}) {
        SCOPED_TRACE(uri);
        configureManual(proxy.port(), "not the password", uri);
        try {
            call();
            ADD_FAILURE() << "the proxy let a wrong password through";
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), 3078) << e.message();
        }
    }
    // Both counts still stand at the one successful call made above, which shows that the proxy
    // turned the refused calls away before they reached a service.
    EXPECT_EQ(plain.requests(), 1u);
    EXPECT_EQ(secure.requests(), 1u);
    // Cleanup comes before the scan so that anything logged while the proxy is deleted is searched
    // as well.
    NetProxy::cleanup();
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
        EXPECT_EQ(line.find("not the password"), std::string::npos) << line;
    }
}

TEST_F(NetProxySettingsTest, ClearPasswordIsUsedWithAWarningThatNamesOnlyTheKey) {
    CapturedLog log;
    MemoryConfig config;
    config.insert("Proxy", "UseManualSettings", IVariant(true));
    config.insert("Proxy", "ProxyPassword", IVariant(kPassword));
    NetApp::ConfigureProxy(config, "AppConfig");
    EXPECT_EQ(NetApp::sm_ProxyConfig.password, kPassword);
    const auto warnings = log.linesWith("ProxyPassword");
    // Fatal on purpose: the next line indexes the first warning and needs it to exist.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].find(kPassword), std::string::npos);

    // The enciphered value wins over a clear one.
    MemoryConfig secrets;
    secrets.insert("Proxy", "ProxyPassword", IVariant("from the enciphered file"));
    // The same configuration, still holding the clear password, is loaded again, so only the added
    // secrets can account for the changed value.
    NetApp::ConfigureProxy(config, "AppConfig", &secrets);
    EXPECT_EQ(NetApp::sm_ProxyConfig.password, "from the enciphered file");
}

TEST_F(NetProxySettingsTest, EnvironmentProxyAndNoProxy) {
    TinyProxy proxy(kUser, kPassword);
    SoapService service("reply", soaptunneltest::replyWire("pong"));
    NetApp::sm_ProxyConfig.useSystemSettings = true;
    NetApp::sm_sendProxyURI = service.uri().c_str();
    const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
    // Removing the lower-case variable keeps a value from the machine running the test from
    // competing with the HTTP_PROXY set on the next line.
    testsupport::ScopedEnv lower("http_proxy", std::nullopt);
    testsupport::ScopedEnv upper("HTTP_PROXY", std::string(kUser) + ":" + kPassword + "@" + address);
    CapturedLog log;
    {
        testsupport::ScopedEnv noProxy("no_proxy", std::string("other.test"));
        NetProxy::cleanup();
        EXPECT_EQ(call(), "pong");
        EXPECT_NE(service.request(0).find("tinyproxy"), std::string::npos) << service.request(0);
        EXPECT_EQ(log.linesWith("Using proxy (from system) host = 127.0.0.1, port = " +
                                std::to_string(proxy.port()))
                      .size(),
                  1u);
    }
    {
        testsupport::ScopedEnv noProxy("no_proxy", std::string("other.test, 127.0.0.0/8"));
        NetProxy::cleanup();
        EXPECT_EQ(call(), "pong");
        EXPECT_NE(service.request(1).find("\"via\": null"), std::string::npos) << service.request(1);
    }
    {
        // Covers the outer HTTP_PROXY for this block only. The refused call never reaches the
        // service, which is why the next successful one is request 2 and not 3.
        testsupport::ScopedEnv wrong("HTTP_PROXY", std::string(kUser) + ":wrong@" + address);
        NetProxy::cleanup();
        EXPECT_THROW(call(), IException);
    }
    {
        // The address has no port, so the variable is ignored with one log line and the call goes
        // direct instead of failing. The value still holds the real password, which makes that log
        // line part of the search below.
        testsupport::ScopedEnv malformed("HTTP_PROXY", std::string(kUser) + ":" + kPassword + "@127.0.0.1");
        NetProxy::cleanup();
        EXPECT_EQ(call(), "pong");
        EXPECT_NE(service.request(2).find("\"via\": null"), std::string::npos) << service.request(2);
        EXPECT_EQ(log.linesWith("Ignoring the environment variable HTTP_PROXY").size(), 1u);
    }
    NetProxy::cleanup();
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

TEST_F(NetProxySettingsTest, ModesThatTunnelNothing) {
    struct Case {
        const char* name;
        int mode;
        bool downloadOnly;
        bool specificEndpoint;
        bool tunnelled;
        // The value sm_AlwaysUseSendProxy holds after the request was made: autodetect turns into
        // never here, and the other modes stay as they were set.
        int settledMode;
    };
    const Case cases[] = {
        {"never", NetApp::kProxyNever, false, false, false, NetApp::kProxyNever},
        {"always, downloads only", NetApp::kProxyAlways, true, false, false, NetApp::kProxyAlways},
        {"always, specific endpoint", NetApp::kProxyAlways, false, true, false, NetApp::kProxyAlways},
        {"autodetect", NetApp::kProxyAutoDetect, false, false, false, NetApp::kProxyNever},
        {"always", NetApp::kProxyAlways, false, false, true, NetApp::kProxyAlways},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for every case, because the autodetect case changes the static value.
        NetApp::sm_AlwaysUseSendProxy = c.mode;
        NetApp::sm_useHTTPForDownloadOnly = c.downloadOnly;
        IClient client("Status");
        if (c.specificEndpoint)
            client.useSpecificEndpoint(
                Endpoint("127.0.0.1", static_cast<unsigned short>(soaptunneltest::freeLoopbackPort())));
        // Stays false when makeRequest throws, so a failed direct connection counts as not
        // tunnelled. In the last case makeRequest has to return a request marked for the tunnel,
        // although no service is running.
        bool tunnelled = false;
        try {
            std::unique_ptr<Request> r(client.makeRequest("hello", false));
            tunnelled = r->throughTunnel();
        } catch (const IException&) {
            // No server to connect to: the request was not tunnelled.
        }
        EXPECT_EQ(tunnelled, c.tunnelled);
        EXPECT_EQ(NetApp::sm_AlwaysUseSendProxy, c.settledMode);
    }
}

} // namespace netproxysettingstest
