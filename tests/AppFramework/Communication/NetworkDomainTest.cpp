// The learner domain and the server's configuration items: discovery from injected peer-query results, the
// start-up that settles the domain (saved only from authenticated answers), the merge of the server's items
// with the reconfiguration it causes, the deny table, the fallback name server, and the main thread's
// messages ("ServerTimeSkew", "ConfigChanged", "DefaultDomainChanged").
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "AppFramework/Communication/NetworkTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/OwnNetwork.h"
#include "Utils/Crypto/KeySetting.h"

namespace nettest {

namespace {

// Turns a literal list of key and value pairs into a VDictionary by plain assignment, which lets
// the case tables below state peer groups, configuration sections and message arguments inline,
// nested where needed.
VDictionary dictionary(std::initializer_list<std::pair<const char*, IVariant>> entries) {
    VDictionary out;
    for (const auto& [key, value] : entries)
        out[key] = value;
    return out;
}

// Reports false without touching the block it is given. The test needs only the name of the key
// setting, not a key.
bool noKey(CryptoPP::SecByteBlock&) {
    return false;
}

// A key setting of this test program: its name is one the server may not set.
Security::KeySetting g_testKey("NetworkTestKey", &noKey);

} // namespace

// Adds two helpers to the shared fixture. One counts start-up runs in the log, which is how the
// tests tell a plain start (1) from one that was reconfigured (2). The other plays the main thread
// for work that goes on only once queued messages are handled.
class NetworkDomainTest : public NetworkFixture {
protected:
    // The number of runs of the start-up body so far (each logs the descriptor line once).
    static size_t runs(const testsupport::LogCapture& log) {
        // The text has to match the logged line. If that line is reworded, each run count here
        // drops to 0 although start-up still works.
        return log.matching("Platform max file descriptors (FD_SETSIZE) is 1024").size();
    }
    // Runs the main thread's messages until `done` holds (at most ten seconds).
    template <class Done> static void serveMainThreadUntil(Done done) {
        // Running out of time is not reported from here: the loop just ends. Callers therefore
        // check their condition again afterwards with an expectation of their own.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            // The messages are handled on the calling thread, so this must be called from the
            // test's own thread. The short sleep leaves time for the workers that bring about
            // `done`.
            IThreadMessage::ProcessQueue();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

// Calls autoDiscoverDomain directly, without a start-up. The result and the domain are separate
// answers: groups "a" and "b" that both name "oak.school" fill in the domain but return false,
// while two that name "orrindal" return true.
TEST_F(NetworkDomainTest, DiscoveryFromPeerGroups) {
    struct Case {
        const char* name;
        VDictionary groups;
        VDictionary unauthenticated;
        bool result;
        const char* domain;
        const char* groupName;
        bool authenticated;
    };
    // The group name comes back empty when it equals the domain, and as "room4" when it differs.
    // "untouched" marks an output that must keep the value it had before the call.
    const Case cases[] = {
        {"no group", {}, {}, false, "", "", false},
        {"one group named as its domain",
         dictionary({{"oak.school", "oak.school"}}),
         {},
         true,
         "oak.school",
         "",
         true},
        {"one group of another name",
         dictionary({{"room4", "oak.school"}}),
         {},
         true,
         "oak.school",
         "room4",
         true},
        {"two groups agreeing",
         dictionary({{"a", "oak.school"}, {"b", "oak.school"}}),
         {},
         false,
         "oak.school",
         "",
         true},
        {"two groups disagreeing",
         dictionary({{"a", "oak.school"}, {"b", "elm.school"}}),
         {},
         false,
         "untouched",
         "untouched",
         false},
        {"the default group name",
         dictionary({{"a", "orrindal"}, {"b", "orrindal"}}),
         {},
         true,
         "orrindal",
         "",
         true},
        {"unauthenticated", dictionary({{"room4", "oak.school"}}), dictionary({{"room4", true}}), true,
         "oak.school", "room4", false},
    };
    MemoryConfigFile config(true);
    INetwork network(config);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One INetwork serves every row, so both dictionaries are replaced each time. A mark left
        // from an earlier row would change what counts as authenticated in the next.
        peerGroups = c.groups;
        unauthenticatedGroups = c.unauthenticated;
        installItems(nullptr);
        // Seeding the output with "untouched" shows that disagreeing groups write nothing at all.
        // With an empty seed, a call that wrote an empty string would pass unnoticed.
        Str domain = c.domain == std::string("untouched") ? "untouched" : "";
        Str groupName = c.groupName == std::string("untouched") ? "untouched" : "";
        // Starts as true so that the rows expecting false prove that the call cleared it, among
        // them the one where no group answers.
        bool authenticated = true;
        EXPECT_EQ(network.autoDiscoverDomain(domain, groupName, authenticated), c.result);
        EXPECT_EQ(std::string(domain), c.domain);
        EXPECT_EQ(std::string(groupName), c.groupName);
        EXPECT_EQ(authenticated, c.authenticated);
    }
}

// Takes each peer answer through a whole start-up, then compares three places: the configuration
// chain in memory, the saved file, and whether the server was asked for items.
TEST_F(NetworkDomainTest, StartUpSettlesTheDomain) {
    // Peering opens the fixed UDP port.
    ORR_FIXED_PORTS_TEST(testsupport::kPeeringPort);
    struct Case {
        const char* name;
        VDictionary groups;
        VDictionary unauthenticated;
        Ini extra;
        const char* chainDomain; // what the chain reads
        const char* savedDomain; // what "QX.Ini" holds
        const char* savedGroup;  // "Network" "LocalPeerGroupName" in "QX.Ini"
        const char* needsConfiguration;
        bool askedServer;
    };
    const Case cases[] = {
        {"one group equal to its domain",
         dictionary({{"oak.school", "oak.school"}}),
         {},
         {},
         "oak.school",
         "oak.school",
         "<none>",
         "<none>",
         true},
        {"one group of another name, peering",
         dictionary({{"room4", "oak.school"}}),
         {},
         {{"AppConfig", {{"AllowPeering", "true"}}}},
         "oak.school",
         "oak.school",
         "room4",
         "<none>",
         true},
        {"unauthenticated, peering",
         dictionary({{"room4", "oak.school"}}),
         dictionary({{"room4", true}}),
         {{"AppConfig", {{"AllowPeering", "true"}}}},
         "oak.school",
         "<none>",
         "<none>",
         "<none>",
         true},
        {"two groups agreeing",
         dictionary({{"a", "oak.school"}, {"b", "oak.school"}}),
         {},
         {},
         "oak.school",
         "oak.school",
         "<none>",
         "true",
         true},
        {"two groups disagreeing",
         dictionary({{"a", "oak.school"}, {"b", "elm.school"}}),
         {},
         {},
         "<null>",
         "<none>",
         "<none>",
         "true",
         false},
        {"no listeners",
         dictionary({{"oak.school", "oak.school"}}),
         {},
         {{"AppConfig", {{"AllowListeners", "false"}}}},
         "<null>",
         "<none>",
         "<none>",
         "true",
         false},
        {"the default group name",
         dictionary({{"a", "orrindal"}}),
         {},
         {},
         "orrindal",
         "orrindal",
         "<none>",
         "<none>",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peerGroups = c.groups;
        unauthenticatedGroups = c.unauthenticated;
        // Atomic because the callback may run on a worker while the test's thread polls the count.
        std::atomic<int> asked{0};
        installItems([&](const Str&, INetwork::ConfigItems&, INetwork::ConfigItems&) {
            ++asked;
            return false;
        });
        Ini ini = baseIni();
        // Emptied so that the domain can come only from the peer query and not from the base
        // settings.
        ini["UserConfig"].clear();
        // The row's settings are laid over the base key by key, so the other keys of "AppConfig"
        // stay as they were.
        for (const auto& [section, keys] : c.extra)
            for (const auto& [key, value] : keys)
                ini[section][key] = value;
        start(ini);
        // The peer query answers behind start-up; a found domain's items are fetched once the main thread
        // handled the domain's change.
        ASSERT_TRUE(INetwork::waitForDomain(std::chrono::seconds(60)));
        // Skipped where no request is due, because waiting for one that must not come would use up
        // the full ten seconds.
        if (c.askedServer)
            serveMainThreadUntil([&] { return asked != 0; });
        EXPECT_EQ(app->value("UserConfig", "DefaultDomain"), c.chainDomain);
        EXPECT_EQ(readIni(app->iniPath(), "UserConfig", "DefaultDomain"), c.savedDomain);
        EXPECT_EQ(readIni(app->iniPath(), "Network", "LocalPeerGroupName"), c.savedGroup);
        EXPECT_EQ(readIni(app->iniPath(), "AppConfig", "NeedsConfiguration"), c.needsConfiguration);
        EXPECT_EQ(asked != 0, c.askedServer) << "no domain: no server items";
        const auto calls = supervisor.calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), "initSuperCache"), calls.end()) << "caches start";
        EXPECT_NE(std::find(calls.begin(), calls.end(), "createSuperLog"), calls.end());
        // The network goes before the settings it ran with are reset. The group name is set
        // through a static call and outlives the network object, so it is cleared by hand;
        // otherwise "room4" could carry over into the next row.
        network.reset();
        NetApp::resetSettings();
        LocalPeerGroup::setGroupName("");
    }
}

