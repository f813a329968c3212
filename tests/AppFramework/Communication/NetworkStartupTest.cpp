// Network start-up and shutdown against loopback servers of this process: the sockets each configuration
// opens (as `ss` lists them), the settings published, the update action, the keys written, the crash marker,
// the offline start, the shutdown order, and the "StatusMonitor" service.
#include <sys/socket.h>
#include <unistd.h>

#include <netinet/in.h>

#include <poll.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

#include "AppFramework/Communication/NetworkTestSupport.h"
#include "AppFramework/Communication/StatusMonitor.h"
#include "Net/Client/NetProxy.h"
#include "Net/SocketTestSupport.h"
#include "Net/Transport/Connection.h"
#include "Net/Wire/AuthToken.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/Threads.h"

namespace nettest {

namespace {

// One row of the table in SocketsAndSettingsPerConfiguration. The flags state the result after
// Init, not what the row asks for: a row may set "AllowPeering" and still expect `peering` to be
// false.
struct SocketCase {
    const char* name;
    Ini extra;        // merged over the base configuration
    bool request;     // the TCP request listener on "ListenPort"
    bool peering;     // UDP 12499
    bool remote;      // 40001 on 127.0.0.1
    bool automation;  // 40000 on 127.0.0.1
    bool ready;       // NetApp::ready after Init
    bool defaultHost; // the name server configured is the built-in default
};

// Inside a network namespace of the test's own (a run of one test again under `unshare`), the loopback
// interface is brought up before any test, so that the fixture's servers can listen on 127.0.0.1.
class LoopbackInNamespace : public ::testing::Environment {
public:
    void SetUp() override {
        if (!testsupport::ownNetworkMode().empty())
            testsupport::runProgram({"ip", "link", "set", "lo", "up"});
    }
};
// The variable exists for its initializer, which registers the environment during static
// initialization, before the tests are run. GoogleTest takes ownership of the object, so nothing
// here deletes it.
[[maybe_unused]] ::testing::Environment* const loopbackInNamespace =
    ::testing::AddGlobalTestEnvironment(new LoopbackInNamespace);

using testsupport::FixedPort;

// A fixed port the case expects this process to listen on, which it does not because another socket holds it.
std::optional<FixedPort> fixedPortHeldElsewhere(const SocketCase& c, const std::set<std::string>& sockets) {
    // Pairs each fixed port with the row's expectation of it. The first member of a FixedPort
    // tells TCP from UDP and selects the protocol name passed to hasPort below.
    const std::pair<FixedPort, bool> expected[] = {{{true, RemoteConnect::LISTENER_PORT}, c.remote},
                                                   {{true, WebDriver::LISTENER_PORT}, c.automation},
                                                   {testsupport::kPeeringPort, c.peering}};
    // A port is reported when it is expected, this process does not listen on it, and it is not
    // free either. If it is free and still not listened on, start-up failed to open it; nothing is
    // returned then, so the caller's expectations fail instead of the test being skipped.
    for (const auto& [port, wanted] : expected)
        if (wanted && !hasPort(sockets, port.tcp ? "tcp" : "udp", port.port) && !testsupport::portFree(port))
            return port;
    return std::nullopt;
}

} // namespace

// Adds nothing to the fixture but gives the tests their suite name.
// OfflineStartInANetworkNamespace names that suite in a string, so a rename has to be made there
// too.
class NetworkStartupTest : public NetworkFixture {};

// Runs start-up and shutdown once per row within a single test. The fixture's SetUp and TearDown
// therefore do not run between rows, and the end of the loop body has to put the process-wide
// state back itself.
TEST_F(NetworkStartupTest, SocketsAndSettingsPerConfiguration) {
    ORR_FIXED_PORTS_TEST(testsupport::kAutomationPort, testsupport::kRemoteCommandPort,
                         testsupport::kPeeringPort);
    // The booleans follow the member order of SocketCase: request, peering, remote, automation,
    // ready, defaultHost. In the row "remote connect with the built-in name server" the key is
    // "true" but `remote` is false, because remote connect is refused while the configured name
    // server equals the built-in default.
    const SocketCase cases[] = {
        {"defaults", {}, true, false, false, false, true, false},
        {"remote connect and automation",
         {{"AppConfig", {{"AllowRemoteConnect", "true"}, {"AllowAutomation", "true"}}}},
         true,
         false,
         true,
         true,
         true,
         false},
        {"remote connect with the built-in name server",
         {{"AppConfig", {{"AllowRemoteConnect", "true"}}}},
         true,
         false,
         false,
         false,
         true,
         true},
        {"peering", {{"AppConfig", {{"AllowPeering", "true"}}}}, true, true, false, false, true, false},
        {"development mode refuses peering",
         {{"AppConfig", {{"AllowPeering", "true"}, {"DevelopmentMode", "true"}}}},
         true,
         false,
         false,
         false,
         true,
         false},
        {"no listeners",
         {{"AppConfig",
           {{"AllowListeners", "false"},
            {"AllowPeering", "true"},
            {"AllowRemoteConnect", "true"},
            {"AllowAutomation", "true"}}}},
         false,
         false,
         false,
         false,
         true,
         false},
        {"offline",
         {{"AppConfig", {{"GoOnline", "false"}, {"AllowPeering", "true"}, {"AllowRemoteConnect", "true"}}}},
         false,
         false,
         false,
         false,
         false,
         false},
    };
    for (const SocketCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.defaultHost)
            INetwork::sm_defaultNSHost = "127.0.0.1";
        // Where no namespace of its own can be made, another program's connection may hold a fixed port for a
        // while (they lie in the kernel's range for outgoing connections): the test is skipped then, not
        // failed.
        start(merged(baseIni(), c.extra));
        // The port of the fixture's own loopback server is left out, so the set holds what
        // start-up opened and can be expected to be empty in the rows without listeners.
        const std::set<std::string> sockets = listeningSockets(servers.endpoint().port);
        // The check comes before the expectations, which would otherwise fail because of the other
        // program. GTEST_SKIP returns from the whole test, so the remaining rows do not run and
        // TearDown does the clean-up.
        if (const std::optional<FixedPort> held = fixedPortHeldElsewhere(c, sockets))
            GTEST_SKIP() << "port " << held->port
                         << " is held by another program on this machine, and this test "
                         << "runs in no network namespace of its own";
        std::string sockText;
        for (const std::string& s : sockets)
            sockText += s + "; ";
        SCOPED_TRACE(sockText);

        // "ListenPort" is 0 in the base configuration, so the number is asked of the connection
        // manager. Without a manager it becomes 0, which counts as no request listener in the next
        // check.
        const uint16_t requestPort = NetApp::connMgr() ? NetApp::connMgr()->getListenerPort("") : 0;
        EXPECT_EQ(requestPort != 0 && hasPort(sockets, "tcp", requestPort), c.request);
        if (c.request) {
            // Only peers call in from other machines: without peering the request listener is local.
            std::string requestAddress;
            // The result was already checked above; this second call is made for the address,
            // which hasPort writes only when it finds a match.
            hasPort(sockets, "tcp", requestPort, &requestAddress);
            EXPECT_EQ(requestAddress, c.peering ? "0.0.0.0" : "127.0.0.1");
        }
        EXPECT_EQ(hasPort(sockets, "udp", 12499), c.peering);
        std::string address;
        EXPECT_EQ(hasPort(sockets, "tcp", RemoteConnect::LISTENER_PORT, &address), c.remote);
        if (c.remote) {
            EXPECT_EQ(address, "127.0.0.1");
        }
        EXPECT_EQ(hasPort(sockets, "tcp", WebDriver::LISTENER_PORT, &address), c.automation);
        if (c.automation) {
            EXPECT_EQ(address, "127.0.0.1");
        }
        if (!c.request) {
            EXPECT_TRUE(sockets.empty()) << "nothing listens without listeners";
        }

        EXPECT_EQ(NetApp::ready(), c.ready);
        EXPECT_EQ(NetApp::sm_allowPeering, c.peering);
        EXPECT_EQ(NetApp::sm_allowRemoteConnect, c.remote);
        EXPECT_EQ(NetApp::sm_allowAutomation, c.automation);
        // Every row but "offline" expects `ready`, so that row alone expects updates to be
        // disabled. "No listeners" still counts as ready: it closes the ports but stays online.
        EXPECT_EQ(IAppUpdate::getDisableUpdate(), !c.ready) << "offline turns automatic update off";
        EXPECT_EQ(network->allowListeners(), c.request);
        EXPECT_EQ(ConnectionManager::findInterface("StatusMonitor") != nullptr, c.request);
        EXPECT_EQ(ConnectionManager::findInterface("AppControl") != nullptr, c.request);
        EXPECT_EQ(app->value("UserConfig", "DefaultDomain"), "oak.school");
        // readIni reads the file itself in a separate Python process, while app->value() above
        // asks the configuration chain. The file is complete here because start() joins the thread
        // that writes Init's settings.
        EXPECT_EQ(readIni(app->iniPath(), "AppConfig", "AppRunning"), "true");
        EXPECT_EQ(readIni(app->iniPath(), "AppConfig", "LastNSHost"), "127.0.0.1");
        EXPECT_EQ(readIni(app->iniPath(), "AppConfig", "LastNSPort"),
                  std::to_string(servers.endpoint().port));
        const auto calls = supervisor.calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), "initSuperCache"), calls.end());

        // Called explicitly rather than left to network.reset(), because the checks that follow
        // still need the INetwork object to see that its framework pointer was cleared.
        network->Shutdown();
        EXPECT_TRUE(listeningSockets(servers.endpoint().port).empty()) << "shutdown closes every listener";
        EXPECT_EQ(readIni(app->iniPath(), "AppConfig", "AppRunning"), "<none>");
        EXPECT_EQ(network->framework(), nullptr);
        // From here on the row's traces are removed so that the next row starts afresh: the
        // network object first, then the registered interfaces, the static settings, the default
        // host, and the two listener singletons.
        network.reset();
        ConnectionManager::clearInterfaceRegistry();
        NetApp::resetSettings();
        INetwork::sm_defaultNSHost = "ns.orrindal.local";
        WebDriver::destroy();
        RemoteConnect::destroy();
    }
}

