// Network start-up and configuration: every configuration key with its default and a configured value, the
// tunnel-URI and content-delivery choices, the send-proxy mode and its lines, the classification of single
// interfaces, one "NetworkStatusChange" per change, a disabled network that stays off, and the interface scan
// in network namespaces the test makes (loopback only, a link-local address alone or beside another), with
// `ip -4 -j addr` as the reference.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/Client/NameService.h"
#include "Net/SocketTestSupport.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/ISocket.h"
#include "Net/Transport/NetApp.h"
#include "Platform/NetInterfaces.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/ConfigTestSupport.h"
#include "TestSupport/RunProgram.h"

namespace netapptest {

using Str = QXString<char>;

// Drives the static NetApp configuration and life-cycle calls and compares the static members they
// leave behind with expected values. That state belongs to the process and not to an object, so
// the fixture shuts the network down and resets the settings around each test. Configuration tests
// fill a MemoryConfig, hand it to the Configure calls with ConfigureNetwork first, and read the
// result back. Life-cycle tests start, stop and disable the network while watching notifications
// and the ConnectionManager instance. The namespace scan and the exit test run their own body
// again in a child process, which a mode or an environment variable tells apart from the parent.
class NetAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        NetApp::shutdown();
        NetApp::resetSettings();
    }
    // GoogleTest calls this even after an ASSERT has ended the test early, so a network that a
    // failed test had started does not reach the next test in the same process.
    void TearDown() override {
        NetApp::shutdown();
        NetApp::resetSettings();
    }
};

std::string boolText(bool b) {
    return b ? "true" : "false";
}

// Keeps the order the choices depend on: ConfigureNetwork stores the name-service host, and
// ConfigureCDN then derives a delivery host from it. The same production name goes to both, as the
// fallback for a missing NSHost and as the name to compare the host with.
void configureAll(MemoryConfig& config) {
    NetApp::ConfigureNetwork(config, "AppConfig", IVariant("ns.production.test"));
    NetApp::ConfigureCDN(config, "AppConfig", "ns.production.test");
    NetApp::ConfigureProxy(config, "AppConfig");
}