// Start-up does not wait for the peer query: Init ends (caches and services up) while the query still runs,
// a login waits for the domain, and the late answer still takes effect: the domain saved, the server asked
// for its items. An answer that comes after the object is gone changes nothing.
TEST_F(NetworkDomainTest, DiscoveryRunsBehindStartUp) {
    // Holds the peer query at a known point until the test lets it go. Once open it stays open, so
    // a wait that begins after the release returns at once.
    struct Latch {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
        std::atomic<int> entered{0};
        void wait() {
            // Counted before blocking, so the test can see that the query has begun while it is
            // still held.
            ++entered;
            std::unique_lock<std::mutex> hold(mutex);
            cv.wait(hold, [this] { return open; });
        }
        void release() {
            {
                // The flag changes under the mutex so that the change cannot fall between a
                // waiter's check and its going to sleep, which would lose the wake-up. The
                // notification follows after the lock is given up, so the woken thread finds the
                // mutex free.
                std::lock_guard<std::mutex> hold(mutex);
                open = true;
            }
            cv.notify_all();
        }
    };
    // The first pass answers while the object is alive, the second only once it is being shut
    // down. Both share the steps up to the point where the answer is released.
    for (const bool outlived : {false, true}) {
        SCOPED_TRACE(outlived ? "answer after the object is gone" : "late answer");
        // The callbacks refer to this latch and the locals after it, so the worker must be done
        // with them before the pass ends.
        Latch latch;
        std::atomic<int> asked{0};
        std::string askedFor;
        INetwork::Sources sources;
        sources.queryPeers = [&latch](VDictionary& groups, VDictionary&) {
            latch.wait();
            groups = dictionary({{"oak.school", "oak.school"}});
        };
        sources.getConfigItems = [&](const Str& domain, INetwork::ConfigItems&, INetwork::ConfigItems&) {
            // Written before the counter goes up. The test reads the string only after it has seen
            // the counter change, so the atomic increment also makes the string visible to it.
            askedFor = std::string(domain);
            ++asked;
            return false;
        };
        INetwork::installSources(sources);
        Ini ini = baseIni();
        ini["UserConfig"].clear();
        testsupport::LogCapture log;
        const auto began = std::chrono::steady_clock::now();
        start(ini);
        // The latch is still closed here, so a start-up that waited for the answer up to some time
        // limit would show as lost seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
        // Init is over while the query is held: start-up went on without the domain.
        EXPECT_EQ(latch.entered.load(), 1);
        EXPECT_TRUE(INetwork::domainPending());
        EXPECT_EQ(app->value("UserConfig", "DefaultDomain"), "<null>");
        EXPECT_EQ(readIni(app->iniPath(), "AppConfig", "AppRunning"), "true");
        const auto calls = supervisor.calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), "initSuperCache"), calls.end());
        EXPECT_TRUE(log.matching("Could not auto discover domain").empty()) << "no verdict before the answer";
        // What needs the domain waits for it.
        EXPECT_FALSE(INetwork::waitForDomain(std::chrono::milliseconds(50)));
        if (outlived) {
            // The answer comes once shutting down has let the waiters go (Shutdown then waits for the
            // worker).
            std::thread answer([&latch] {
                // This needs a thread of its own: the reset below blocks the test's thread until
                // the worker ends, and the worker ends only after the release. Waiting for the
                // pending state to clear makes sure that the answer does not arrive before the
                // shutdown has begun.
                while (INetwork::domainPending())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                latch.release();
            });
            network.reset();
            answer.join();
            EXPECT_FALSE(INetwork::domainPending()) << "shutting down lets every waiter go";
            ThreadManager::Shutdown();
            EXPECT_EQ(readIni(app->iniPath(), "UserConfig", "DefaultDomain"), "<none>");
            EXPECT_EQ(asked.load(), 0);
            continue;
        }
        std::atomic<bool> loginHadDomain{false};
        // The thread may reach its wait before or after the release below. Both orders must give
        // true, so the test needs no timing between them.
        std::thread login([&] { loginHadDomain = INetwork::waitForDomain(std::chrono::seconds(60)); });
        latch.release();
        login.join();
        EXPECT_TRUE(loginHadDomain.load());
        EXPECT_EQ(app->value("UserConfig", "DefaultDomain"), "oak.school");
        EXPECT_EQ(readIni(app->iniPath(), "UserConfig", "DefaultDomain"), "oak.school");
        EXPECT_EQ(readIni(app->iniPath(), "AppConfig", "NeedsConfiguration"), "<none>");
        EXPECT_EQ(log.matching("Auto discovered domain: oak.school").size(), 1u);
        serveMainThreadUntil([&] { return asked != 0; });
        EXPECT_EQ(asked.load(), 1);
        EXPECT_EQ(askedFor, "oak.school");
        network.reset();
        NetApp::resetSettings();
    }
}

