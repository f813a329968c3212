// The status heartbeat driven by injected ticks: the minute's location report to a "UserStatus" server on
// 127.0.0.1, the memory line, the "Status" data every five seconds, the network flag, passive objects, the
// availability notifications and the time-based log-off.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include "Net/Transport/NetApp.h"
#include "NetClient/AdminTestSupport.h"
#include "NetClient/IUserStatus.h"
#include "NetClient/NetworkShutdown.h"
#include "Supervisor/Api/SupervisorCalls.h"
#include "Supervisor/Api/SupervisorServices.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Engine/CSupervisor.h"
#include "Supervisor/Engine/EngineFakes.h"
#include "Supervisor/SupervisorTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"

namespace userstatustest {

using enginetest::drainFrames;
using enginetest::EntryPoints;
using String = QXString<char>;

// The session, the supervisor and the status objects must all use this same number, as the status
// finds its supervisor's data by it.
constexpr unsigned kLearner = 7;

// The network as the heartbeat sees it; status calls go to the test's server. With `answer` set,
// "queryActivityState" replaces the map by it instead of asking the server.
class FakeNetwork : public superengine::StatusNetwork {
public:
    // Atomic, since a heartbeat may ask from a worker thread while the test changes it.
    bool ready() override { return up.load(); }
    IUserLocation location() override { return IUserLocation(Endpoint("10.1.1.5", 4100)); }
    // The lock is shared with the test that adds names while the fixture is in use.
    bool isOnFailureList(const String& name) override {
        std::lock_guard<std::mutex> hold(mutex);
        return failing.count(std::string(name)) != 0;
    }
    bool queryActivityState(unsigned user, const IUserLocation& location,
                            std::map<String, ::UserStatus::UserState>& states) override {
        // Without an answer the base class makes a real call, which openClient leads to the test's
        // server.
        if (!answer)
            return StatusNetwork::queryActivityState(user, location, states);
        states = *answer;
        return true;
    }