TEST_F(NetAppTest, EveryConfigurationKeyWithItsDefaultAndAConfiguredValue) {
    // One row serves both passes. `read` fetches the static member when it is called, not when the
    // table is built, and every value is compared as text, so numbers, flags and strings share one
    // loop.
    struct Key {
        const char* section;
        const char* key;
        IVariant value;
        std::string byDefault;
        std::string configured;
        std::function<std::string()> read;
    };
    const std::vector<Key> keys = {
        {"AppConfig", "AllowNSShutdown", IVariant(true), "false", "true",
         [] { return boolText(NetApp::sm_allowNSFailShutdown); }},
        {"AppConfig", "NSHost", IVariant("qa.example.test"), "ns.production.test", "qa.example.test",
         [] { return std::string(NetApp::sm_NShost); }},
        {"AppConfig", "NSPort", IVariant(13000), "12500", "13000",
         [] { return std::to_string(NetApp::sm_NSport); }},
        {"AppConfig", "MaxThreads", IVariant(4), "-1", "4",
         [] { return std::to_string(ConnectionManager::sm_maxThreads.load()); }},
        {"AppConfig", "UseOverlappedIO", IVariant(true), "false", "true",
         [] { return boolText(ConnectionManager::sm_bUseOverlapped); }},
        {"AppConfig", "UseListenProxy", IVariant("ALWAYS"), "2", "1",
         [] { return std::to_string(NetApp::sm_AlwaysUseListenProxy); }},
        {"AppConfig", "UseSendProxy", IVariant("Always"), "2", "1",
         [] { return std::to_string(NetApp::sm_AlwaysUseSendProxy); }},
        {"Proxy", "UseSystemSettings", IVariant(false), "true", "false",
         [] { return boolText(NetApp::sm_ProxyConfig.useSystemSettings); }},
        {"Proxy", "UseManualSettings", IVariant(true), "false", "true",
         [] { return boolText(NetApp::sm_ProxyConfig.manual); }},
        {"Proxy", "ProxyProtocol", IVariant("socks"), "", "socks",
         [] { return std::string(NetApp::sm_ProxyConfig.protocol); }},
        {"Proxy", "ProxyHost", IVariant("proxy.example.test"), "", "proxy.example.test",
         [] { return std::string(NetApp::sm_ProxyConfig.host); }},
        {"Proxy", "ProxyPort", IVariant(3128), "0", "3128",
         [] { return std::to_string(NetApp::sm_ProxyConfig.port); }},
        {"Proxy", "ProxyUsername", IVariant("someone"), "", "someone",
         [] { return std::string(NetApp::sm_ProxyConfig.user); }},
        {"Proxy", "ProxyPassword", IVariant("pw"), "", "pw",
         [] { return std::string(NetApp::sm_ProxyConfig.password); }},
        {"AppConfig", "UseHTTPForDownloadOnly", IVariant(true), "false", "true",
         [] { return boolText(NetApp::sm_useHTTPForDownloadOnly); }},
        {"AppConfig", "SendProxyURI", IVariant("http://tunnel.example.test/ws"), "https://127.0.0.1/ws/",
         "http://tunnel.example.test/ws/", [] { return std::string(NetApp::sm_sendProxyURI); }},
        {"AppConfig", "UseCDN", IVariant(true), "false", "true", [] { return boolText(NetApp::sm_useCDN); }},
        {"AppConfig", "CDNDomain", IVariant("cdn.example.test"), "", "cdn.example.test",
         [] { return std::string(NetApp::sm_cdnDomain); }},
        {"AppConfig", "WebServiceHost", IVariant("ws.example.test"), "127.0.0.1", "ws.example.test",
         [] { return std::string(NetApp::sm_webServiceHost); }},
        {"AppConfig", "DefaultCDNHost", IVariant("cdn.default.test"), "", "cdn.default.test",
         [] { return std::string(NetApp::sm_defaultCDNHost); }},
        {"AppConfig", "CDNDomainSuffix", IVariant(".example.test"), "", ".example.test",
         [] { return std::string(NetApp::sm_cdnDomainSuffix); }},
    };

    // Defaults: nothing configured.
    {
        MemoryConfig none;
        configureAll(none);
        for (const Key& k : keys) {
            if (std::string(k.key) == "ProxyProtocol")
                continue; // read only with manual settings; the stored protocol stays empty
            EXPECT_EQ(k.read(), k.byDefault) << k.key;
        }
    }
    // Every key configured at once. Keys that depend on others (the manual proxy keys, the URI, the
    // content-delivery host) get what they need from the same table.
    NetApp::resetSettings();
    MemoryConfig all;
    for (const Key& k : keys)
        all.insert(k.section, k.key, k.value);
    // Inserted after the loop so that false replaces the table's true for this key. The comparison
    // below therefore skips the key, and its true value is checked with a configuration that holds
    // nothing else.
    all.insert("AppConfig", "UseHTTPForDownloadOnly", IVariant(false));
    configureAll(all);
    for (const Key& k : keys) {
        if (std::string(k.key) == "UseHTTPForDownloadOnly")
            continue;
        EXPECT_EQ(k.read(), k.configured) << k.key;
    }
    EXPECT_FALSE(NetApp::sm_useHTTPForDownloadOnly);
    // No reset comes before this step: ConfigureProxy runs alone on the settings of the full pass,
    // and true has to replace the false stored there.
    MemoryConfig downloadOnly;
    downloadOnly.insert("AppConfig", "UseHTTPForDownloadOnly", IVariant(true));
    NetApp::ConfigureProxy(downloadOnly, "AppConfig");
    EXPECT_TRUE(NetApp::sm_useHTTPForDownloadOnly);

    // Without manual settings the manual keys are not read; a port outside 1 to 65535 is refused, and the
    // default kept.
    NetApp::resetSettings();
    MemoryConfig automatic;
    automatic.insert("Proxy", "ProxyHost", IVariant("ignored.example.test"));
    // 65536 + 80 is 65616, whose low 16 bits are 80. A port merely cut to 16 bits would look like
    // a valid 80, so the check against the default shows that the range is tested before the value
    // is narrowed.
    automatic.insert("AppConfig", "NSPort", IVariant(65536 + 80));
    // A word that is no known mode is not the same as a missing key: it gives autodetect, while a
    // missing key leaves the mode at never.
    automatic.insert("AppConfig", "UseSendProxy", IVariant("sometimes"));
    configureAll(automatic);
    EXPECT_EQ(std::string(NetApp::sm_ProxyConfig.host), "");
    EXPECT_TRUE(NetApp::sm_ProxyConfig.useSystemSettings);
    EXPECT_EQ(NetApp::sm_NSport, NameService::defaultPort);
    EXPECT_EQ(NetApp::sm_AlwaysUseSendProxy, NetApp::kProxyAutoDetect);
    // With "UseCDN" and the tunnel not always used, downloads only go over HTTP by default.
    NetApp::resetSettings();
    MemoryConfig cdn;
    cdn.insert("AppConfig", "UseCDN", IVariant(true));
    // The domain keeps the content-delivery flag on, because a choice that ends without a host
    // turns it off again, as the "nameserver" row of ContentDeliveryHostChoice shows. With
    // UseHTTPForDownloadOnly and UseSendProxy both unset, the true expected below can only follow
    // from UseCDN.
    cdn.insert("AppConfig", "CDNDomain", IVariant("cdn.example.test"));
    configureAll(cdn);
    EXPECT_TRUE(NetApp::sm_useHTTPForDownloadOnly);
}