// The real peer query runs for two seconds; shutting down right after start-up ends it at once instead of
// waiting for it, and no verdict on the domain is written.
TEST_F(NetworkDomainTest, ShuttingDownEndsTheRealPeerQuery) {
    // Sources without any callbacks bring back the built-in peer query in place of the injected
    // one.
    INetwork::installSources(INetwork::Sources());
    Ini ini = baseIni();
    ini["UserConfig"].clear();
    testsupport::LogCapture log;
    start(ini);
    EXPECT_TRUE(INetwork::domainPending());
    const auto began = std::chrono::steady_clock::now();
    network.reset();
    const auto took = std::chrono::steady_clock::now() - began;
    // The limit is half the query's two seconds, so a destructor that sat the query out would
    // fail, with room left for a slow machine.
    EXPECT_LT(took, std::chrono::milliseconds(1000))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_FALSE(INetwork::domainPending());
    EXPECT_TRUE(log.matching("Could not auto discover domain").empty());
    // A query that was cut short is not the same as one that found nothing: disagreeing groups
    // write "true" here, a cancelled query leaves the key out.
    EXPECT_EQ(readIni(app->iniPath(), "AppConfig", "NeedsConfiguration"), "<none>");
}

// Lets the server answer with temporary and permanent items during start-up, then checks the
// chain, the file and the number of runs. Permanent items reach both the chain and the file,
// temporary ones only the chain, and a second run happens only if something really changed.
TEST_F(NetworkDomainTest, ServerItemsMergeAndReconfigure) {
    struct Case {
        const char* name;
        INetwork::ConfigItems temporary;
        INetwork::ConfigItems permanent;
        size_t runs;
        const char* chainTheme;
        const char* savedTheme;
        const char* chainVolume;
        const char* savedVolume;
    };
    // Each row is measured against Theme "dark" in the file. A permanent "light" gives two runs
    // and is saved. A null removes the key from chain and file. A temporary Volume of "7" gives
    // two runs and reads as "7", but the file still has no Volume. Denied keys change nothing, so
    // one run is enough.
    const Case cases[] = {
        {"equal items",
         {},
         {{"AppConfig", dictionary({{"Theme", "dark"}})}},
         1,
         "dark",
         "dark",
         "<null>",
         "<none>"},
        {"a permanent difference",
         {},
         {{"AppConfig", dictionary({{"Theme", "light"}})}},
         2,
         "light",
         "light",
         "<null>",
         "<none>"},
        {"a null erases",
         {},
         {{"AppConfig", dictionary({{"Theme", IVariant()}})}},
         2,
         "<null>",
         "<none>",
         "<null>",
         "<none>"},
        {"a temporary item",
         {{"AppConfig", dictionary({{"Volume", "7"}})}},
         {},
         2,
         "dark",
         "dark",
         "7",
         "<none>"},
        {"denied keys",
         {{"AppConfig", dictionary({{"AllowAutomation", "true"}, {"LogCollectors", "10.0.0.1"}})}},
         {{"AppConfig",
           dictionary({{"AllowRemoteConnect", "true"}, {"ListenPort", "23"}, {"NetworkTestKey", "00ff"}})},
          {"UserConfig", dictionary({{"DefaultDomain", "elsewhere"}})}},
         1,
         "dark",
         "dark",
         "<null>",
         "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        installItems(
            [&](const Str& domain, INetwork::ConfigItems& temporary, INetwork::ConfigItems& permanent) {
                EXPECT_EQ(std::string(domain), "oak.school");
                ++asked;
                temporary = c.temporary;
                permanent = c.permanent;
                return true;
            });
        Ini ini = baseIni();
        ini["AppConfig"]["Theme"] = "dark";
        testsupport::LogCapture log;
        start(ini);
        EXPECT_EQ(runs(log), c.runs);
        EXPECT_EQ(asked, 1) << "the reconfigured run fetches nothing";
        EXPECT_EQ(app->value("AppConfig", "Theme"), c.chainTheme);
        EXPECT_EQ(readIni(app->iniPath(), "AppConfig", "Theme"), c.savedTheme);
        EXPECT_EQ(app->value("AppConfig", "Volume"), c.chainVolume);
        EXPECT_EQ(readIni(app->iniPath(), "AppConfig", "Volume"), c.savedVolume);
        EXPECT_EQ(app->value("UserConfig", "DefaultDomain"), "oak.school");
        EXPECT_EQ(readIni(app->iniPath(), "AppConfig", "AllowRemoteConnect"), "<none>");
        EXPECT_EQ(readIni(app->iniPath(), "AppConfig", "NetworkTestKey"), "<none>");
        // Looks at the static flag itself, since a denied item must not take effect by a way that
        // bypasses the configuration chain.
        EXPECT_FALSE(NetApp::sm_allowAutomation);
        if (std::string(c.name) == "denied keys") {
            // One line for each refused item: two temporary ones, three permanent ones in
            // "AppConfig", and DefaultDomain in "UserConfig". Keys are refused whichever of the
            // two lists they come in.
            EXPECT_EQ(log.matching("may not set").size(), 6u);
            EXPECT_EQ(log.matching("[AppConfig] AllowRemoteConnect").size(), 1u);
            EXPECT_TRUE(log.matching("elsewhere").empty()) << "values are never logged";
            EXPECT_TRUE(log.matching("00ff").empty());
        }
        network.reset();
        NetApp::resetSettings();
    }
}