    std::atomic<bool> up{true};
    std::mutex mutex;
    std::set<std::string> failing;
    Endpoint server;
    // Set by a test that calls getActivityState on its own thread, so it has no lock.
    std::optional<std::map<String, ::UserStatus::UserState>> answer;

protected:
    // Called before a client is used, so the endpoint can be changed in the middle of a test, as
    // when a report is to be refused.
    void openClient(IUserStatus& client) override { client.useSpecificEndpoint(server); }
};

// Counts notifications.
class Listener : public ANotifyMethod {
public:
    void OnNotify(INotificationMsg& message) override {
        // The cast is unchecked, so this listener may be added only for AvailabilityChangedReason.
        auto& m = static_cast<superengine::UserStatusNotificationMsg&>(message);
        // A change of identifier 1 from status 1 to 2 reads "Counting 1 1>2".
        seen.push_back(std::string(m.name) + " " + std::to_string(m.identifier) + " " +
                       std::to_string(int(m.oldStatus)) + ">" + std::to_string(int(m.newStatus)));
    }
    std::vector<std::string> seen;
};

// A heartbeat that holds its worker until released.
class SlowStatus : public superengine::UserStatus {
public:
    using UserStatus::UserStatus;
    void heartbeat() override {
        std::unique_lock<std::mutex> hold(m);
        ++calls;
        entered.notify_all();
        // Waiting gives up the mutex, so waitEntered and release can take it meanwhile. Since open
        // stays true, a later heartbeat would pass straight through and only be counted.
        released.wait(hold, [&] { return open; });
    }
    void release() {
        std::lock_guard<std::mutex> hold(m);
        open = true;
        released.notify_all();
    }
    bool waitEntered() {
        std::unique_lock<std::mutex> hold(m);
        // The condition also covers a heartbeat that entered before this wait began, whose signal
        // would otherwise be missed. The 30 seconds keep a failing test from hanging.
        return entered.wait_for(hold, std::chrono::seconds(30), [&] { return calls > 0; });
    }
    std::mutex m;
    std::condition_variable entered, released;
    bool open = false;
    int calls = 0;
};

class Heartbeat : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears away the network and settings of an earlier test before starting afresh.
        nettest::shutDownNetwork();
        NetApp::resetSettings();
        NetApp::init();
        ASSERT_TRUE(NetApp::ready());
        network.server = server.endpoint();
        server.silence("setLocation");
        superengine::StatusNetwork::install(&network);
        // With the timers off, a second passes only when a test calls timerCallback, so the tick
        // counts are exact.
        superengine::UserStatus::enableTimers(false);
        superengine::Session::install(&session);
        superengine::ISuperLog::install(&log);
        CSupervisor::installEntryPointSource(&EntryPoints::load);
        CSupervisor::installEngine();
        // The factories first: reading the routing file's section needs them, also when this test runs first.
        enginetest::createFactories();
        // In place before Load, which needs the entry points that the source installed above
        // supplies.
        EntryPoints::items = {
            enginetest::entryPointOf(testsupport::dataPath("Supervisor/Engine/road.ini"), "Entry")};
        supervisor = CSupervisor::instance(kLearner);
        ASSERT_EQ(supervisor->Load(), CSuperCache::Loaded);
    }
    void TearDown() override {
        // The fixture's own reference goes first, so that it does not keep the supervisor alive
        // past releaseInstance. Frames still posted are then run while the engine is installed.
        supervisor = nullptr;
        CSupervisor::releaseInstance(kLearner);
        drainFrames();
        enginetest::uninstallEngine();
        // The global pointer refers to a member of this fixture and must not outlive it.
        superengine::StatusNetwork::install(nullptr);
        nettest::shutDownNetwork();
        NetApp::resetSettings();
    }

    // Runs the timer's work on the calling thread, one call for each second; the heartbeat that
    // the sixtieth call starts runs on a worker.
    static void ticks(superengine::UserStatus& status, int n) {
        for (int i = 0; i < n; ++i)
            status.timerCallback();
    }
    // Waits until the "heartbeat" policy has nothing running or waiting.
    static bool heartbeatIdle() {
        CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy("heartbeat");
        // 3000 waits of 10 ms give up after about 30 seconds.
        for (int i = 0; i < 3000; ++i) {
            if (policy->numberWorking() == 0 && policy->numberWaiting() == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    CountedPointer<AGData> data() { return supervisor->GetData(); }

    admintest::SecurityServer server;
    FakeNetwork network;
    enginetest::FakeSession session{kLearner};
    enginetest::RecordingLog log;
    supervisortest::ScopedRecordingProxies proxies;
    CountedPointer<CSupervisor> supervisor;
};

TEST_F(Heartbeat, SixtyTicksReportTheLocationOnceAndLogTheMemoryOnce) {
    CountedPointer<superengine::UserStatus> status(new superengine::UserStatus(kLearner));
    // Starts before the ticks, so that a memory line logged too early would be counted as well.
    testsupport::LogCapture capture;
    ticks(*status, 59);
    // Waiting for the workers first makes the zero below meaningful: a report sent too early would
    // have arrived by now.
    EXPECT_TRUE(heartbeatIdle());
    EXPECT_EQ(server.count("setLocation"), 0);
    ticks(*status, 1);
    ASSERT_TRUE(capture.waitFor("RAM: "));
    // The sixtieth tick only hands the report to a worker, so its arrival has to be waited for.
    for (int i = 0; i < 3000 && server.count("setLocation") < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server.count("setLocation"), 1);
    EXPECT_EQ(capture.matching("RAM: ").size(), 1u);
    EXPECT_NE(capture.matching("% used.").front().text.find(" MB total, "), std::string::npos);
    EXPECT_TRUE(heartbeatIdle());
    // Looked at after the worker is idle, because the flag is set once the report has returned.
    EXPECT_TRUE(status->statusCopy().at("NetworkActive").toBool());
}

TEST_F(Heartbeat, StatusDataEveryFifthTick) {
    CountedPointer<superengine::UserStatus> status(new superengine::UserStatus(kLearner));
    data()->getTransientData("Status")->clear(); // what Load gathered
    ticks(*status, 4);
    // Four ticks publish nothing; the cleared data would show it if they did.
    EXPECT_TRUE(data()->isTransientDataNull("Status", "SessionTime"));
    ticks(*status, 1);
    for (const char* key :
         {"SessionTime", "WorkTime", "PlayTime", "IdleTime", "NetworkActive", "CurrentTime"})
        EXPECT_FALSE(data()->isTransientDataNull("Status", key)) << key;
    EXPECT_TRUE(data()->getTransientData("Status", "NetworkActive").toBool());
    // A failing "Download" connection makes the network count as down.
    {
        std::lock_guard<std::mutex> hold(network.mutex);
        network.failing.insert("Download");
    }
    // The data is renewed on every fifth tick, so the new failure shows up at the tenth.
    ticks(*status, 5);
    EXPECT_FALSE(data()->getTransientData("Status", "NetworkActive").toBool());
}

TEST_F(Heartbeat, NetworkDownStaysFalseUntilAReportSucceeds) {
    CountedPointer<superengine::UserStatus> status(new superengine::UserStatus(kLearner));
    network.up = false;
    // Called directly, the report is finished on return and needs no waiting.
    status->updateMyLocation();
    EXPECT_FALSE(status->statusCopy().at("NetworkActive").toBool());
    network.up = true; // the network is back, but no report has said so yet
    // Publishes the remembered flag although ready() is true again. Five ticks are too few to
    // start a heartbeat, which would report and set the flag.
    ticks(*status, 5);
    EXPECT_FALSE(data()->getTransientData("Status", "NetworkActive").toBool());
    status->updateMyLocation();
    EXPECT_TRUE(status->statusCopy().at("NetworkActive").toBool());
    ticks(*status, 5);
    EXPECT_TRUE(data()->getTransientData("Status", "NetworkActive").toBool());
    // A refused report is caught and noted.
    testsupport::LogCapture capture;
    network.server = Endpoint("127.0.0.1", 1); // nobody listens there
    status->updateStatus("in class", static_cast<::UserStatus::status>(1));
    // The flag was true before this call, so the refused connection has turned it off, and no
    // exception came out.
    EXPECT_FALSE(status->statusCopy().at("NetworkActive").toBool());
    EXPECT_FALSE(capture.matching("Caught ").empty());
}

TEST_F(Heartbeat, APassiveObjectNeverCalls) {
    CountedPointer<superengine::UserStatus> status = superengine::UserStatus::makePassive(kLearner);
    EXPECT_TRUE(status->passive());
    // For an object that is not passive, this many ticks would send one report.
    ticks(*status, 60);
    EXPECT_TRUE(heartbeatIdle());
    // Goes past the counting of ticks, so the object itself has to decline the call.
    status->realRunHeartbeatFromTimer();
    EXPECT_EQ(server.count("setLocation"), 0);
    EXPECT_FALSE(data()->isTransientDataNull("Status", "SessionTime")) << "the tick still publishes";
}

TEST_F(Heartbeat, OneNotificationPerChangedStatusNoneWithoutListeners) {
    CountedPointer<superengine::UserStatus> status = superengine::UserStatus::makePassive(kLearner);
    using State = ::UserStatus::UserState;
    auto st = [](int v) { return static_cast<::UserStatus::status>(v); };
    std::map<String, State> watched;
    // Identifiers and statuses belong together by position: 1 has status 1, 2 has status 0 and 3
    // has status 2.
    watched["Counting"] = State{{1, 2, 3}, {st(1), st(0), st(2)}};
    status->setActivityStates(watched);
    std::map<String, State> answer;
    answer["Counting"] = State{{1, 2, 3}, {st(1), st(3), st(2)}};
    network.answer = answer;
    // Nobody listens: the query runs, nothing is compared.
    EXPECT_EQ(status->getActivityState(), 1);
    Listener listener;
    status->AddListener(superengine::UserStatus::AvailabilityChangedReason(), &listener, false);
    answer["Counting"] = State{{1, 2, 3}, {st(2), st(3), st(2)}};
    network.answer = answer;
    EXPECT_EQ(status->getActivityState(), 1);
    // Compared with the stored answer, only identifier 1 differs. Had the first query not been
    // stored, "Counting 2 0>3" would appear too.
    EXPECT_EQ(listener.seen, (std::vector<std::string>{"Counting 1 1>2"}));
    // An entry that disappears reads as empty: nothing to compare.
    network.answer = std::map<String, State>();
    // An empty answer is still a successful query, so the result is 1 and no notification is
    // added.
    EXPECT_EQ(status->getActivityState(), 1);
    EXPECT_EQ(listener.seen.size(), 1u);
    // The listener is declared after status and so destroyed before it; it must be off the list by
    // then.
    status->RemoveListener(superengine::UserStatus::AvailabilityChangedReason(), &listener);
    // Down: 0 and the flag false.
    network.up = false;
    EXPECT_EQ(status->getActivityState(), 0);
    EXPECT_FALSE(status->statusCopy().at("NetworkActive").toBool());
}

TEST_F(Heartbeat, ABusyHeartbeatSkipsTheNext) {
    CountedPointer<SlowStatus> status(new SlowStatus(kLearner));
    ticks(*status, 60);
    // Makes sure the worker is inside the heartbeat before the next minute passes; otherwise there
    // might be nothing running to skip for.
    ASSERT_TRUE(status->waitEntered());
    ticks(*status, 60); // the first still runs: skipped
    // The worker has to be let go, or the policy would never become idle.
    status->release();
    EXPECT_TRUE(heartbeatIdle());
    // A heartbeat that was queued instead of skipped would have run after the release and made
    // this 2.
    EXPECT_EQ(status->calls, 1);
}

TEST_F(Heartbeat, ActionTwoPostsRunLogoff) {
    CountedPointer<superengine::UserStatus> status(new superengine::UserStatus(kLearner));
    // Puts an activity on the stack, so that the log-off has something to complete.
    supervisor->RunDefaultActivity();
    ASSERT_TRUE(supervisor->GetCurrentActivity());
    // A limit of 0 is reached at once, so no real time has to pass before the session action, 2,
    // is due.
    status->limits().m_sessionLimit = 0;
    ticks(*status, 5);
    EXPECT_TRUE(supervisor->GetCurrentActivity()) << "posted, not run on the timer's thread";
    // Runs the posted frame on this thread, which is where the log-off takes effect.
    drainFrames();
    EXPECT_FALSE(supervisor->GetCurrentActivity()) << "the log-off completed the stack";
    // The script's time-based action: 1 and 4 run the default.
    status->limits().m_sessionLimit = 0xFFFFFFFFu;
    // With the session limit at the largest 32-bit value and the mode limit at 0, the mode limit
    // is the one exceeded, which gives action 1.
    status->limits().m_modeLimit = 0;
    status->NI_DoTimeBasedAction();
    // No drainFrames is needed here, as the script's call starts the default activity before it
    // returns.
    EXPECT_TRUE(supervisor->GetCurrentActivity());
}

} // namespace userstatustest