TEST_F(NetAppTest, TunnelUriChoice) {
    struct Case {
        const char* nsHost;
        const char* sectionURI;
        const char* proxyURI;
        const char* expected;
    };
    // The first label becomes part of the path: "qa" of "qa.example.test" gives "/wsqa/". Only
    // known labels do this, so "prod" and a host without a dot both end at the plain "/ws/".
    const Case cases[] = {
        {"qa.example.test", "", "", "https://ws.example.test/wsqa/"},
        {"dev.example.test", "", "", "https://ws.example.test/wsdev/"},
        {"iosprod.example.test", "", "", "https://ws.example.test/wsiosprod/"},
        // Any other label: the default address, of the configured web-service host.
        {"prod.example.test", "", "", "https://ws.example.test/ws/"},
        {"nameserver", "", "", "https://ws.example.test/ws/"},
        {"qa.example.test", "http://a.test/x", "", "http://a.test/x/"},
        {"qa.example.test", "http://a.test/x/", "http://b.test/y", "http://a.test/x/"},
        {"qa.example.test", "", "http://b.test/y", "http://b.test/y/"},
    };
    for (const Case& c : cases) {
        NetApp::resetSettings();
        MemoryConfig config;
        config.insert("AppConfig", "NSHost", IVariant(c.nsHost));
        // Without this the mode stays at never and no URI is chosen, so all rows would read back
        // the address left by the reset.
        config.insert("AppConfig", "UseSendProxy", IVariant("always"));
        config.insert("AppConfig", "WebServiceHost", IVariant("ws.example.test"));
        // An empty string in a row means that the key is left out of the configuration, not that
        // it is set to an empty value.
        if (*c.sectionURI)
            config.insert("AppConfig", "SendProxyURI", IVariant(c.sectionURI));
        if (*c.proxyURI)
            config.insert("Proxy", "SendProxyURI", IVariant(c.proxyURI));
        NetApp::ConfigureNetwork(config, "AppConfig", IVariant("ns.production.test"));
        NetApp::ConfigureProxy(config, "AppConfig");
        EXPECT_EQ(std::string(NetApp::sm_sendProxyURI), c.expected) << c.nsHost << " " << c.sectionURI;
    }
    // Mode 2 (never) chooses no URI.
    NetApp::resetSettings();
    MemoryConfig never;
    never.insert("AppConfig", "SendProxyURI", IVariant("http://a.test/x"));
    NetApp::ConfigureProxy(never, "AppConfig");
    EXPECT_EQ(std::string(NetApp::sm_sendProxyURI), "https://127.0.0.1/ws/");
}