// Each value is chosen to be recognizable after Init: the three inactivity numbers differ, so
// swapped fields would show, and the padded "  7 " has to come out as "7", which shows that the
// version is trimmed.
TEST_F(NetworkStartupTest, PublishedSettingsFromTheConfiguration) {
    start(merged(baseIni(), {{"AppConfig",
                              {{"UsePackFiles", "false"},
                               {"PackFileVersion", "  7 "},
                               {"FetchLatestManifest", "false"},
                               {"LoadSDFRouting", "true"},
                               {"InactivityIgnoreThreshold", "11"},
                               {"LogoutTimeout", "22"},
                               {"ShutdownTimeout", "33"},
                               {"NetworkTrace", "true"}}}}));
    EXPECT_FALSE(NetApp::sm_usePackFiles.load());
    EXPECT_EQ(std::string(NetApp::sm_packFileVersion), "7");
    EXPECT_FALSE(NetApp::sm_fetchLatestManifest);
    EXPECT_TRUE(NetApp::sm_loadSdfRouting);
    EXPECT_TRUE(ConnectionManager::sm_trace.load());
    const supapi::InactivityParams inactivity = supervisor.getInactivityParams();
    EXPECT_EQ(inactivity.ignoreThreshold, 11);
    EXPECT_EQ(inactivity.logoutTimeout, 22);
    EXPECT_EQ(inactivity.shutdownTimeout, 33);
    // The flag is static and would leave tracing on for later tests. The checks above are EXPECTs,
    // which do not return on failure, so this line is reached even when one of them fails.
    ConnectionManager::sm_trace = false;
}

