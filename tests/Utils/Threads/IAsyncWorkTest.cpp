/*
 * Follows an IAsyncWork from its callback to its last notice, through a real ThreadPool in the
 * fixture tests and by direct start() and done() calls in the plain ones. An Observer copies the
 * work's state under a mutex at each notice, and the test thread sleeps in await() until enough
 * copies have come. Listeners are added before the work begins, except where a late one is the
 * point of the test. Callbacks refer to locals of the test, so the fixture tests wait until theirs
 * is the last reference before those locals go.
 */
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>

#include "TestSupport/PolicyTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/Threads.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/IAsyncWork.h"
#include "Utils/Values/IException.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPool.h"

namespace iasyncworktest {


// What a listener saw of the work, notice by notice; filled on the worker thread, read by the test.
class Observer : public ANotifyMethod {
public:
    // Holds values read at the moment of the notice, so a test can compare them after the work has
    // moved on. The data pointer is kept as an address only.
    struct Notice {
        std::string reason;
        bool failed;
        int32_t code;
        std::string message;
        void* data;
        pthread_t thread;
    };

    void OnNotify(INotificationMsg& msg) override {
        // The message gives the sender as its base type; the cast is what opens failed(),
        // exception() and data(). If it fails, ASSERT_NE leaves this method with nothing recorded
        // and await() runs to its time limit.
        auto* work = dynamic_cast<IAsyncWork*>(&msg.sender());
        ASSERT_NE(work, nullptr);
        std::lock_guard<std::mutex> hold(m_mutex);
        m_notices.push_back({msg.reason().text(), work->failed(), work->exception().code(),
                             work->exception().message(), work->data(), pthread_self()});
        m_changed.notify_all();
    }

    // Waits until `count` notices have arrived; a copy of them.
    std::vector<Notice> await(size_t count) {
        std::unique_lock<std::mutex> hold(m_mutex);
        // The predicate is tested before sleeping, so notices that came earlier are not missed.
        // After 60 seconds the list is returned as it is, which turns a lost notice into a failed
        // comparison instead of a hang.
        m_changed.wait_for(hold, std::chrono::seconds(60), [&] { return m_notices.size() >= count; });
        return m_notices;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Notice> m_notices;
};

// The destructor writes through the pointer, so the flag must outlive the last reference to the
// body.
struct Kept : CountedBody {
    explicit Kept(bool* destroyed) : destroyed(destroyed) {}
    ~Kept() override { *destroyed = true; }
    bool* destroyed;
};

// A callback whose deletion the test can see.
class Tracked : public FuncHandle {
public:
    Tracked(std::function<void()> body, bool* deleted) : m_body(std::move(body)), m_deleted(deleted) {}
    ~Tracked() override { *m_deleted = true; }
    void run() override { m_body(); }
    // A copy shares the flag with its source, so the first of the two to be deleted sets it.
    FuncHandle* copy() const override { return new Tracked(m_body, m_deleted); }

private:
    std::function<void()> m_body;
    bool* m_deleted;
};

std::vector<std::string> reasons(const std::vector<Observer::Notice>& notices) {
    std::vector<std::string> out;
    for (const auto& n : notices)
        out.push_back(n.reason);
    return out;
}

class IAsyncWorkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Counted before the pool exists, so that TearDown can wait for the process to come back
        // to this number.
        m_base = testsupport::threadCount();
        m_pool = CountedPointer<ThreadPolicy>(new ThreadPool(0, 1, QX::Thread::kPriorityNormal, "asyncwork"));
    }
    void TearDown() override {
        // Clears the policy under the name given in SetUp and then drops the fixture's own
        // reference; only after both is the thread count compared.
        ThreadManager::ClearPolicy("asyncwork");
        m_pool = nullptr;
        EXPECT_TRUE(testsupport::waitForThreadCount(m_base)); // the pool's worker has ended
    }

    int m_base = 0;
    CountedPointer<ThreadPolicy> m_pool;
};

TEST_F(IAsyncWorkTest, RunsOnAWorkerThenTellsTheReasonAndDisconnects) {
    int value = 0;
    bool keptGone = false, callbackGone = false;
    Observer observer;
    // The address of value serves twice: the callback writes through it, and the work carries it
    // as data for the listener to find.
    CountedPointer<IAsyncWork> work(new IAsyncWork(new Tracked([&] { value = 42; }, &callbackGone),
                                                   INotificationReason("Fetched"), &value,
                                                   new Kept(&keptGone)));
    // Must come before submit(): the worker could otherwise finish before the observer is listed,
    // and await(2) would wait in vain.
    work->AddListener(INotificationReason("Fetched"), &observer, false);
    EXPECT_FALSE(work->keepWorking());
    EXPECT_EQ(work->priority(), 0);
    m_pool->submit(policytest::share(work));

    // One registration yields two notices, the reason and then the disconnect. Both pass through
    // the observer's mutex, so the worker's write to value is visible here once they have arrived.
    const auto notices = observer.await(2);
    ASSERT_EQ(reasons(notices), (std::vector<std::string>{"Fetched", "Disconnect"}));
    EXPECT_EQ(value, 42);
    EXPECT_FALSE(notices[0].failed);
    // A work that succeeded still carries an exception object with the default code and text, so
    // only failed() tells success from failure.
    EXPECT_EQ(notices[0].code, IException::kGeneral);
    EXPECT_EQ(notices[0].message, "IException thrown.");
    EXPECT_EQ(notices[0].data, &value);
    EXPECT_FALSE(pthread_equal(notices[0].thread, pthread_self()));
    EXPECT_TRUE(work->listeners().empty());

    // The pool lets go of the work after done(); the last reference releases the body and the callback.
    EXPECT_TRUE(testsupport::waitFor([&] { return work->refCount() == 1; }));
    // The remaining reference is this test's own, so the body must still be alive here; clearing
    // the pointer on the next line is what destroys it.
    EXPECT_FALSE(keptGone);
    work = nullptr;
    EXPECT_TRUE(keptGone);
    EXPECT_TRUE(callbackGone);
}