// A configured domain is taken first, then the default host if the name-service host is the
// production one, then a name built from the first label. If none of these gives a host, the flag
// goes back to false although the configuration asked for content delivery, which is why each row
// checks the flag as well as the host.
TEST_F(NetAppTest, ContentDeliveryHostChoice) {
    struct Case {
        bool useCDN;
        const char* domain;
        const char* nsHost;
        const char* expected;
        bool expectedUse;
    };
    // "NS.Production.Test" counts as the production host, so that comparison ignores case. For
    // "qa.example.test" the name is "cdn-" plus "qa" plus the suffix ".svc.test", giving
    // "cdn-qa.svc.test"; "nameserver" has no dot and so no label to build from.
    const Case cases[] = {
        {true, "cdn.example.test", "qa.example.test", "cdn.example.test", true},
        {true, "", "NS.Production.Test", "cdn.default.test", true},
        {true, "", "qa.example.test", "cdn-qa.svc.test", true},
        {true, "", "nameserver", "", false},
        {false, "cdn.example.test", "qa.example.test", "", false},
    };
    for (const Case& c : cases) {
        NetApp::resetSettings();
        MemoryConfig config;
        config.insert("AppConfig", "NSHost", IVariant(c.nsHost));
        config.insert("AppConfig", "UseCDN", IVariant(c.useCDN));
        config.insert("AppConfig", "DefaultCDNHost", IVariant("cdn.default.test"));
        config.insert("AppConfig", "CDNDomainSuffix", IVariant(".svc.test"));
        if (*c.domain)
            config.insert("AppConfig", "CDNDomain", IVariant(c.domain));
        NetApp::ConfigureNetwork(config, "AppConfig", IVariant("ns.production.test"));
        NetApp::ConfigureCDN(config, "AppConfig", "ns.production.test");
        EXPECT_EQ(std::string(NetApp::sm_cdnDomain), c.expected) << c.nsHost;
        EXPECT_EQ(NetApp::sm_useCDN, c.expectedUse) << c.nsHost;
    }
}

TEST_F(NetAppTest, SendProxyModeAndItsLines) {
    CapturedLog log;
    NetApp::UseSendProxy(NetApp::kProxyNever); // unchanged: no line
    NetApp::UseSendProxy(NetApp::kProxyAutoDetect);
    NetApp::UseSendProxy(NetApp::kProxyAlways);
    NetApp::UseSendProxy(NetApp::kProxyNever);
    // 7 is no enumerator. The call falls back to autodetect and says so in a line of its own, so
    // the bad value is never stored as the mode.
    NetApp::UseSendProxy(static_cast<NetApp::UseProxy>(7));
    EXPECT_EQ(NetApp::sm_AlwaysUseSendProxy, NetApp::kProxyAutoDetect);
    // Detection settles the mode by itself: it is autodetect going in and never coming out, which
    // accounts for the second "to never" line in the expected list.
    EXPECT_TRUE(NetApp::AutoDetectSendProxy());
    EXPECT_EQ(NetApp::sm_AlwaysUseSendProxy, NetApp::kProxyNever);
    NetApp::SetSendProxyURI("https://127.0.0.1/ws/"); // the same: no line
    NetApp::SetSendProxyURI("https://127.0.0.2/ws/");
    const std::vector<std::string> expected = {
        "Net: From (NetApp::UseSendProxy): Setting UseSendProxy to autodetect",
        "Net: From (NetApp::UseSendProxy): Setting UseSendProxy to always",
        "Net: From (NetApp::UseSendProxy): Setting UseSendProxy to never",
        "Net: From (NetApp::UseSendProxy): Unknown ENUM: Setting UseSendProxy to autodetect",
        "Net: From (NetApp::UseSendProxy): Setting UseSendProxy to autodetect",
        "Net: From (NetApp::UseSendProxy): Setting UseSendProxy to never",
        "Net: From (NetApp::SetSendProxyURI): Setting send proxy URI to https://127.0.0.2/ws/",
    };
    // The whole list is compared, so a missing line, a line too many for an unchanged value, or a
    // different order fails the test.
    EXPECT_EQ(log.lines(), expected);
}

unsigned int netAddress(const char* text) {
    return ISocket::getNetAddr(Str(text));
}