TEST_F(NetworkStartupTest, UpdateActionFromTheConfiguration) {
    // `before` is set as the default action ahead of start-up. Where the configuration should
    // change the action, `before` differs from `after`, so a value that was not applied cannot
    // pass unnoticed.
    struct Case {
        const char* value; // null: no key
        IAppUpdate::UpdateAction before;
        IAppUpdate::UpdateAction after;
        bool logged;
        bool disabled;
    };
    // An empty value selects kUpdate, and the names match in any case ("NOTIFY", "Ignore"). An
    // unknown word such as "sometimes" leaves kSoft in place but is logged all the same; a missing
    // key changes nothing and logs nothing. Only "Ignore" also disables updates, and the row after
    // it expects them enabled again.
    const Case cases[] = {
        {nullptr, IAppUpdate::kSoft, IAppUpdate::kSoft, false, false},
        {"", IAppUpdate::kSoft, IAppUpdate::kUpdate, true, false},
        {"NOTIFY", IAppUpdate::kUpdate, IAppUpdate::kNotify, true, false},
        {"Ignore", IAppUpdate::kUpdate, IAppUpdate::kIgnore, true, true},
        {"sometimes", IAppUpdate::kSoft, IAppUpdate::kSoft, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "<none>");
        IAppUpdate::setDefaultAction(c.before);
        Ini ini = baseIni();
        if (c.value)
            ini["AppConfig"]["UpdateAction"] = c.value;
        // Created before start(), since the message is logged during Init. For the row without a
        // key the search text is the bare prefix, so a message with any value at all would break
        // the expected count of 0.
        testsupport::LogCapture log;
        start(ini);
        EXPECT_EQ(IAppUpdate::getDefaultAction(), c.after);
        EXPECT_EQ(
            log.matching("Setting default update action to " + std::string(c.value ? c.value : "")).size(),
            c.logged ? 1u : 0u);
        EXPECT_EQ(IAppUpdate::getDisableUpdate(), c.disabled);
        network.reset();
        NetApp::resetSettings();
    }
}

