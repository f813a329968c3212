/*
 * Checks a process-wide message queue: Post() may be called on any thread, and ProcessQueue()
 * hands the messages to registered handlers on the thread that calls it and returns how many it
 * took. Handlers are chosen by the interned pointer of the class name, with a null class
 * registered as catch-all. Each Receiver owns one handler, which leads into onMessage(), where the
 * message is logged before an optional action runs. Those actions post, register, unregister or
 * throw in the middle of a drain, and the logs show which messages were still delivered. Since the
 * queue outlives a test, the fixture empties it on both sides.
 */
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>

#include "TestSupport/Threads.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Text/UniqueString.h"

namespace ithreadmessagetest {


using Message = CountedPointer<IThreadMessage>;

// Equal text gives the same pointer each time, which is what a registration needs in order to
// match a posted class.
const QXString<char>* name(const char* text) {
    return UniqueString::Get(text);
}

// A receiver that writes "<tag>:<class>.<message>(<argument>)" for every message it is handed, and can be
// given something to do while handling one.
class Receiver {
public:
    explicit Receiver(std::string tag) : tag(std::move(tag)) {}

    void onMessage(const Message& message) {
        {
            // The lock covers only the log and the thread list. It is released before onHandle
            // runs, because the mutex is not recursive and an action that called entries() would
            // otherwise block itself.
            std::lock_guard<std::mutex> hold(mutex);
            // A message may have no class, and the null pointer must not be dereferenced.
            const QXString<char>* cls = message->className();
            log.push_back(tag + ":" + (cls ? *cls : QXString<char>("(none)")) + "." +
                          *message->messageName() + "(" + message->argument().toString() + ")");
            threads.push_back(pthread_self());
        }
        if (onHandle)
            onHandle(message);
    }

    // Returns a copy made under the lock, so callers can compare it without holding the mutex.
    std::vector<std::string> entries() {
        std::lock_guard<std::mutex> hold(mutex);
        return log;
    }