TEST_F(NetAppTest, ClassifiesSingleInterfaces) {
    struct Case {
        const char* what;
        uint32_t flags;
        const char* address;
        bool allowShutdown;
        // Filled in member order: seen, usable, pointToPoint, loopback, down, zeroAddress,
        // discouraged. {1, 1, 0, 1, 0, 0, 1} is thus a usable loopback interface with a
        // discouraged address. Reordering the members of InterfaceMetrics would silently change
        // what the rows mean.
        NetApp::InterfaceMetrics expected;
        const char* chosen;
        size_t candidates;
    };
    const uint32_t up = Platform::kInterfaceUp;
    const uint32_t loop = Platform::kInterfaceLoopback;
    const uint32_t p2p = Platform::kInterfacePointToPoint;
    const Case cases[] = {
        {"down", 0, "10.1.2.3", false, {1, 0, 0, 0, 1, 0, 0}, "", 0},
        {"up", up, "10.1.2.3", false, {1, 1, 0, 0, 0, 0, 0}, "10.1.2.3", 1},
        {"zero address", up, "0.0.0.0", false, {1, 0, 0, 0, 0, 1, 0}, "", 0},
        {"loopback", up | loop, "127.0.0.1", false, {1, 1, 0, 1, 0, 0, 1}, "", 1},
        {"loopback, shutdown allowed", up | loop, "127.0.0.1", true, {1, 0, 0, 1, 0, 0, 1}, "", 0},
        {"link-local", up, "169.254.3.4", false, {1, 1, 0, 0, 0, 0, 1}, "", 1},
        {"point-to-point", up | p2p, "10.8.0.2", false, {1, 1, 1, 0, 0, 0, 0}, "10.8.0.2", 1},
        {"point-to-point, down", p2p, "10.8.0.2", false, {1, 0, 1, 0, 1, 0, 0}, "", 0},
        {"point-to-point, zero address", up | p2p, "0.0.0.0", false, {1, 0, 1, 0, 0, 1, 0}, "", 0},
    };
    for (const Case& c : cases) {
        NetApp::resetSettings();
        // Set after resetSettings, which would put the flag back to false.
        NetApp::sm_allowNSFailShutdown = c.allowShutdown;
        NetApp::sm_hostip.clear();
        HostList discouraged;
        discouraged.parse(NetApp::kDiscouragedAddresses);
        NetApp::InterfaceMetrics m;
        Str report;
        const unsigned int address = netAddress(c.address);
        NetApp::categorizeByFlag(c.flags, &address, nullptr, nullptr, "if0", report, m, discouraged, true);
        EXPECT_EQ(m.seen, c.expected.seen) << c.what;
        EXPECT_EQ(m.usable, c.expected.usable) << c.what;
        EXPECT_EQ(m.pointToPoint, c.expected.pointToPoint) << c.what;
        EXPECT_EQ(m.loopback, c.expected.loopback) << c.what;
        EXPECT_EQ(m.down, c.expected.down) << c.what;
        EXPECT_EQ(m.zeroAddress, c.expected.zeroAddress) << c.what;
        EXPECT_EQ(m.discouraged, c.expected.discouraged) << c.what;
        EXPECT_EQ(std::string(NetApp::sm_hostip), c.chosen) << c.what;
        EXPECT_EQ(NetApp::sm_iplist.size(), c.candidates) << c.what;
    }

    // The report of one interface.
    NetApp::resetSettings();
    HostList discouraged;
    discouraged.parse(NetApp::kDiscouragedAddresses);
    NetApp::InterfaceMetrics m;
    Str report;
    const unsigned int address = netAddress("169.254.3.4");
    const unsigned int mask = netAddress("255.255.0.0");
    const unsigned int broadcast = netAddress("169.254.255.255");
    // With no name given, the report calls the interface by its address. The last argument is
    // false here, so the call only describes and counts, while the rows above pass true and also
    // list and choose addresses.
    NetApp::categorizeByFlag(up | Platform::kInterfaceBroadcast | Platform::kInterfaceMulticast, &address,
                             &mask, &broadcast, nullptr, report, m, discouraged, false);
    EXPECT_EQ(std::string(report),
              "\n 169.254.3.4 (discouraged) has: broadcast = 169.254.255.255 netmask = "
              "255.255.0.0\n Interface 169.254.3.4 is up, and can do: <broadcast multicast>\n");
    EXPECT_TRUE(NetApp::sm_iplist.empty()) << "update false lists nothing";
}