// An error logged during a run does not make it a crash: the marker goes as long as Shutdown is
// reached and completes. The count of exactly 1 also shows that start-up added no error of its
// own.
TEST_F(NetworkStartupTest, AnErrorOfTheRunStillClearsTheCrashMarkerAtAShutdown) {
    start(baseIni());
    EXPECT_EQ(readIni(app->iniPath(), "AppConfig", "AppRunning"), "true");
    QX_LOG(AppLog::kError, "Test", "NetworkStartupTest", "run", "one error of the run");
    EXPECT_EQ(AppLog::sm_errorCount.load(), 1);
    network->Shutdown();
    EXPECT_EQ(readIni(app->iniPath(), "AppConfig", "AppRunning"), "<none>");
}

// Reads the order of the steps from the log lines of INetwork::Shutdown. The second round makes
// the supervisor clean-up throw, to show which steps are lost and which still run.
TEST_F(NetworkStartupTest, ShutdownOrderAndAThrowInTheMiddle) {
    for (const bool throwing : {false, true}) {
        SCOPED_TRACE(throwing ? "throwing" : "in order");
        // Makes RecordingSupervisor::cleanupSupervisors throw an IException after it has recorded
        // the call.
        supervisor.throwOnCleanup = throwing;
        start(merged(baseIni(), {{"AppConfig", {{"GoOnline", "false"}}}}));
        AppLog::setMaxLogLevel(AppLog::kTrace);
        // The capture begins after start-up, so it holds the lines of the shutdown and none of
        // Init's.
        testsupport::LogCapture log;
        network->Shutdown();
        std::vector<std::string> order;
        // Keeps the lines written by INetwork::Shutdown and cuts the prefix off: a line ending in
        // "INetwork::Shutdown): Calling SQLiteDB::shutdown." becomes "Calling
        // SQLiteDB::shutdown.". The 3 is the length of "): ".
        for (const auto& line : log.lines())
            if (line.text.find("INetwork::Shutdown): ") != std::string::npos)
                order.push_back(line.text.substr(line.text.find("): ") + 3));
        // The part common to both rounds. The last entry is logged before the clean-up is called,
        // so it appears even when that call throws.
        std::vector<std::string> expected = {"Entering INetwork::Shutdown.", "Calling EmailClient::Shutdown.",
                                             "Calling ACachedObjectProxy::deinitialize.",
                                             "Calling IAdmin::deinitialize.",
                                             "Calling CSupervisor::Cleanup."};
        if (throwing) {
            expected.push_back("while shutting down.");
        } else {
            for (const char* more : {"Calling CSuperCache::Cleanup.", "Calling IAssetProject::Cleanup.",
                                     "Calling IAssetDesc::ClearNameCache.", "Calling SQLiteDB::shutdown.",
                                     "Calling NetApp::shutdown.", "Calling ThreadManager::Shutdown.",
                                     "Calling AppLog::clearLoggers."})
                expected.push_back(more);
        }
        // An ASSERT, because the loop below indexes `order` up to the expected size. Further lines
        // at the end are allowed, but an extra one in between shifts the positions and fails the
        // comparison.
        ASSERT_GE(order.size(), expected.size()) << ::testing::PrintToString(order);
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NE(order[i].find(expected[i]), std::string::npos) << i << ": " << order[i];
        if (throwing) {
            EXPECT_EQ(log.matching("while shutting down.").size(), 1u);
            EXPECT_TRUE(log.matching("Calling CSuperCache::Cleanup.").empty())
                << "the rest of the step is skipped";
            EXPECT_EQ(readIni(app->iniPath(), "AppConfig", "AppRunning"), "true")
                << "the shutdown was cut short";
        } else {
            EXPECT_EQ(readIni(app->iniPath(), "AppConfig", "AppRunning"), "<none>");
        }
        EXPECT_EQ(network->framework(), nullptr) << "step 6 runs after a throw too";
        network.reset();
        // The event counts are static and the fixture zeroes them only in SetUp, so they are
        // cleared here to keep the events of one round out of the next.
        for (auto& count : AppLog::sm_eventCounts)
            count = 0;
    }
}