    std::string tag;
    std::mutex mutex;
    std::vector<std::string> log;
    std::vector<pthread_t> threads;
    // Empty unless a test sets it, in which case the receiver does more than log.
    std::function<void(const Message&)> onHandle;
    // Declared last, so it is destroyed first: the handler is unregistered while the log, the
    // mutex and the action it leads to still exist.
    IThreadMessageHandler<Receiver> handler{&Receiver::onMessage, this};
};

// The queue is process-wide: every test starts and ends with it drained.
class ThreadMessageTest : public ::testing::Test {
protected:
    void SetUp() override { IThreadMessage::ProcessQueue(); }
    // Runs after the locals of the test body are gone, so leftover messages are taken off the
    // queue without reaching its receivers.
    void TearDown() override { IThreadMessage::ProcessQueue(); }
};

TEST_F(ThreadMessageTest, DeliversToTheHandlersOfTheClassThenToCatchAllHandlers) {
    Receiver admin("admin"), adminToo("admin2"), super("super"), all("all");
    admin.handler.RegisterFor(name("IAdmin"));
    adminToo.handler.RegisterFor(name("IAdmin"));
    super.handler.RegisterFor(name("Super"));
    all.handler.RegisterFor(nullptr);

    // One shared log shows the order across receivers.
    std::vector<std::string> order;
    // The shared vector needs no lock, because every delivery in this test happens on the thread
    // that calls ProcessQueue().
    for (Receiver* r : {&admin, &adminToo, &super, &all})
        r->onHandle = [&order, r](const Message&) { order.push_back(r->tag); };

    IThreadMessage::Post("IAdmin", "Complete", IVariant(1));
    IThreadMessage::Post(QXString<char>("Super"), QXString<char>("Next"), IVariant("x"));
    IThreadMessage::Post("Nobody", "Lost", IVariant(3)); // no class handler: only the catch-all
    IThreadMessage::Post(Message(new IThreadMessage(nullptr, name("Bare"), IVariant(4))));
    IThreadMessage::Post(Message()); // ignored

    // Counts messages, not handler calls: four messages lead to seven calls here, and the empty
    // pointer was never queued.
    EXPECT_EQ(IThreadMessage::ProcessQueue(), 4);
    // Traced by message: IAdmin goes to admin, admin2, all; Super to super, all; Nobody to all;
    // the one without a class to all. Handlers of one class run in the order they registered.
    EXPECT_EQ(order, (std::vector<std::string>{"admin", "admin2", "all", "super", "all", "all", "all"}));
    EXPECT_EQ(admin.entries(), (std::vector<std::string>{"admin:IAdmin.Complete(1)"}));
    EXPECT_EQ(super.entries(), (std::vector<std::string>{"super:Super.Next(x)"}));
    // A message without a class reaches the catch-all handlers once.
    ASSERT_EQ(all.entries().size(), 4u);
    EXPECT_EQ(all.entries()[2], "all:Nobody.Lost(3)");
    EXPECT_EQ(IThreadMessage::ProcessQueue(), 0);
}

TEST_F(ThreadMessageTest, ClassesAreComparedByInternedPointer) {
    Receiver receiver("r");
    // Has the same text as the posted class but its own address, so the registration below never
    // matches.
    const QXString<char> notInterned("IAdmin");
    receiver.handler.RegisterFor(&notInterned);
    IThreadMessage::Post("IAdmin", "Complete", IVariant(1));
    IThreadMessage::ProcessQueue();
    EXPECT_TRUE(receiver.entries().empty());
    // notInterned is destroyed before receiver, so the registration that refers to it is taken out
    // while the string still exists.
    receiver.handler.UnregisterFor(&notInterned);
}

TEST_F(ThreadMessageTest, MessagesFromSeveralThreadsArriveOnTheDrainingThreadInPostingOrder) {
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    Receiver receiver("r");
    receiver.handler.RegisterFor(name("Worker"));

    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([t] {
            // The command names the posting thread, "T0" to "T3", so one log can later be split by
            // poster.
            const std::string command = "T" + std::to_string(t);
            for (int i = 0; i < kEach; ++i)
                IThreadMessage::Post("Worker", command.c_str(), IVariant(i));
        });
    // Drain while the posters run, until everything has arrived.
    int drained = 0;
    // The lambda runs again and again and adds up what each drain took. Equality works as the end
    // condition because no more than 4 * 200 = 800 messages are ever posted.
    EXPECT_TRUE(testsupport::waitFor([&] {
        drained += IThreadMessage::ProcessQueue();
        return drained == kThreads * kEach;
    }));
    // Each thread must be joined before the vector goes, since destroying a joinable std::thread
    // ends the process. The drain after it then sees a queue nobody adds to.
    for (std::thread& poster : posters)
        poster.join();
    EXPECT_EQ(IThreadMessage::ProcessQueue(), 0);

    // Each thread's messages come in the order it posted them; all run on this thread.
    std::vector<int> next(kThreads, 0);
    for (const std::string& entry : receiver.entries()) {
        // The prefix "r:Worker.T" fills positions 0 to 9, so the digit stands at 10. This holds
        // for a one-letter tag and fewer than eleven threads.
        const int t = entry[10] - '0'; // "r:Worker.T<t>(<i>)"
        // next[t] is the argument due from thread t: the first entry of thread 2 must be
        // "r:Worker.T2(0)", its next "r:Worker.T2(1)". Entries of different threads may mix
        // freely.
        ASSERT_EQ(entry, "r:Worker.T" + std::to_string(t) + "(" + std::to_string(next[t]) + ")");
        ++next[t];
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
    // Read without the mutex, as the posters have been joined and no delivery is running.
    for (pthread_t thread : receiver.threads)
        EXPECT_TRUE(pthread_equal(thread, pthread_self()));
}

TEST_F(ThreadMessageTest, PostsOfTwoThreadsKeepTheOrderInWhichTheyWereQueued) {
    Receiver receiver("r");
    receiver.handler.RegisterFor(name("IAdmin"));
    // Joining before the next thread starts fixes which post comes first, so the result does not
    // depend on scheduling.
    std::thread([] { IThreadMessage::Post("IAdmin", "First", IVariant(1)); }).join();
    std::thread([] { IThreadMessage::Post("IAdmin", "Second", IVariant(2)); }).join();
    IThreadMessage::ProcessQueue();
    EXPECT_EQ(receiver.entries(), (std::vector<std::string>{"r:IAdmin.First(1)", "r:IAdmin.Second(2)"}));
}

TEST_F(ThreadMessageTest, MessagesPostedByHandlersWaitForTheNextDrain) {
    Receiver receiver("r");
    receiver.handler.RegisterFor(name("Chain"));
    // Posts a follow-up for steps 1 and 2 and stops at 3, so the chain ends after three drains.
    receiver.onHandle = [](const Message& message) {
        const int step = message->argument().toInt32();
        if (step < 3)
            IThreadMessage::Post("Chain", "Step", IVariant(step + 1));
    };
    IThreadMessage::Post("Chain", "Step", IVariant(1));
    IThreadMessage::Post("Chain", "Step", IVariant(1));

    // A drain takes only what was queued when it began. The steps come out as 1 and 1, then 2 and
    // 2, then 3 and 3, then nothing; otherwise this first call would return 6.
    EXPECT_EQ(IThreadMessage::ProcessQueue(), 2);
    EXPECT_EQ(receiver.entries().size(), 2u);
    EXPECT_EQ(IThreadMessage::ProcessQueue(), 2); // the two step-2 messages
    EXPECT_EQ(IThreadMessage::ProcessQueue(), 2);
    EXPECT_EQ(IThreadMessage::ProcessQueue(), 0);
    EXPECT_EQ(receiver.entries().back(), "r:Chain.Step(3)");
}

TEST_F(ThreadMessageTest, RegisteringTwiceDeliversTwiceAndUnregisterForRemovesBoth) {
    Receiver receiver("r");
    receiver.handler.RegisterFor(name("Twice"));
    receiver.handler.RegisterFor(name("Twice"));
    receiver.handler.RegisterFor(name("Other"));
    IThreadMessage::Post("Twice", "A", IVariant(1));
    IThreadMessage::ProcessQueue();
    // One message, two entries: registrations for the same class are kept separately and not
    // merged.
    EXPECT_EQ(receiver.entries().size(), 2u);

    // Takes out both entries for this class with one call and leaves the one for "Other" alone.
    receiver.handler.UnregisterFor(name("Twice"));
    IThreadMessage::Post("Twice", "B", IVariant(2));
    IThreadMessage::Post("Other", "C", IVariant(3));
    IThreadMessage::ProcessQueue();
    // The two entries from "A" plus one for "C"; "B" no longer finds a handler.
    EXPECT_EQ(receiver.entries().size(), 3u);
    EXPECT_EQ(receiver.entries().back(), "r:Other.C(3)");
}

TEST_F(ThreadMessageTest, ADestroyedHandlerReceivesNothingMore) {
    Receiver all("all");
    all.handler.RegisterFor(nullptr);
    {
        // Leaves the scope with a class registration and a catch-all one, and the handler's
        // destructor has to withdraw both.
        Receiver gone("gone");
        gone.handler.RegisterFor(name("Gone"));
        gone.handler.RegisterFor(nullptr);
    }
    IThreadMessage::Post("Gone", "A", IVariant(1));
    // The message counts as processed although the handler of its class is gone.
    EXPECT_EQ(IThreadMessage::ProcessQueue(), 1);
    EXPECT_EQ(all.entries(), (std::vector<std::string>{"all:Gone.A(1)"}));
}

// Handlers that change the registrations while a message is being delivered.
TEST_F(ThreadMessageTest, HandlersMayRegisterAndUnregisterDuringDelivery) {
    Receiver first("first"), self("self");
    // Held on the heap so that another receiver's action can destroy it at a chosen moment.
    auto second = std::make_unique<Receiver>("second");
    Receiver late("late");
    first.handler.RegisterFor(name("Reg"));
    self.handler.RegisterFor(name("Reg"));
    second->handler.RegisterFor(name("Reg"));

    bool once = true;
    first.onHandle = [&](const Message&) {
        // The exchange lets the change happen for message A only; for B it yields false and the
        // action does nothing.
        if (std::exchange(once, false)) {
            second.reset(); // unregisters and destroys a handler the delivery has yet to reach
            late.handler.RegisterFor(name("Reg"));
        }
    };
    // Removes the very entry that is being called, so this receiver sees A and not B.
    self.onHandle = [&](const Message&) { self.handler.UnregisterFor(name("Reg")); };

    IThreadMessage::Post("Reg", "A", IVariant(1));
    IThreadMessage::Post("Reg", "B", IVariant(2));
    // For A the walk calls first and self, skipping the destroyed second and the new late; for B
    // it calls first and late.
    IThreadMessage::ProcessQueue();
    EXPECT_EQ(first.entries(), (std::vector<std::string>{"first:Reg.A(1)", "first:Reg.B(2)"}));
    EXPECT_EQ(self.entries(), (std::vector<std::string>{"self:Reg.A(1)"}));
    // Registered while A was delivered: not called for A, called for B.
    EXPECT_EQ(late.entries(), (std::vector<std::string>{"late:Reg.B(2)"}));
}

TEST_F(ThreadMessageTest, AHandlerThatThrowsLeavesTheUndeliveredMessagesForTheNextDrain) {
    Receiver receiver("r"), all("all");
    receiver.handler.RegisterFor(name("Job"));
    all.handler.RegisterFor(nullptr);
    receiver.onHandle = [](const Message& message) {
        if (*message->messageName() == "Bad") {
            // Queued before the throw, so it joins the queue while the failed drain still holds
            // undelivered messages.
            IThreadMessage::Post("Job", "Late", IVariant(5));
            throw std::runtime_error("handler failed");
        }
    };
    IThreadMessage::Post("Job", "One", IVariant(1));
    IThreadMessage::Post("Job", "Bad", IVariant(2));
    IThreadMessage::Post("Job", "Three", IVariant(3));
    IThreadMessage::Post("Job", "Four", IVariant(4));

    EXPECT_THROW(IThreadMessage::ProcessQueue(), std::runtime_error);
    // "Bad" is listed because onMessage() logs before it runs the action that throws.
    EXPECT_EQ(receiver.entries(), (std::vector<std::string>{"r:Job.One(1)", "r:Job.Bad(2)"}));
    // The handler mutex was released on the way out: registering from another thread does not block.
    std::thread([] {
        Receiver other("other");
        other.handler.RegisterFor(name("Job"));
    }).join();

    // The messages no handler saw come first, then the one posted during the failed drain.
    EXPECT_EQ(IThreadMessage::ProcessQueue(), 3);
    EXPECT_EQ(receiver.entries(), (std::vector<std::string>{"r:Job.One(1)", "r:Job.Bad(2)", "r:Job.Three(3)",
                                                            "r:Job.Four(4)", "r:Job.Late(5)"}));
    // The catch-all saw One, Three, Four and Late; "Bad" would have reached it after the class
    // handler that threw.
    EXPECT_EQ(all.entries().size(), 4u); // the message whose handler threw went no further
}

// Handlers registered from other threads while the main thread drains wait for the delivery to end.
TEST_F(ThreadMessageTest, RegistrationFromAnotherThreadDuringDrainsIsSafe) {
    Receiver receiver("r");
    receiver.handler.RegisterFor(name("Busy"));
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        // Each turn registers two entries, posts one message and drops both entries as passing
        // leaves the scope, so drains meet the handler list in changing states.
        while (!stop.load()) {
            Receiver passing("passing");
            passing.handler.RegisterFor(name("Busy"));
            passing.handler.RegisterFor(nullptr);
            IThreadMessage::Post("Busy", "Tick", IVariant(0));
        }
    });
    int drained = 0;
    EXPECT_TRUE(testsupport::waitFor([&] {
        drained += IThreadMessage::ProcessQueue();
        // Uses "at least", since one drain can take several messages and step over 500.
        return drained >= 500;
    }));
    // The thread uses the local flag, so it is stopped and joined before the function goes on; the
    // drain after that delivers what its last turns posted.
    stop.store(true);
    churn.join();
    IThreadMessage::ProcessQueue();
    // This receiver stays registered throughout and gets every "Busy" message once, so it has at
    // least as many entries as were drained.
    EXPECT_GE(receiver.entries().size(), 500u);
}


} // namespace ithreadmessagetest