TEST_F(NetAppTest, OneStatusChangePerChangeAndADisabledNetworkStaysOff) {
    // The count goes to 1 at start-up, 2 at the shutdown, 3 at the resume and 4 when the network
    // is disabled. Calls in between that find nothing to change must leave it alone.
    int changes = 0;
    struct Counter : ANotifyMethod {
        int* count;
        explicit Counter(int* c) : count(c) {}
        void OnNotify(INotificationMsg& message) override {
            if (message.reason() == NetApp::GetNetworkStatusChangeReason())
                ++*count;
        }
    } counter(&changes);
    NetApp::notifier.AddListener(NetApp::GetNetworkStatusChangeReason(), &counter, false);

    NetApp::init(); // the loopback interface is usable here
    EXPECT_TRUE(NetApp::ready());
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(NetApp::localHostIP().empty());
    EXPECT_NE(NetApp::connMgr(), nullptr);
    EXPECT_EQ(NetApp::sm_netLevel, 5);
    NetApp::init();
    EXPECT_TRUE(NetApp::checkNetState());
    EXPECT_TRUE(NetApp::pauseIfNotUsable());
    EXPECT_EQ(changes, 1);

    // The result tells whether this call took the network down: true the first time, false when it
    // is already down, and the second call sends no notification.
    EXPECT_TRUE(NetApp::realShutdown());
    EXPECT_FALSE(NetApp::realShutdown());
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(NetApp::resumeIfUsable());
    EXPECT_EQ(changes, 3);

    // Unlike the shutdown above, this is not undone by a resume or by init: both are tried below,
    // and the network stays down with the count still at 4.
    NetApp::disableNetwork();
    EXPECT_FALSE(NetApp::ready());
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(ConnectionManager::instance(), nullptr);
    NetApp::init();
    EXPECT_FALSE(NetApp::checkNetState());
    EXPECT_FALSE(NetApp::resumeIfUsable());
    EXPECT_FALSE(NetApp::ready());
    EXPECT_EQ(changes, 4);
    // The notifier is static and outlives the local listener, so it must let go of the pointer
    // before this function returns and TearDown shuts the network down again.
    NetApp::notifier.RemoveListener(NetApp::GetNetworkStatusChangeReason(), &counter);
}

TEST_F(NetAppTest, NameServiceClientAndTheManagerAreMadeOnDemand) {
    NetApp::nameService("127.0.0.1", 12600);
    Endpoint ns;
    NetApp::getNSLocation(ns);
    EXPECT_EQ(ns, Endpoint("127.0.0.1", 12600));
    const std::shared_ptr<NameService> client = NetApp::nameService();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->host(), Str("127.0.0.1"));
    EXPECT_EQ(client->port(), 12600);
    // The client is made by the first call and kept; later calls return the same object until the
    // location changes.
    EXPECT_EQ(NetApp::nameService(), client);
    NetApp::nameService("127.0.0.2", 12700);
    EXPECT_EQ(NetApp::nameService()->port(), 12700);
    // The replaced client lives on with its user.
    EXPECT_EQ(client->port(), 12600);
    // The test is the only owner left: NetApp gave up its reference when the location changed, so
    // the old client ends with this pointer.
    EXPECT_EQ(client.use_count(), 1);

    // Starting the socket layer makes a manager even after an earlier one was shut down.
    NetApp::initializeOSNetworkingLayer();
    ConnectionManager* manager = NetApp::connMgr();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(ConnectionManager::instance(), manager);
    EXPECT_EQ(NetApp::connMgr(), manager);
    EXPECT_EQ(std::string(NetApp::internetIP()), std::string(NetApp::sm_hostip));
    NetApp::shutdown();
    EXPECT_EQ(ConnectionManager::instance(), nullptr);
    // After a shutdown no manager is made on demand; start-up makes a new one.
    EXPECT_EQ(NetApp::connMgr(), nullptr);
    NetApp::init();
    EXPECT_NE(NetApp::connMgr(), nullptr);
}