// Offline: the name server's port is closed. Start-up returns soon, goes on to the local stores, posts one
// "ConnectFailed", and a run without errors ends without the crash marker.
TEST_F(NetworkStartupTest, OfflineStartWithTheNameServerClosed) {
    // Declared before start-up because its number goes into the configuration as "NSPort", in
    // place of the fixture's loopback server.
    const sockettest::RefusingPort closedPort;

    INetwork::installSources(INetwork::Sources()); // the real login client and peer query
    // The constructor empties the message queue and then registers, so it has to come before
    // start(): older messages are dropped and everything Init posts is counted.
    MessageRecorder net("Net");
    Ini ini = baseIni();
    ini["AppConfig"]["NSPort"] = std::to_string(closedPort.port());
    const auto begin = std::chrono::steady_clock::now();
    start(ini);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
    // The probe posts from a thread of its own: its message may come after start-up returned.
    int failed = net.count(net.waitFor("ConnectFailed", std::chrono::seconds(120)), "ConnectFailed");
    EXPECT_EQ(failed, 1);
    const auto calls = supervisor.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "initSuperCache"), calls.end()) << "start-up went on";
    EXPECT_EQ(readIni(app->iniPath(), "AppConfig", "AppRunning"), "true");
    network->Shutdown(); // joins the probe
    // waitFor returned at the first "ConnectFailed", so a second one could still be on its way.
    // Draining the queue again after the shutdown and adding to the same total would reveal it as
    // 2.
    failed += net.count(net.take(), "ConnectFailed");
    EXPECT_EQ(failed, 1) << "one \"ConnectFailed\" a start-up, whichever part found the server unreachable";
    EXPECT_EQ(readIni(app->iniPath(), "AppConfig", "AppRunning"), "<none>");
}