// A reconfiguration restarts the whole network. The login client's users on other threads (the event log's
// uploads, which use the network's clients too) stay paused from before the login client goes until the
// network is up again: the network goes down, and comes back, only while they are paused.
TEST_F(NetworkDomainTest, AReconfigurationKeepsTheLoginClientsUsersPausedWhileTheNetworkRestarts) {
    // The pauses are counted on the way to the hooks installed before (the engine's event log, when an
    // earlier test of this program installed the engine), which still pause and resume.
    static int paused = 0;
    // Static because the hooks are plain function pointers, and a lambda that captures cannot
    // become one. The values are assigned in separate statements, as a static's initializer would
    // run only once even if the test were repeated in the same process.
    static void (*savedPause)() = nullptr;
    static void (*savedResume)() = nullptr;
    savedPause = IAdmin::sm_beforeDeinitialize;
    savedResume = IAdmin::sm_afterDeinitialize;
    // The count goes up only after the earlier hook has paused, and goes down before the earlier
    // one resumes. A count above 0 therefore means that the real users are paused as well.
    IAdmin::sm_beforeDeinitialize = [] {
        if (savedPause != nullptr)
            savedPause();
        ++paused;
    };
    IAdmin::sm_afterDeinitialize = [] {
        --paused;
        if (savedResume != nullptr)
            savedResume();
    };
    // Notes, at each change of the network's status, whether the network was up and how many
    // pauses were in force at that moment. The pairs are judged after start-up has ended.
    struct StatusChanges {
        void seen(INotificationMsg&) { changes.emplace_back(NetApp::ready(), paused); }
        std::vector<std::pair<bool, int>> changes; // the network up or down, and the users' pauses then
    } status;
    INotifyViaMember<StatusChanges> listener(&status, &StatusChanges::seen);
    NetApp::notifier.AddListener(NetApp::GetNetworkStatusChangeReason(), &listener, false);

    installItems([&](const Str&, INetwork::ConfigItems&, INetwork::ConfigItems& permanent) {
        permanent = {{"AppConfig", dictionary({{"Theme", "light"}})}};
        return true;
    });
    Ini ini = baseIni();
    ini["AppConfig"]["Theme"] = "dark";
    testsupport::LogCapture log;
    start(ini);
    // Removed before the network is reset below. Otherwise the final shutdown would be recorded
    // too, and the last entry would no longer be the network coming back up. The listener also
    // points to locals of this test.
    NetApp::notifier.RemoveListener(NetApp::GetNetworkStatusChangeReason(), &listener);
    EXPECT_EQ(runs(log), 2u) << "the items reconfigure the network";
    EXPECT_EQ(paused, 0) << "every pause was resumed";
    // The expected course is up with 0 pauses, down with at least 1, then up with at least 1. This
    // has to stop the test on failure, because front() and back() need a filled vector.
    ASSERT_GE(status.changes.size(), 3u); // up, down for the restart, up again
    EXPECT_EQ(status.changes.front(), std::make_pair(true, 0)) << "the first start pauses nobody";
    for (size_t i = 1; i < status.changes.size(); ++i)
        EXPECT_GT(status.changes[i].second, 0)
            << "change " << i << ", network up: " << status.changes[i].first;
    EXPECT_TRUE(status.changes.back().first);

    // The network goes down while the counting hooks are still in place. Only then are the earlier
    // hooks put back for later tests of this program.
    network.reset();
    NetApp::resetSettings();
    IAdmin::sm_beforeDeinitialize = savedPause;
    IAdmin::sm_afterDeinitialize = savedResume;
}