// Threads of the layers above read the manager as a plain pointer and call it while the network may be
// shutting down under them (a change of domain restarts it): they meet a stopped manager, never a destroyed
// one, which AddressSanitizer would report as a use of freed memory.
TEST_F(NetAppTest, AManagerReadBeforeARestartIsStoppedNotDestroyed) {
    // The caller's many attempts go to a port that refuses them (a listener that never accepts would fill its
    // backlog); the listener is asked only by the two checks at the end.
    sockettest::RefusingPort refusing;
    const Endpoint refused("127.0.0.1", refusing.port());
    sockettest::LoopbackListener listener;
    const Endpoint reachable("127.0.0.1", listener.port());
    NetApp::init();
    // Kept as a plain pointer across all the restarts below and used again after them, which works
    // only as long as a stopped manager is not deleted.
    ConnectionManager* first = ConnectionManager::instance();
    ASSERT_NE(first, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::thread caller([&] {
        while (!stop) {
            // Read anew on each pass, because the instance is null between a shutdown and the next
            // init. The manager may still be stopped between this read and the call on it, which
            // is the overlap the test is after; the result of the call does not matter.
            if (ConnectionManager* manager = ConnectionManager::instance()) {
                manager->connection(refused, false, 2);
                ++calls;
            }
        }
    });
    for (int i = 0; i < 25; ++i) {
        NetApp::shutdown();
        NetApp::init();
    }
    stop = true;
    // Nothing between the thread's start and this join may leave the function, so no ASSERT
    // belongs there: destroying a std::thread that is still joinable terminates the program.
    caller.join();
    // Without at least one call the restarts would have met no concurrent user, and the test would
    // pass without testing anything.
    EXPECT_GT(calls.load(), 0);
    EXPECT_TRUE(first->isShutDown());
    // The port does accept connections, as the same request to the last manager shows, so a
    // refusal here can only come from the manager being stopped.
    EXPECT_FALSE(first->connection(reachable, false, 2)) << "a stopped manager handed out a connection";
    ConnectionManager* last = ConnectionManager::instance();
    ASSERT_NE(last, nullptr);
    EXPECT_NE(last, first);
    EXPECT_TRUE(last->connection(reachable, false, 2));
}

// The interface scan in a network namespace of its own; the namespace's interfaces are made by `ip` there.
struct ScanCase {
    const char* mode;
    const char* setup;
};

// True only if the shell ran and ended with status 0. Steps joined with && therefore count as one:
// the first that fails makes the whole set-up fail.
bool runShell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// Reads groups of address, interface name and loopback mark, split on white space, and stops at
// the first group that does not parse, so empty output gives an empty list. The order is kept, and
// callers compare element by element, so the scan has to list addresses in the same order.
std::vector<std::string> referenceAddresses(bool withLoopback) {
    std::istringstream lines(
        testsupport::runProgram({"/usr/bin/python3", testsupport::dataPath("Net/ip_addresses.py")}));
    std::vector<std::string> out;
    std::string address;
    std::string name;
    int loopback = 0;
    while (lines >> address >> name >> loopback)
        if (withLoopback || !loopback)
            out.push_back(address);
    return out;
}

std::vector<std::string> candidateList() {
    return std::vector<std::string>(NetApp::sm_iplist.begin(), NetApp::sm_iplist.end());
}

// A link of a type this kernel offers: a dummy link, else an empty bridge (both are up without a carrier).
std::string addLink(const std::string& name) {
    // The parentheses matter when a caller puts another step and && in front. The shell ranks &&
    // and || equally, so without them a failed earlier step would still lead to the bridge
    // attempt. Errors of the first attempt are hidden because a kernel without dummy links is
    // expected.
    return "(ip link add " + name + " type dummy 2>/dev/null || ip link add " + name +
           " type bridge) && ip link set " + name + " up";
}

TEST_F(NetAppTest, InterfaceScanInNamespacesOfItsOwn) {
    const std::string mode = testsupport::ownNetworkMode();
    // An empty mode means the ordinary run, which only starts this same test once per mode in a
    // namespace and then returns. The scan itself happens in those child runs, so the interfaces
    // of the host are neither changed nor compared.
    if (mode.empty()) {
        if (!testsupport::canRunInOwnNetwork())
            GTEST_SKIP() << "this environment cannot make a network namespace";
        for (const char* m : {"loopback", "loopback-shutdown", "link-local", "link-local-beside-another"}) {
            std::string output;
            EXPECT_TRUE(
                testsupport::runTestInOwnNetwork(testsupport::currentTestName(), m, false, 600, output))
                << m << "\n"
                << output;
        }
        return;
    }
    CapturedLog log;
    if (mode == "loopback" || mode == "loopback-shutdown") {
        // Linux creates a network namespace with its loopback interface down, so without this step
        // the scan would find nothing usable in either loopback mode.
        ASSERT_TRUE(runShell("ip link set lo up"));
        NetApp::sm_allowNSFailShutdown = mode == "loopback-shutdown";
        NetApp::init();
        if (mode == "loopback") {
            EXPECT_TRUE(NetApp::ready());
            EXPECT_EQ(std::string(NetApp::localHostIP()), "127.0.0.1");
            EXPECT_EQ(candidateList(), referenceAddresses(true));
        } else {
            EXPECT_FALSE(NetApp::ready());
            EXPECT_TRUE(NetApp::localHostIP().empty());
            EXPECT_FALSE(NetApp::checkNetState());
        }
    } else if (mode == "link-local") {
        // The loopback interface is left down here, so the link-local address is the only
        // candidate.
        ASSERT_TRUE(runShell(addLink("d0") + " && ip addr add 169.254.3.4/16 dev d0"));
        NetApp::init();
        EXPECT_TRUE(NetApp::ready());
        EXPECT_EQ(std::string(NetApp::localHostIP()), "169.254.3.4");
        EXPECT_EQ(candidateList(), referenceAddresses(true));
        EXPECT_EQ(log.linesWith("Chose IP Address: 169.254.3.4").size(), 1u);
        // A later check keeps the address (a ready network always has one).
        EXPECT_TRUE(NetApp::checkNetState());
        EXPECT_EQ(std::string(NetApp::localHostIP()), "169.254.3.4");
        EXPECT_TRUE(NetApp::ready());
    } else {
        // The link-local address is set up on d0 before the ordinary one on d1, so taking the
        // first address found would not be enough to pass. Together with lo this makes the three
        // interfaces the report must count.
        ASSERT_TRUE(runShell("ip link set lo up && " + addLink("d0") +
                             " && ip addr add 169.254.3.4/16 dev d0 && " + addLink("d1") +
                             " && ip addr add 10.9.8.7/24 dev d1"));
        NetApp::init();
        EXPECT_TRUE(NetApp::ready());
        EXPECT_EQ(std::string(NetApp::localHostIP()), "10.9.8.7");
        EXPECT_EQ(candidateList(), referenceAddresses(true));
        EXPECT_EQ(log.linesWith("Chose IP Address: ").size(), 0u);
        const std::vector<std::string> report = log.linesWith("We have 3 total interfaces:");
        EXPECT_EQ(report.size(), 1u);
    }
}

// A program that ends with networking started and a manager installed deletes them at exit, before the
// thread registry they use is gone: the test runs itself again for that and checks its clean end.
TEST(NetAppExit, EndsCleanlyWithTheManagerStillInstalled) {
    if (!getenv("ORRINDAL_NETAPP_EXIT_CHILD")) {
        // readlink writes no terminating zero. The zeroed buffer and the size reduced by one make
        // sure that one follows the path.
        char self[4096] = {};
        ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
        // Sharding variables inherited from the parent could assign this test to another shard,
        // and the child would then run no test at all; they are removed for that reason.
        const std::string out = testsupport::runProgram(
            {"env", "-u", "GTEST_SHARD_INDEX", "-u", "GTEST_TOTAL_SHARDS", "ORRINDAL_NETAPP_EXIT_CHILD=1",
             self, "--gtest_filter=NetAppExit.EndsCleanlyWithTheManagerStillInstalled"});
        // The count guards against a filter that no longer matches after a renaming, since
        // GoogleTest would then report 0 tests passed.
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        return;
    }
    // This is a plain TEST without the fixture, so it makes its own clean start. It has no
    // shutdown at its end on purpose: the manager and the name-service client checked below must
    // still exist when the process exits.
    NetApp::shutdown();
    NetApp::resetSettings();
    NetApp::initializeOSNetworkingLayer();
    NetApp::init();
    EXPECT_NE(ConnectionManager::instance(), nullptr);
    EXPECT_NE(NetApp::nameService(), nullptr);
}

} // namespace netapptest