// A listening socket whose queue of connections is full: a further connect to it gets no answer (the system
// drops its SYNs) until the socket is closed.
class UnansweredPort {
public:
    // The address is bound with port 0, so the system picks a free port, and getsockname reads the
    // number back. With a backlog of 0, one connection that is never accepted is enough to fill
    // the queue.
    UnansweredPort() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no loopback listener";
        m_port = ntohs(address.sin_port);
        m_queued = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // This blocking connect succeeds although nobody calls accept, because the kernel
        // completes the handshake for a listening socket. The connection then stays in the queue
        // and occupies it.
        if (::connect(m_queued, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ADD_FAILURE() << "the queue could not be filled";
    }
    ~UnansweredPort() { close(); }
    unsigned short port() const { return m_port; }
    // From now on a connect is refused.
    void close() {
        // Each descriptor is set to -1 once closed, so the destructor can run after an explicit
        // close() without closing a number that may by then belong to another file.
        for (int* fd : {&m_queued, &m_listener})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

private:
    int m_listener = -1;
    int m_queued = -1;
    unsigned short m_port = 0;
};

// Start-up's connection probe runs beside the rest of start-up: a Supervisor whose address does not answer
// holds neither start-up nor the commit of the crash marker; the probe's "ConnectFailed" comes once the
// connection fails (here when the address starts refusing), and the shutdown waits for the probe.
TEST_F(NetworkStartupTest, AnUnansweredConnectionProbeDoesNotHoldStartUp) {
    // As a local of the test body it is destroyed before the fixture's TearDown, so a probe still
    // waiting there is refused even if the test ended early.
    UnansweredPort unanswered;
    // The name server returns this address for queries that contain "Supervisor" and its own for
    // the others. The probe is thus left waiting while the rest of start-up gets its answers.
    servers.supervisorAt(Endpoint("127.0.0.1", unanswered.port()));
    MessageRecorder net("Net");
    const auto begin = std::chrono::steady_clock::now();
    start(baseIni());
    const auto took = std::chrono::steady_clock::now() - begin;
    // No failure may have been posted yet, as the port is still silent. Together with the time
    // limit below, this shows that start() returned while the probe was still pending, not after
    // it had given up.
    EXPECT_EQ(net.count(net.take(), "ConnectFailed"), 0) << "start-up waited for the probe";
    EXPECT_LT(took, std::chrono::seconds(NetProxy::kConnectTimeout)) << "start-up waited for the probe";
    EXPECT_EQ(readIni(app->iniPath(), "AppConfig", "AppRunning"), "true");
    const auto calls = supervisor.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "initSuperCache"), calls.end()) << "start-up went on";

    unanswered.close();
    int failed = 0;
    // take() empties the recorder at each call, so the lambda adds every batch to `failed` instead
    // of replacing it. Two messages in one batch end the wait as well, and the check for exactly 1
    // then fails.
    EXPECT_TRUE(testsupport::waitFor([&] { return (failed += net.count(net.take(), "ConnectFailed")) > 0; },
                                     std::chrono::seconds(120)));
    EXPECT_EQ(failed, 1);
    network->Shutdown();
    EXPECT_EQ(readIni(app->iniPath(), "AppConfig", "AppRunning"), "<none>");
}

// Runs the offline test again where the network is the namespace's own, with the loopback
// interface that LoopbackInNamespace brings up. The output of that run is printed when it fails.
TEST_F(NetworkStartupTest, OfflineStartInANetworkNamespace) {
    if (!testsupport::canRunInOwnNetwork())
        GTEST_SKIP() << "this environment cannot make a network namespace";
    std::string output;
    EXPECT_TRUE(testsupport::runTestInOwnNetwork("NetworkStartupTest.OfflineStartWithTheNameServerClosed",
                                                 "1", false, 600, output))
        << output;
}