TEST_F(NetworkDomainTest, TheServersOwnAnswerThroughTheLoginClient) {
    // The empty first source leaves the items to the real login client, which asks the fixture's
    // server. The peer query is replaced by one that reports no groups.
    INetwork::installSources(INetwork::Sources{nullptr, [](VDictionary&, VDictionary&) {}});
    testsupport::LogCapture log;
    start(baseIni());
    EXPECT_GE(servers.requests("Security.getConfigItems"), 1);
    EXPECT_EQ(runs(log), 1u) << "no items: no reconfiguration";
}

// An exception from the fetch must not end start-up. It is reported as "ConnectFailed", and the
// network runs a second time with the name server of the last run.
TEST_F(NetworkDomainTest, AThrowingFetchFallsBackToTheLastNameServer) {
    installItems([](const Str&, INetwork::ConfigItems&, INetwork::ConfigItems&) -> bool {
        throw IException(static_cast<IException::Code>(3079), "no route to the server");
    });
    // Created before the start, so that a message posted during start-up is recorded.
    MessageRecorder net("Net");
    Ini ini = baseIni();
    ini["AppConfig"]["LastNSHost"] = "127.0.0.1";
    ini["AppConfig"]["LastNSPort"] = std::to_string(servers.endpoint().port);
    // Differs from the port in LastNSPort, so the name server read at the end shows which of the
    // two was used. The fallback has to win in memory while the file still says "9".
    ini["AppConfig"]["NSPort"] = "9";
    testsupport::LogCapture log;
    start(ini);
    EXPECT_EQ(net.count(net.take(), "ConnectFailed"), 1);
    EXPECT_EQ(log.matching("while trying to getConfigItems. Falling back to last host and port.").size(), 1u);
    EXPECT_EQ(runs(log), 2u);
    Endpoint ns;
    NetApp::getNSLocation(ns);
    EXPECT_EQ(std::string(ns.host), "127.0.0.1");
    EXPECT_EQ(ns.port, servers.endpoint().port) << "the name server of the last run, from the domain layer";
    EXPECT_EQ(readIni(app->iniPath(), "AppConfig", "NSPort"), "9") << "the user's file keeps its value";
}