TEST_F(IAsyncWorkTest, AListenerAddedWhileTheWorkRunsIsTold) {
    // The callback waits at a gate; the test adds a listener from here meanwhile.
    policytest::Gate gate;
    Observer early, late;
    bool passed = false, callbackGone = false;
    CountedPointer<IAsyncWork> work(
        new IAsyncWork(new Tracked([&] { passed = gate.pass(); }, &callbackGone), "Slow", nullptr, nullptr));
    work->AddListener(INotificationReason("Slow"), &early, false);
    m_pool->submit(policytest::share(work));
    // Returns once the callback stands at the gate, so the second listener joins a work that has
    // certainly started and cannot finish before open().
    ASSERT_TRUE(gate.awaitArrivals(1));
    work->AddListener(INotificationReason("Slow"), &late, false);
    gate.open();
    // The late listener gets the same two notices as the early one, so the work looks up its
    // listeners after the callback has returned.
    EXPECT_EQ(reasons(late.await(2)), (std::vector<std::string>{"Slow", "Disconnect"}));
    EXPECT_EQ(reasons(early.await(2)), (std::vector<std::string>{"Slow", "Disconnect"}));
    EXPECT_TRUE(passed);
    // The worker lets go of the work after its last notice; the callback refers to this frame.
    EXPECT_TRUE(testsupport::waitFor([&] { return work->refCount() == 1; }));
}

// One row gives a callback and what must be seen of it in the notice, in the work and in the log.
struct FailureCase {
    const char* what;
    std::function<void()> callback;
    bool failed;
    int32_t code;
    std::string message;
    int32_t logLevel; // -1: nothing logged
    std::string logText;
};

TEST(IAsyncWork, AFailingCallbackStillNotifiesAndLeavesTheFailureForTheListeners) {
    // In the last row the text "no" is lost: failed is true, yet code and message keep their
    // defaults. Only an IException passes its own code and message on.
    const std::vector<FailureCase> cases = {
        {"succeeds", [] {}, false, IException::kGeneral, "IException thrown.", -1, ""},
        {"throws an IException", [] { throw IException(IException::kInvalidArgument, "bad record"); }, true,
         IException::kInvalidArgument, "bad record", AppLog::kDebug,
         "Thread: From (IAsyncWork::start): Caught IException: code(0x3), message: 'bad record'"},
        {"throws something else", [] { throw std::runtime_error("no"); }, true, IException::kGeneral,
         "IException thrown.", AppLog::kInfo, "Thread: From (IAsyncWork::start): Caught unknown exception."},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LogCapture log;
        Observer observer;
        bool callbackGone = false;
        CountedPointer<IAsyncWork> work(
            new IAsyncWork(new Tracked(c.callback, &callbackGone), "Job", nullptr, nullptr));
        work->AddListener(INotificationReason("Job"), &observer, false);
        // A second entry for the same observer. The notice "Job" does not match it, but the
        // disconnect reaches both entries, which gives 1 + 2 = 3 notices.
        work->AddListener(INotificationReason("Other"), &observer, false);
        // start() and done() run on the test thread here, so a callback's exception would surface
        // in the test if start() let it through.
        EXPECT_NO_THROW(work->start());
        work->done();

        const auto notices = observer.await(3);
        // The reason once, then one disconnect notice per entry.
        ASSERT_EQ(reasons(notices), (std::vector<std::string>{"Job", "Disconnect", "Disconnect"}));
        EXPECT_EQ(notices[0].failed, c.failed);
        EXPECT_EQ(notices[0].code, c.code);
        EXPECT_EQ(notices[0].message, c.message);
        // The failure can still be read from the work after done() has disconnected the listeners.
        EXPECT_EQ(work->failed(), c.failed);

        const auto lines = log.matching("IAsyncWork::start");
        if (c.logLevel < 0) {
            EXPECT_TRUE(lines.empty());
        } else {
            // Stops the test before lines[0] is read from an empty list.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].level, c.logLevel);
            EXPECT_EQ(lines[0].text, c.logText);
        }
    }
}

TEST(IAsyncWork, WithoutACallbackItOnlyNotifies) {
    Observer observer;
    // A null callback is accepted: start() has nothing to run, the work does not count as failed,
    // and the notices go out as usual.
    CountedPointer<IAsyncWork> work(new IAsyncWork(nullptr, "Empty", nullptr, nullptr));
    work->AddListener(INotificationReason("Empty"), &observer, false);
    work->start();
    work->done();
    EXPECT_EQ(reasons(observer.await(2)), (std::vector<std::string>{"Empty", "Disconnect"}));
    EXPECT_FALSE(work->failed());
}


} // namespace iasyncworktest