// A previous run that did not end cleanly left its log: the server is told and, when it wants the log, gets
// it.
TEST_F(NetworkStartupTest, ThePreviousRunsLogIsOfferedToTheServer) {
    for (const bool wanted : {false, true}) {
        SCOPED_TRACE(wanted ? "wanted" : "not wanted");
        servers.wantLog = wanted;
        // processCacheHome sets XDG_STATE_HOME to ".state" under its temporary directory, so this
        // is where the application looks for its log. The file is written before start(), to stand
        // for the one left behind by the earlier run.
        const std::string logs = processCacheHome().path() + "/.state/orrindal";
        std::filesystem::create_directories(logs);
        { std::ofstream(logs + "/Orrindal.log") << "the last run's lines\n"; }
        Ini ini = baseIni();
        ini["AppConfig"]["DoLogging"] = "true";
        // The crash marker is already in the file when Init reads it, which is what makes the
        // earlier run count as not cleanly ended.
        ini["AppConfig"]["AppRunning"] = "true";
        // The server keeps its uploads over both rounds, so the check compares with the count
        // before this start: unchanged when the log is not wanted, one more when it is.
        const size_t before = servers.uploads().size();
        start(ini);
        EXPECT_GE(servers.requests("Security.requestLog"), 1);
        const auto uploads = servers.uploads();
        // An ASSERT, since uploads.back() below needs at least one entry. The expected description
        // ends in the "DefaultDomain" of the base configuration.
        ASSERT_EQ(uploads.size(), before + (wanted ? 1u : 0u));
        if (wanted) {
            EXPECT_EQ(uploads.back(), "autosend of runtime log from oak.school");
        }
        network.reset();
        NetApp::resetSettings();
    }
}

// The remote-command port takes connections on 127.0.0.1; a line that names no command ends the session.
TEST_F(NetworkStartupTest, TheRemoteCommandPortEndsASessionOnAnUnknownCommand) {
    ORR_FIXED_PORTS_TEST(testsupport::kRemoteCommandPort);
    start(merged(baseIni(), {{"AppConfig", {{"AllowRemoteConnect", "true"}}}}));
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(RemoteConnect::LISTENER_PORT);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The length passed to send leaves out the terminating null, so six bytes go out. MSG_NOSIGNAL
    // turns a connection that is already closed into an error return instead of a SIGPIPE that
    // would end the test process.
    const char hello[] = "hello\n";
    (void)send(fd, hello, sizeof hello - 1, MSG_NOSIGNAL);
    // A close by the other side also makes the socket readable, so the poll waits up to ten
    // seconds for either an answer or the end of the session, and recv cannot block afterwards.
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    char buffer[16];
    // 0 is an orderly close and -1 a reset; both count as the end of the session. A positive
    // result would mean that the port had answered.
    EXPECT_LE(recv(fd, buffer, sizeof buffer, 0), 0) << "closed without an answer";
    close(fd);
    // Ending a session leaves the RemoteConnect object in place. Shutdown only marks it as killed,
    // and it stays readable below until the fixture's TearDown destroys it.
    EXPECT_NE(RemoteConnect::existing(), nullptr);
    network->Shutdown();
    EXPECT_TRUE(RemoteConnect::existing()->killed());
}

// Over the network the interface is registered but refuses each command tried, "getStatusBlob"
// included; called directly on an object in this process, the method of that name returns its
// one-byte answer.
TEST_F(NetworkStartupTest, StatusMonitorAnswersNoCommand) {
    start(baseIni());
    const uint16_t port = NetApp::connMgr()->getListenerPort("");
    ASSERT_NE(port, 0);
    CountedPointer<Connection> connection =
        NetApp::connMgr()->connection(Endpoint("127.0.0.1", port), false, 5);
    ASSERT_TRUE(connection);
    for (const char* command : {"getStatusBlob", "status", "anything"}) {
        SCOPED_TRACE(command);
        // A new request is made for each command while the connection is kept, so the loop also
        // shows that a refused command leaves the connection usable for the next one.
        std::unique_ptr<Request> request(connection->request("StatusMonitor", command));
        try {
            // The refusal has to arrive as an exception out of invoke. The failure on the next
            // line is recorded only when the call returns normally.
            request->invoke(true, true);
            ADD_FAILURE() << "answered";
        } catch (const IException& e) {
            EXPECT_EQ(static_cast<int>(e.code()), 3075);
        }
    }
    StatusMonitor_i monitor(*app);
    const ByteString blob = monitor.getStatusBlob(AuthToken(), AuthToken());
    // An ASSERT, so that blob[0] is not read from an empty string.
    ASSERT_EQ(blob.size(), 1u);
    EXPECT_EQ(blob[0], 0x01);
}

} // namespace nettest