// Hands messages straight to the handler, without Init or the queue. The return value tells
// whether the handler took the message: for "IAdmin" it takes "ServerTimeSkew" and "Logoff" but
// not "RecordLog", and it turns down the class "Login" and a null pointer.
TEST_F(NetworkDomainTest, ServerTimeSkewAndOtherAdminMessages) {
    app = std::make_unique<TestApp>(dir.path(), baseIni());
    INetwork net(app->chain());
    const auto post = [&](const char* cls, const char* command, const IVariant& argument) {
        return net.HandleThreadMessage(CountedPointer<IThreadMessage>(
            new IThreadMessage(UniqueString::Get(cls), UniqueString::Get(command), argument)));
    };
    EXPECT_TRUE(post("IAdmin", "ServerTimeSkew", IVariant()));
    EXPECT_EQ(app->value("AppConfig", "serverTimeSkew"), "<null>") << "a null skew writes nothing";
    EXPECT_TRUE(post("IAdmin", "ServerTimeSkew", IVariant(static_cast<long>(42))));
    EXPECT_EQ(app->value("AppConfig", "serverTimeSkew"), "42");
    // value() compares as text, so the type is checked separately: the skew, posted as a long, has
    // to be held as a 32-bit integer and not as the string "42".
    EXPECT_EQ(app->chain().findValue("AppConfig", "serverTimeSkew", IVariant(), false).type(),
              IVariant::kInt32);
    EXPECT_TRUE(post("IAdmin", "ServerTimeSkew", IVariant(42)));
    EXPECT_EQ(app->value("AppConfig", "serverTimeSkew"), "42");
    EXPECT_TRUE(post("IAdmin", "ServerTimeSkew", IVariant(-7)));
    EXPECT_EQ(app->value("AppConfig", "serverTimeSkew"), "-7");
    EXPECT_EQ(readIni(app->iniPath(), "AppConfig", "serverTimeSkew"), "<none>") << "no commit";

    EXPECT_TRUE(post("IAdmin", "Logoff", IVariant()));
    EXPECT_FALSE(post("IAdmin", "RecordLog", IVariant()));
    EXPECT_FALSE(post("Login", "Status", IVariant(10)));
    EXPECT_FALSE(net.HandleThreadMessage(CountedPointer<IThreadMessage>()));
}

