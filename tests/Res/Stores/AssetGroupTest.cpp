/*
 * Drives an asset group through its run: files are looked for in a local store, the rest are
 * offered to a remote one in repeated passes, and whatever remains is reported as not found. The
 * remote's behaviour is a function the test installs; it can take files off the wanted list, throw
 * or block. A listener records the notifications together with the group's state. The first tests
 * call DoWork directly, while those on the gated pool hold its single thread busy to fix the
 * moment at which a group is queued, running or stopped.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "Res/Manager/ManagerTestSupport.h"
#include "Res/Stores/AssetGroup.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/Threads.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"

namespace assetgrouptest {

using managertest::RecordingLocal;

// What the scripted remote store does with the group on each BringLocal pass.
inline std::function<void(AssetGroup&)>& script() {
    static std::function<void(AssetGroup&)> s;
    return s;
}

class ScriptedRemote : public managertest::RecordingRemote {
public:
    void preLoad(AssetStoreChain&, AssetGroup& group) override {
        if (script())
            script()(group);
    }
};

// Records every notification with the group's state at that moment.
class Listener {
public:
    // Registers for both reasons with one method object, which the destructor takes off again. The
    // group therefore has to outlive its listener, which is why the tests declare the listener
    // after the group.
    explicit Listener(AssetGroup& group) : m_group(group) {
        group.AddListener(AssetGroup::GetDoneReason(), &m_method, false);
        group.AddListener(AssetGroup::GetInterruptReason(), &m_method, false);
    }
    ~Listener() {
        m_group.RemoveListener(AssetGroup::GetDoneReason(), &m_method);
        m_group.RemoveListener(AssetGroup::GetInterruptReason(), &m_method);
    }
    // An event reads as reason and state, such as `done:4` after a finished run or `done:0` after
    // Stop. onEvent runs with the mutex held, so it must not call events(), which would lock the
    // same mutex again.
    void onNotify(INotificationMsg& msg) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_events.push_back(msg.reason().text().c_str() + std::string(":") + std::to_string(m_group.State()));
        if (onEvent)
            onEvent(msg);
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_events;
    }
    // Not guarded by the mutex, so it is to be set before the group is submitted.
    std::function<void(INotificationMsg&)> onEvent;

private:
    AssetGroup& m_group;
    std::mutex m_mutex;
    std::vector<std::string> m_events;
    INotifyViaMember<Listener> m_method{this, &Listener::onNotify};
};

class AssetGroupRun : public managertest::StoreManagerFixture {
protected:
    // The kind and both store settings come before the path is registered. The path lists local1
    // ahead of remote1, so the local store is tried first.
    void SetUp() override {
        StoreManagerFixture::SetUp();
        AssetStoreMgr::registerStoreKind(
            "scriptRemote",
            [](const AssetStoreMgr::StoreKindArgs&) -> AssetStore* { return new ScriptedRemote; });
        set("local1", "type", "recordLocal");
        set("remote1", "type", "scriptRemote");
        AssetStoreMgr::registerPath("grp", "local1 remote1", m_config);
        m_local = store<RecordingLocal>("local1");
    }
    // The script and the test's reference to the local store are cleared before the base class
    // tears the manager's state down.
    void TearDown() override {
        script() = nullptr;
        m_local = nullptr;
        AssetStoreMgr::registerStoreKind("scriptRemote", nullptr);
        StoreManagerFixture::TearDown();
    }
    CountedPointer<AssetGroup> group(std::initializer_list<const char*> names) {
        CountedPointer<AssetGroup> g(new AssetGroup("grp"));
        // A 1 ms wait keeps the tests that retry short.
        g->retryWaitMs(1);
        for (const char* name : names)
            g->Add(name, 1);
        return g;
    }
    static std::vector<std::string> names(const FileVerList& list) {
        std::vector<std::string> out;
        for (const FileVer& v : list)
            out.emplace_back(v.name.c_str());
        return out;
    }
    CountedPointer<RecordingLocal> m_local;
};

TEST_F(AssetGroupRun, NoFilesCompletesEmpty) {
    CountedPointer<AssetGroup> g = group({});
    Listener listener(*g);
    EXPECT_TRUE(g->DoWork());
    EXPECT_EQ(g->State(), AssetGroup::kComplete);
    EXPECT_TRUE(g->FilesNotFound().empty());
    EXPECT_FALSE(g->HasException());
    EXPECT_EQ(listener.events(), (std::vector<std::string>{"done:4"}));
}

// The local store supplies a, so only b is left for the remote. Its one pass takes nothing off the
// list, and b moves from the files to bring to the files not found.
TEST_F(AssetGroupRun, LocalFilesTakenFirstAndMissingReported) {
    m_local->add("a", 1, 1, "x");
    CountedPointer<AssetGroup> g = group({"a", "b"});
    int passes = 0;
    script() = [&](AssetGroup&) { ++passes; };
    g->DoWork();
    EXPECT_EQ(g->State(), AssetGroup::kComplete);
    EXPECT_EQ(names(g->FilesNotFound()), (std::vector<std::string>{"b"}));
    EXPECT_TRUE(g->FilesToBring().empty());
    EXPECT_EQ(passes, 1) << "a pass without progress ends the run";
}

TEST_F(AssetGroupRun, PassesRepeatWhileTheyBringFilesAndLogCounts) {
    CountedPointer<AssetGroup> g = group({"a", "b", "c"});
    // Each pass takes one name until a single one is left: 3, 2, 1, and then a pass that changes
    // nothing ends the run with c missing.
    script() = [](AssetGroup& grp) {
        if (grp.wanted().size() > 1)
            grp.wanted().pop_front();
    };
    CapturedLog log;
    g->DoWork();
    EXPECT_EQ(names(g->FilesNotFound()), (std::vector<std::string>{"c"}));
    EXPECT_EQ(log.linesWith("Retrying download. 2 remaining, down from 3").size(), 1u);
    EXPECT_EQ(log.linesWith("Retrying download. 1 remaining, down from 2").size(), 1u);
    EXPECT_TRUE(log.linesWith("Retrying download. 3").empty()) << "the first pass logs nothing";
}

// Network failures: which retries are made and how the run ends.
TEST_F(AssetGroupRun, NetworkFailuresRetriedThreeTimesThenRethrown) {
    // The script throws for the first `failures` calls and then takes all files. With 4 failures
    // the first try and its three retries all fail; with 3 the last retry succeeds. A kFileVersion
    // error is not a network failure, so it ends the run without a wait.
    struct Case {
        int failures;
        IException::Code code;
        bool fails;
        int waits;
    };
    for (const Case& c : {Case{4, IException::kNetIncomplete, true, 3}, Case{3, IException::kNet, false, 3},
                          Case{1, IException::kFileVersion, true, 0}}) {
        SCOPED_TRACE(c.failures);
        CountedPointer<AssetGroup> g = group({"a"});
        int calls = 0;
        script() = [&](AssetGroup& grp) {
            if (calls++ < c.failures)
                throw IException(c.code, "net down");
            grp.wanted().clear();
        };
        CapturedLog log;
        g->DoWork();
        EXPECT_EQ(log.linesWith("Start wait before retry #").size(), size_t(c.waits));
        for (int i = 1; i <= c.waits; ++i)
            EXPECT_EQ(log.linesWith("End wait before retry #" + std::to_string(i)).size(), 1u);
        // A failed run also ends complete and DoWork does not throw, so HasException is what tells
        // failure from success.
        EXPECT_EQ(g->State(), AssetGroup::kComplete);
        EXPECT_EQ(g->HasException(), c.fails);
        if (c.fails) {
            EXPECT_EQ(log.linesWith("Caught and rethrowing IException").size(), 1u);
            EXPECT_EQ(g->Exception().code(), c.code);
            EXPECT_EQ(names(g->FilesToBring()), (std::vector<std::string>{"a"})) << "not moved to not-found";
            EXPECT_TRUE(g->FilesNotFound().empty());
        } else {
            EXPECT_TRUE(g->FilesNotFound().empty());
        }
    }
}

// The retry count belongs to the group's whole life: three are used in the first run, Reset leaves
// the count at 3, and the second run fails without waiting. A thrown int carries no code, so the
// group stores an IException of its own with kNotFound.
TEST_F(AssetGroupRun, RetriesAreNotResetAndUnknownExceptionsAreRecast) {
    CountedPointer<AssetGroup> g = group({"a"});
    script() = [](AssetGroup&) { throw IException(IException::kNet, "down"); };
    g->DoWork();
    EXPECT_EQ(g->retryCount(), 3);
    EXPECT_TRUE(g->Reset());
    g->Add("a", 1);
    CapturedLog log;
    g->DoWork();
    EXPECT_TRUE(log.linesWith("Start wait before retry").empty()) << "no retries left";

    CountedPointer<AssetGroup> other = group({"a"});
    script() = [](AssetGroup&) { throw 7; };
    other->DoWork();
    EXPECT_EQ(other->Exception().code(), IException::kNotFound);
    EXPECT_EQ(other->Exception().message(), "AssetGroup::start");
    EXPECT_EQ(log.linesWith("Caught and recasting unknown exception.").size(), 1u);
}

// Asking for an exception when there is none returns one with code kUnknown rather than failing. A
// complete group takes neither new files nor another run until Reset opens it and empties the
// not-found list.
TEST_F(AssetGroupRun, AddOnlyWhileOpenAndExceptionWithoutOne) {
    CountedPointer<AssetGroup> g = group({"a"});
    EXPECT_EQ(g->Exception().code(), IException::kUnknown);
    EXPECT_EQ(g->Exception().message(), "No exception in AssetGroup, but exception called!");
    g->DoWork();
    ASSERT_EQ(g->State(), AssetGroup::kComplete);
    EXPECT_FALSE(g->Add("b", 1));
    EXPECT_FALSE(g->Add(FileVer("b", 1, 0)));
    EXPECT_EQ(g->FilesNotFound().size(), 1u);
    // Resubmitting a complete group needs a Reset first.
    EXPECT_FALSE(g->DoWork());
    EXPECT_TRUE(g->Reset());
    EXPECT_TRUE(g->FilesNotFound().empty());
    EXPECT_TRUE(g->Add("b", 1));
    EXPECT_TRUE(g->DoWork());
    EXPECT_EQ(names(g->FilesNotFound()), (std::vector<std::string>{"b"}));
}

// A pool of one thread, held busy by a gate item, so that groups wait in its queue.
class GatedPool : public AssetGroupRun {
protected:
    class GateWork : public Work {
    public:
        GateWork() : Work(false, 100) {}
        // Occupies the pool's thread until the test opens the gate. Both flags are atomic because
        // the test thread and the pool thread share them.
        void start() override {
            arrived = true;
            while (!open)
                QX::Thread::msleep(1);
        }
        std::atomic<bool> arrived{false};
        std::atomic<bool> open{false};
    };
    void SetUp() override {
        AssetGroupRun::SetUp();
        m_policy = ThreadManager::GetThreadPolicy("AssetGroupTestPool");
        m_gate = CountedPointer<GateWork>(new GateWork);
        SmartBody::dupl(m_gate.get());
        m_policy->submit(m_gate.get());
        // Without this wait a test could submit its group before the gate holds the thread.
        ASSERT_TRUE(testsupport::waitFor([&] { return m_gate->arrived.load(); }));
    }
    void TearDown() override {
        // The gate is opened here as well, because a test that fails early may have left it shut,
        // and the pool could then not finish its work.
        m_gate->open = true;
        m_policy->waitForWorkingToExit(10);
        m_gate = nullptr;
        m_policy = nullptr;
        AssetGroupRun::TearDown();
    }
    CountedPointer<ThreadPolicy> m_policy;
    CountedPointer<GateWork> m_gate;
};

// Stop on a queued group reopens it at once and sends done, but the policy still has it in its
// queue. When the gate opens, the thread reaches the stopped group, starts no download and sends
// done a second time.
TEST_F(GatedPool, DoubleSubmitQueuesOnceAndStopWhileQueuedSendsDoneTwice) {
    CountedPointer<AssetGroup> g = group({"a"});
    Listener listener(*g);
    EXPECT_TRUE(g->SubmitWorkToPolicy(*m_policy));
    EXPECT_FALSE(g->SubmitWorkToPolicy(*m_policy));
    EXPECT_EQ(g->State(), AssetGroup::kQueued);
    EXPECT_FALSE(g->Add("b", 1));
    g->Stop();
    EXPECT_EQ(g->State(), AssetGroup::kOpen);
    EXPECT_EQ(listener.events(), (std::vector<std::string>{"done:0"}));
    m_gate->open = true;
    ASSERT_TRUE(testsupport::waitFor([&] { return listener.events().size() == 2; }));
    EXPECT_EQ(listener.events()[1], "done:0") << "the policy reaching the stopped group sends done again";
    ASSERT_TRUE(m_policy->waitForWorkingToExit(10));
    EXPECT_FALSE(g->started());
    EXPECT_EQ(g->FilesToBring().size(), 1u) << "a stopped group keeps its files";
}

// The script blocks on the pool thread until the listener has recorded something, which is the
// interrupt sent by Stop. Were that notification missing, the pass would not end.
TEST_F(GatedPool, StopWhileRunningInterruptsAndWaits) {
    CountedPointer<AssetGroup> g = group({"a"});
    Listener listener(*g);
    std::atomic<bool> inside{false};
    script() = [&](AssetGroup& grp) {
        inside = true;
        // A long download: ends when the group is interrupted.
        (void)grp;
        while (listener.events().empty())
            QX::Thread::msleep(1);
    };
    g->SubmitWorkToPolicy(*m_policy);
    m_gate->open = true;
    // Stop must find the group inside its pass; called earlier, it would meet a group that is
    // still queued and take the other path.
    ASSERT_TRUE(testsupport::waitFor([&] { return inside.load(); }));
    EXPECT_EQ(g->State(), AssetGroup::kRunning);
    g->Stop();
    EXPECT_EQ(g->State(), AssetGroup::kOpen);
    ASSERT_TRUE(testsupport::waitFor([&] { return listener.events().size() == 2; }));
    const std::vector<std::string> events = listener.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "interrupt:3");
    EXPECT_EQ(events[1], "done:0");
    EXPECT_EQ(g->FilesToBring().size(), 1u);
    EXPECT_TRUE(g->FilesNotFound().empty()) << "an interrupted run reports nothing as missing";
}

// The first done notification resets the group, adds b and submits it again from inside the
// callback. The flag limits this to one round, since the second run sends done too. Each run makes
// one pass without progress, which gives two script calls, and only b is reported because Reset
// dropped a.
TEST_F(GatedPool, ListenerResubmitFromDoneRunsAgainOnThePool) {
    CountedPointer<AssetGroup> g = group({"a"});
    Listener listener(*g);
    int runs = 0;
    script() = [&](AssetGroup&) { ++runs; };
    bool resubmitted = false;
    listener.onEvent = [&](INotificationMsg& msg) {
        if (msg.reason() == AssetGroup::GetDoneReason() && !resubmitted) {
            resubmitted = true;
            g->Reset();
            g->Add("b", 1);
            EXPECT_TRUE(g->SubmitWorkToPolicy(*m_policy));
        }
    };
    g->SubmitWorkToPolicy(*m_policy);
    m_gate->open = true;
    ASSERT_TRUE(testsupport::waitFor([&] { return listener.events().size() == 2; }));
    // `runs` is a plain int changed on the pool thread, so it is read only after the pool has
    // finished.
    ASSERT_TRUE(m_policy->waitForWorkingToExit(10));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(listener.events(), (std::vector<std::string>{"done:4", "done:4"}));
    EXPECT_EQ(names(g->FilesNotFound()), (std::vector<std::string>{"b"}));
}

// After Stop the test gives up its own reference while the group is still in the queue. The
// policy's reference has to keep it alive until the thread reaches it, and the pool must still run
// to its end.
TEST_F(GatedPool, DestroyingAQueuedGroupStopsIt) {
    CountedPointer<AssetGroup> g = group({"a"});
    g->SubmitWorkToPolicy(*m_policy);
    g->Stop();
    EXPECT_EQ(g->State(), AssetGroup::kOpen);
    g = nullptr; // the policy still holds it
    m_gate->open = true;
    EXPECT_TRUE(m_policy->waitForWorkingToExit(10));
}

} // namespace assetgrouptest