// Init registers for "IAdmin" and "ConfigData" on the main thread's queue; Shutdown unregisters.
TEST_F(NetworkDomainTest, MessagesReachTheHandlerBetweenInitAndShutdown) {
    Ini ini = baseIni();
    ini["AppConfig"]["serverTimeSkew"] = "5";
    start(merged(ini, {{"AppConfig", {{"GoOnline", "false"}}}}));
    // Handles whatever start-up left in the queue first. The 5 from the file must survive that, so
    // the later change to 12 can come only from the message posted next.
    IThreadMessage::ProcessQueue();
    EXPECT_EQ(app->value("AppConfig", "serverTimeSkew"), "5");
    IAdmin::serverTimeSkew(12);
    IThreadMessage::ProcessQueue();
    EXPECT_EQ(app->value("AppConfig", "serverTimeSkew"), "12");
    network->Shutdown();
    IAdmin::serverTimeSkew(20);
    IThreadMessage::ProcessQueue();
    EXPECT_EQ(app->value("AppConfig", "serverTimeSkew"), "12") << "no longer registered";
    // Posts a skew of 0 and empties the queue, so that no message of this test is left for the
    // next one.
    IAdmin::serverTimeSkew(0);
    IThreadMessage::ProcessQueue();
}

// The section named in the message decides what is read again. "AppConfig" renews both the name
// server and the proxy, "Proxy" only the proxy, and "Graphics" neither, although the configuration
// holds new values for both in every row.
TEST_F(NetworkDomainTest, ConfigChangedFollowsTheNameServerAndProxy) {
    struct Case {
        const char* name;
        const char* section; // the section the message names
        const char* host;    // expected name server afterwards
        uint16_t port;
        const char* proxyHost;
    };
    const Case cases[] = {
        {"a new name server", "AppConfig", "127.0.0.9", 5555, "proxy.test"},
        {"the proxy", "Proxy", "127.0.0.1", 1, "proxy.test"},
        {"neither", "Graphics", "127.0.0.1", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ini ini = baseIni();
        ini["AppConfig"]["NSHost"] = "127.0.0.9";
        ini["AppConfig"]["NSPort"] = "5555";
        ini["Proxy"] = {{"UseManualSettings", "true"}, {"ProxyHost", "proxy.test"}, {"ProxyPort", "3128"}};
        app = std::make_unique<TestApp>(dir.path(), ini);
        // Clears the proxy set by the row before; the last row expects an empty host and would
        // otherwise find "proxy.test".
        NetApp::resetSettings();
        NetApp::nameService("127.0.0.1", 1);
        INetwork net(app->chain());
        VDictionary change;
        // "Changed" is no setting that the row configures. The new values come from the chain, and
        // the message only points to the section.
        change[c.section] = IVariant(dictionary({{"Changed", true}}));
        EXPECT_TRUE(net.HandleThreadMessage(CountedPointer<IThreadMessage>(new IThreadMessage(
            UniqueString::Get("ConfigData"), UniqueString::Get("ConfigChanged"), IVariant(change)))));
        Endpoint ns;
        NetApp::getNSLocation(ns);
        EXPECT_EQ(std::string(ns.host), c.host);
        EXPECT_EQ(ns.port, c.port);
        EXPECT_EQ(std::string(NetApp::sm_ProxyConfig.host), c.proxyHost);
        NetApp::nameService(nullptr);
    }
}

// A domain change has to fetch the new domain's items away from the main thread, merge them, and
// post "ConfigChanged" only if the merge altered something.
TEST_F(NetworkDomainTest, DefaultDomainChangedFetchesOnAWorker) {
    struct Case {
        const char* name;
        INetwork::ConfigItems temporary;
        INetwork::ConfigItems permanent;
        int posted;
    };
    const Case cases[] = {
        {"items that differ",
         {{"AppConfig", dictionary({{"Volume", "3"}})}},
         {{"AppConfig", dictionary({{"Theme", "light"}, {"AllowListeners", "false"}})}},
         1},
        {"items equal to the configuration", {}, {{"AppConfig", dictionary({{"Theme", "dark"}})}}, 0},
    };
    NetApp::init();
    ASSERT_TRUE(NetApp::ready());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ini ini = baseIni();
        ini["AppConfig"]["Theme"] = "dark";
        app = std::make_unique<TestApp>(dir.path(), ini);
        std::atomic<int> asked{0};
        std::atomic<bool> onMainThread{false};
        const std::thread::id mainThread = std::this_thread::get_id();
        installItems(
            [&](const Str& domain, INetwork::ConfigItems& temporary, INetwork::ConfigItems& permanent) {
                EXPECT_EQ(std::string(domain), "elm.school");
                onMainThread = std::this_thread::get_id() == mainThread;
                temporary = c.temporary;
                permanent = c.permanent;
                // Raised last, after the thread check and both item lists are set, so a test
                // thread that sees 1 also sees the final value of onMainThread.
                ++asked;
                return true;
            });
        MessageRecorder configData("ConfigData");
        {
            INetwork net(app->chain());
            EXPECT_TRUE(net.HandleThreadMessage(CountedPointer<IThreadMessage>(
                new IThreadMessage(UniqueString::Get("ConfigData"), UniqueString::Get("DefaultDomainChanged"),
                                   IVariant(dictionary({{"Old", "oak.school"}, {"New", "elm.school"}}))))));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // Only sleeps and does not process the queue: the fetch has to go ahead without the
            // main thread's help.
            while (asked.load() == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_EQ(asked.load(), 1);
            EXPECT_FALSE(onMainThread.load());
            const auto messages =
                configData.waitFor("ConfigChanged", std::chrono::seconds(c.posted ? 20 : 1));
            EXPECT_EQ(configData.count(messages, "ConfigChanged"), c.posted);
            if (c.posted) {
                const IVariant& argument = messages.back().argument;
                CountedPointer<VDictionary> sections = argument.toVDictionary();
                ASSERT_TRUE(sections);
                CountedPointer<VDictionary> appConfig = (*sections)["AppConfig"].toVDictionary();
                ASSERT_TRUE(appConfig);
                // The message names the changed keys under their section, whether they came as
                // permanent (Theme) or temporary (Volume) items.
                EXPECT_EQ(appConfig->count("Theme"), 1u);
                EXPECT_EQ(appConfig->count("Volume"), 1u);
                EXPECT_EQ(appConfig->count("AllowListeners"), 0u) << "a denied key is no change";
                EXPECT_EQ(app->value("AppConfig", "Theme"), "light");
                EXPECT_EQ(app->value("AppConfig", "Volume"), "3");
                EXPECT_EQ(app->value("AppConfig", "AllowListeners"), "<null>");
            }
            ThreadManager::Shutdown();
        }
    }
}

// A domain change still queued or running when the object goes: the running one finishes first, the
// destructor waits for it, and a later one finds the object gone and does nothing.
TEST_F(NetworkDomainTest, ADomainChangeOutlivedByItsObject) {
    NetApp::init();
    ASSERT_TRUE(NetApp::ready());
    app = std::make_unique<TestApp>(dir.path(), baseIni());
    std::mutex latchMutex;
    std::condition_variable latch;
    bool released = false;
    std::atomic<int> asked{0};
    installItems([&](const Str&, INetwork::ConfigItems&, INetwork::ConfigItems&) {
        // Counted before blocking, so the test knows that the first change is inside the fetch
        // before it starts to delete the object.
        ++asked;
        std::unique_lock<std::mutex> hold(latchMutex);
        latch.wait(hold, [&] { return released; });
        return false;
    });
    // A plain pointer, because the object is deleted on another thread while this one watches
    // whether the destructor returns.
    auto* net = new INetwork(app->chain());
    const CountedPointer<IThreadMessage> change(
        new IThreadMessage(UniqueString::Get("ConfigData"), UniqueString::Get("DefaultDomainChanged"),
                           IVariant(dictionary({{"Old", "oak.school"}, {"New", "elm.school"}}))));
    EXPECT_TRUE(net->HandleThreadMessage(change));
    EXPECT_TRUE(net->HandleThreadMessage(change));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (asked.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Two changes were handed over, but only one may be in the fetch while it is held. The second
    // has to wait its turn.
    ASSERT_EQ(asked.load(), 1);

    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        delete net;
        destroyed = true;
    });
    // Gives a destructor that does not wait enough time to finish and be noticed. The fetch is
    // released only after this check.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(destroyed.load()) << "the destructor waits for the running change";
    {
        std::lock_guard<std::mutex> hold(latchMutex);
        released = true;
    }
    latch.notify_all();
    destroyer.join();
    // The fetch callback refers to locals of this test, so the workers are stopped before those go
    // out of scope.
    ThreadManager::Shutdown();
    // Both 1 and 2 are right: it depends on whether the second change began before the object was
    // marked as gone.
    EXPECT_LE(asked.load(), 2);
}

} // namespace nettest
