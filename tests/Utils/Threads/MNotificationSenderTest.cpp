/*
 * Sets down how three notification senders behave: the plain MNotificationSender,
 * MTNotificationSender shared between threads, and the priority queue, whose entries fire once up
 * to a threshold. Listeners write each notice into a journal and may then run an action that
 * changes, disconnects or deletes the sender in the middle of its delivery. An entry removed
 * during a delivery of the plain sender is first only marked, and an outermost delivery erases it
 * when its walk comes by. A sender that is destroyed still tells its remaining entries
 * "Disconnect", so journals and listeners are declared before the sender and outlive it.
 */
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/LogCapture.h"
#include "TestSupport/Threads.h"
#include "Utils/Threads/MNotificationSender.h"

namespace mnotificationsendertest {


using Journal = std::vector<std::string>;

// A listener that writes "<name>:<reason>" into a journal and then does what the test gives it to do.
class Listener : public ANotifyMethod {
public:
    Listener(std::string name, Journal& journal) : m_name(std::move(name)), m_journal(journal) {}

    void OnNotify(INotificationMsg& message) override {
        // Written before the action runs, so a listener that throws or deletes the sender still
        // leaves its entry.
        m_journal.push_back(m_name + ":" + message.reason().text());
        lastSender = &message.sender();
        // Nothing may use the message after this call, because the action may have destroyed the
        // sender it refers to.
        if (action)
            action(message);
    }

    std::function<void(INotificationMsg&)> action;
    ANotificationSender* lastSender = nullptr;

private:
    std::string m_name;
    // A reference, so the journal must outlive the listener and also receives the disconnect
    // notices sent while a test's locals are destroyed.
    Journal& m_journal;
};

// Exposes the suppression value that subclasses control.
template <class Base> class Suppressible : public Base {
public:
    // Adds to a count, so calls must come in pairs: after two suppress(true), one suppress(false)
    // leaves the sender suppressed. The this-> is needed because the member belongs to a base that
    // depends on the template parameter.
    void suppress(bool on) { this->m_suppressed += on ? 1 : -1; }
};
using Sender = Suppressible<MNotificationSender>;

// Made on each use: a test elsewhere in the process may clear the interning table.
INotificationReason tick() {
    return INotificationReason("Tick");
}
INotificationReason tock() {
    return INotificationReason("Tock");
}

// Delivers before it returns, on the calling thread, and lets an exception from a listener through
// to the test.
void notify(MNotificationSender& sender, const INotificationReason& reason) {
    INotificationMsg message(reason, sender);
    sender.NotifyListeners(message);
}

// Counts entries, not listeners: one listener has an entry per reason, and entries marked as
// removed count too.
size_t entriesOf(const MNotificationSender& sender, const ANotifyMethod* listener) {
    size_t n = 0;
    for (const auto& entry : sender.listeners())
        n += entry.listener == listener;
    return n;
}

TEST(MNotificationSender, DeliversByReasonInRegistrationOrderAndRegistersEachPairOnce) {
    Journal journal;
    Listener a("a", journal), b("b", journal);
    Sender sender;
    sender.AddListener(tick(), &b, false);
    sender.AddListener(tick(), &a, false);
    sender.AddListener(tick(), &b, false); // already there
    sender.AddListener(tock(), &b, false);
    // The pair of reason and listener is what must be unique: b is listed for both reasons, and
    // the repeated b with "Tick" adds nothing.
    EXPECT_EQ(sender.listeners().size(), 3u);

    notify(sender, tick());
    notify(sender, tock());
    notify(sender, INotificationReason("Nobody"));
    // b comes before a because it registered first; the reason "Nobody" matches no entry and
    // passes without effect.
    EXPECT_EQ(journal, (Journal{"b:Tick", "a:Tick", "b:Tock"}));
    EXPECT_EQ(a.lastSender, &sender);

    // Reasons compare by interned pointer: a token made from the same text is the same reason.
    journal.clear();
    notify(sender, INotificationReason(UniqueString::Get(QXString<char>("Tock"))));
    EXPECT_EQ(journal, (Journal{"b:Tock"}));
}

TEST(MNotificationSender, NotifyNowCallsANewListenerOnceAndAnExistingOneNotAtAll) {
    Journal journal;
    Listener a("a", journal);
    Sender sender;
    // With true the listener is called from within AddListener(), before any notify().
    sender.AddListener(tick(), &a, true);
    EXPECT_EQ(journal, (Journal{"a:Tick"}));
    // The pair is found to exist already, and then even the immediate notice is left out.
    sender.AddListener(tick(), &a, true);
    EXPECT_EQ(journal.size(), 1u);
    EXPECT_EQ(sender.listeners().size(), 1u);
}

TEST(MNotificationSender, ASuppressedSenderCallsNobody) {
    Journal journal;
    Listener a("a", journal);
    Sender sender;
    sender.AddListener(tick(), &a, false);
    sender.suppress(true);
    notify(sender, tick());
    EXPECT_TRUE(journal.empty());
    sender.suppress(false);
    notify(sender, tick());
    // Only the second notice is here: one sent while the sender is suppressed is dropped, not kept
    // for later.
    EXPECT_EQ(journal, (Journal{"a:Tick"}));
}

// Three listeners for one reason; during a delivery one of them removes one. Each row says who is called, and
// whether the removed entry is still listed (marked) after that delivery; the next delivery erases it.
struct RemovalCase {
    const char* what;
    int actor;  // 0, 1 or 2: the listener that acts during its own notice
    int target; // the listener it removes
    Journal called;
    bool markedAfter;
};

class RemovalDuringDelivery : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(RemovalDuringDelivery, TheWalkSurvivesAndTheEntryIsErasedByAnOutermostDelivery) {
    const RemovalCase& c = GetParam();
    Journal journal;
    // Each listener has its own allocation, so the addresses handed to the sender stay valid while
    // the vector grows.
    std::vector<std::unique_ptr<Listener>> listeners;
    for (const char* n : {"0", "1", "2"})
        listeners.push_back(std::make_unique<Listener>(n, journal));
    bool once = true; // before the sender: its destructor still tells the listeners, whose action reads it
    Sender sender;    // after its listeners: destroyed before them
    for (const auto& listener : listeners)
        sender.AddListener(tick(), listener.get(), false);
    const ANotifyMethod* target = listeners[c.target].get();
    // Only the acting listener gets an action, and the flag limits it to one removal, so the
    // second delivery and the disconnect at the end leave the list as it is.
    listeners[c.actor]->action = [&](INotificationMsg&) {
        if (std::exchange(once, false))
            sender.RemoveListener(tick(), listeners[c.target].get());
    };
    notify(sender, tick());
    EXPECT_EQ(journal, c.called);
    // Three entries remain if the target was only marked, two if the walk still had it ahead and
    // erased it.
    EXPECT_EQ(sender.listeners().size(), c.markedAfter ? 3u : 2u);
    // A listed entry may be marked only if it is the target; where the target was erased, no mark
    // may be left at all.
    for (const auto& entry : sender.listeners())
        EXPECT_EQ(entry.removed, entry.listener == target);

    journal.clear();
    // Starts at the front again, so it meets and erases an entry the first walk had already
    // passed, and calls the other two.
    notify(sender, tick());
    EXPECT_EQ(sender.listeners().size(), 2u);
    EXPECT_EQ(entriesOf(sender, target), 0u);
    EXPECT_EQ(journal.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemovalDuringDelivery,
                         ::testing::Values(
                             // Not called, and erased when the same delivery reaches it.
                             RemovalCase{"first removes second", 0, 1, {"0:Tick", "2:Tick"}, false},
                             RemovalCase{"first removes last", 0, 2, {"0:Tick", "1:Tick"}, false},
                             // Already passed: marked, and erased by the next delivery.
                             RemovalCase{
                                 "listener removes itself", 1, 1, {"0:Tick", "1:Tick", "2:Tick"}, true},
                             RemovalCase{"last removes first", 2, 0, {"0:Tick", "1:Tick", "2:Tick"}, true}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "first removes last" becomes "first_removes_last".
                             std::string n = info.param.what;
                             for (char& ch : n)
                                 if (ch == ' ')
                                     ch = '_';
                             return n;
                         });

TEST(MNotificationSender, EntriesAddedDuringADeliveryAreVisitedUnlessTheWalkPassedTheOldEnd) {
    Journal journal;
    Listener first("first", journal), second("second", journal), early("early", journal),
        late("late", journal);
    Sender sender;
    sender.AddListener(tick(), &first, false);
    sender.AddListener(tick(), &second, false);
    // Wraps f so that it runs at the first "Tick" only. The done flag lives inside the lambda,
    // hence mutable; other reasons are ignored so that a disconnect notice cannot add entries.
    auto once = [](std::function<void()> f) {
        return [f, done = false](INotificationMsg& m) mutable {
            if (m.reason().text() == "Tick" && !std::exchange(done, true))
                f();
        };
    };
    // Appended while the walk stands on the first entry: visited. Appended by the listener of what is then
    // the last entry: not visited.
    first.action = once([&] { sender.AddListener(tick(), &early, false); });
    early.action = once([&] { sender.AddListener(tick(), &late, false); });
    notify(sender, tick());
    // The walk stands on entry 1 of 2 when early is appended and so goes on to it as the third. It
    // stands on that last entry when late is appended, and ends there.
    EXPECT_EQ(journal, (Journal{"first:Tick", "second:Tick", "early:Tick"}));
    // late is in the list even though this delivery did not call it, so the next one reaches it in
    // its place.
    EXPECT_EQ(sender.listeners().size(), 4u);
    journal.clear();
    notify(sender, tick());
    EXPECT_EQ(journal, (Journal{"first:Tick", "second:Tick", "early:Tick", "late:Tick"}));
}

TEST(MNotificationSender, ANestedDeliveryLeavesRemovedEntriesToTheOutermostOne) {
    Journal journal;
    Listener outer("outer", journal), removed("removed", journal), inner("inner", journal);
    Sender sender;
    // The list becomes outer for Tick, removed for Tock, inner for Tock, removed for Tick; the
    // entry to be taken out lies ahead of the outer walk.
    sender.AddListener(tick(), &outer, false);
    sender.AddListener(tock(), &removed, false);
    sender.AddListener(tock(), &inner, false);
    sender.AddListener(tick(), &removed, false);
    outer.action = [&](INotificationMsg& m) {
        if (!(m.reason() == tick()))
            return; // the disconnect notice at the end
        // The Tick delivery is still running, so this only marks the entry.
        sender.RemoveListener(tock(), &removed);
        notify(sender, tock()); // passes the marked entry without erasing it
        EXPECT_EQ(sender.listeners().size(), 4u);
    };
    notify(sender, tick());
    // The listener called removed still gets its Tick, as only its entry for Tock was taken out.
    EXPECT_EQ(journal, (Journal{"outer:Tick", "inner:Tock", "removed:Tick"}));
    // Going on, the outer walk passes the marked entry and erases it, 4 - 1 = 3, although that
    // entry was for another reason than the one being delivered.
    EXPECT_EQ(sender.listeners().size(), 3u);
}

TEST(MNotificationSender, AnExceptionFromAListenerReachesTheNotifierAndTheSenderRecovers) {
    Journal journal;
    Listener thrower("thrower", journal), after("after", journal), self("self", journal);
    Sender sender;
    sender.AddListener(tick(), &self, false);
    sender.AddListener(tick(), &thrower, false);
    sender.AddListener(tick(), &after, false);
    // self is first in the list, so its entry is already passed and marked when the next listener
    // throws.
    self.action = [&](INotificationMsg&) { sender.RemoveListener(tick(), &self); };
    thrower.action = [](INotificationMsg&) { throw std::runtime_error("listener failed"); };
    EXPECT_THROW(notify(sender, tick()), std::runtime_error);
    // after is missing: the exception ends the delivery at once.
    EXPECT_EQ(journal, (Journal{"self:Tick", "thrower:Tick"}));

    // No delivery runs any more: removal erases at once, and the next delivery is the outermost one.
    sender.RemoveListener(tick(), &thrower);
    // thrower is gone, while self is still listed with its mark next to after. If the sender still
    // took itself to be delivering, thrower would only be marked too and the size would be 3.
    EXPECT_EQ(sender.listeners().size(), 2u);
    journal.clear();
    notify(sender, tick());
    EXPECT_EQ(journal, (Journal{"after:Tick"}));
    // This delivery erased the marked entry of self, which it does only as the outermost one.
    EXPECT_EQ(sender.listeners().size(), 1u);
}

TEST(MNotificationSender, DestructionTellsEveryEntryDisconnectLastRegisteredFirst) {
    Journal journal;
    Listener a("a", journal), b("b", journal), removed("removed", journal);
    std::vector<bool> recognised;
    // Runs for both entries of a, which is why two values are expected below.
    a.action = [&](INotificationMsg& m) {
        recognised.push_back(m.reason().str() == MNotificationSender::GetDisconnectReason());
    };
    {
        Sender sender;
        sender.AddListener(tick(), &a, false);
        sender.AddListener(tock(), &b, false);
        sender.AddListener(INotificationReason("Other"), &a, false);
        sender.AddListener(tick(), &removed, false);
        // No delivery is running, so the entry is erased at once and its listener hears nothing of
        // the destruction.
        sender.RemoveListener(tick(), &removed);
    }
    // One notice per entry from the back: a for "Other", then b for "Tock", then a for "Tick". The
    // listener with two entries is told twice.
    EXPECT_EQ(journal, (Journal{"a:Disconnect", "b:Disconnect", "a:Disconnect"}));
    EXPECT_EQ(recognised, (std::vector<bool>{true, true}));
}

TEST(MNotificationSender, AListenerThatThrowsOnDisconnectIsLoggedAndTheOthersAreStillTold) {
    testsupport::LogCapture log;
    Journal journal;
    Listener a("a", journal), thrower("thrower", journal), c("c", journal);
    Sender sender;
    sender.AddListener(tick(), &a, false);
    sender.AddListener(tick(), &thrower, false);
    sender.AddListener(tick(), &c, false);
    thrower.action = [](INotificationMsg&) { throw std::runtime_error("gone"); };

    sender.disconnectFromListeners();
    // a stands behind thrower in this backward order and is still told, so the exception is caught
    // for each listener and not around the whole walk.
    EXPECT_EQ(journal, (Journal{"c:Disconnect", "thrower:Disconnect", "a:Disconnect"}));
    auto lines = log.matching("MNotificationSender::disconnectFromListeners");
    // Exactly one line for one failing listener; the test stops here rather than read lines[0]
    // from an empty list.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, AppLog::kError);
    EXPECT_EQ(lines[0].text,
              "RT: From (MNotificationSender::disconnectFromListeners): A Listener has failed to "
              "call disconnect before it was deleted!");

    // Disconnected senders have no listeners and may be used again.
    EXPECT_TRUE(sender.listeners().empty());
    journal.clear();
    sender.AddListener(tick(), &a, false);
    notify(sender, tick());
    EXPECT_EQ(journal, (Journal{"a:Tick"}));
}

// Taking the sender away in the middle of its own delivery.
TEST(MNotificationSender, DisconnectingOrDestroyingTheSenderDuringItsDeliveryIsSafe) {
    Journal journal;
    Listener first("first", journal), second("second", journal);
    {
        Sender sender;
        sender.AddListener(tick(), &first, false);
        sender.AddListener(tick(), &second, false);
        first.action = [&](INotificationMsg& m) {
            // The listener also receives the disconnect notice it sets off itself, and must not
            // start another disconnect from there.
            if (m.reason() == tick())
                sender.disconnectFromListeners();
        };
        notify(sender, tick());
        // second gets "Disconnect" in place of its "Tick", because the list is cleared before the
        // walk could reach it.
        EXPECT_EQ(journal, (Journal{"first:Tick", "second:Disconnect", "first:Disconnect"}));
        // The entry the delivery stood on stays, marked, for the next one; nobody is called any more.
        for (const auto& entry : sender.listeners())
            EXPECT_TRUE(entry.removed);
        // Calls nobody; its walk erases the marked entry.
        notify(sender, tick());
        EXPECT_TRUE(sender.listeners().empty());
    }
    EXPECT_EQ(journal.size(), 3u); // nothing left to tell

    journal.clear();
    for (bool threadSafe : {false, true}) {
        SCOPED_TRACE(threadSafe ? "MTNotificationSender" : "MNotificationSender");
        // A plain pointer, because the listener deletes the object during its own notice and no
        // owner may delete it again. The deletion goes through the base type for both classes.
        MNotificationSender* sender = threadSafe ? new MTNotificationSender : new MNotificationSender;
        first.action = [&](INotificationMsg& m) {
            // Without this test, the disconnect notice sent by the destructor would lead to a
            // second delete.
            if (m.reason() == tick())
                delete sender;
        };
        sender->AddListener(tick(), &first, false);
        sender->AddListener(tick(), &second, false);
        notify(*sender, tick());
        // The delivery ends after the listener that deleted the sender; the other notices come
        // from the destructor, last registered first. From here on sender must not be touched.
        EXPECT_EQ(journal, (Journal{"first:Tick", "second:Disconnect", "first:Disconnect"}));
        journal.clear();
    }
}

// ---- MTNotificationSender ----

TEST(MTNotificationSender, AListenerMayChangeTheListWhileOtherThreadsWait) {
    Journal journal;
    Listener a("a", journal), b("b", journal);
    MTNotificationSender sender;
    sender.AddListener(tick(), &a, false);
    sender.AddListener(tick(), &b, false);
    // Called on the thread that is delivering, so RemoveListener() must not wait for that same
    // delivery to end.
    a.action = [&](INotificationMsg&) { sender.RemoveListener(tick(), &b); };
    notify(sender, tick());
    EXPECT_EQ(journal, (Journal{"a:Tick"}));
    // b was still ahead of the walk, so the same delivery skipped and erased it.
    EXPECT_EQ(sender.listeners().size(), 1u);
}

// A listener that counts its notices; safe to call from any thread.
class Counter : public ANotifyMethod {
public:
    void OnNotify(INotificationMsg& message) override {
        // Disconnect notices are counted apart, so they do not enter the number of "Tick" notices
        // compared below.
        if (message.reason().str() == MNotificationSender::GetDisconnectReason())
            disconnects.fetch_add(1);
        else
            notices.fetch_add(1);
    }
    std::atomic<int> notices{0};
    std::atomic<int> disconnects{0};
};

TEST(MTNotificationSender, ThreadsAddRemoveAndNotifyConcurrently) {
    constexpr int kRounds = 300;
    Counter steady;
    std::vector<std::unique_ptr<Counter>> churners;
    for (int t = 0; t < 3; ++t)
        churners.push_back(std::make_unique<Counter>());
    // Declared after the counters, so its destructor can still tell steady.
    MTNotificationSender sender;
    sender.AddListener(tick(), &steady, false);

    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        // Takes the raw pointer by value, so the threads share the sender but do not read the
        // vector.
        threads.emplace_back([&sender, churner = churners[t].get()] {
            for (int i = 0; i < kRounds; ++i) {
                // Asks for an immediate call in even rounds, 150 of the 300. The removal that
                // follows makes the pair new again in the next round; an existing pair would get
                // no such call.
                sender.AddListener(tick(), churner, i % 2 == 0);
                sender.RemoveListener(tick(), churner);
            }
        });
    }
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&sender] {
            for (int i = 0; i < kRounds; ++i)
                notify(sender, tick());
        });
    // The counts are final only after every thread has been joined.
    for (std::thread& thread : threads)
        thread.join();

    // steady is listed the whole time, so it gets 2 * 300 = 600 notices. The immediate calls go to
    // the newly added listener alone and do not add to this number.
    EXPECT_EQ(steady.notices.load(), 2 * kRounds);
    for (const auto& churner : churners)
        EXPECT_GE(churner->notices.load(), kRounds / 2); // at least the notify-now notices
    // Only steady is left, so no entry of the three removing threads was lost or stayed behind
    // with a mark.
    EXPECT_EQ(sender.listeners().size(), 1u);
}

// ---- MNotificationSenderPriorityQ ----

using PrioritySender = Suppressible<MNotificationSenderPriorityQ>;

// The threshold counts as reached: an entry with priority 10 fires at threshold 10.
void notifyUpTo(MNotificationSenderPriorityQ& sender, uint32_t threshold) {
    const INotificationReason reason = tick();
    INotificationMsg message(reason, sender);
    sender.notifyListeners(threshold, message);
}

TEST(MNotificationSenderPriorityQ, FiresEachListenerOnceSmallestPriorityFirstUpToTheThreshold) {
    Journal journal;
    Listener p5("5", journal), p10("10", journal), p20("20", journal);
    PrioritySender sender;
    // Added as 20, 5, 10, so the order of firing must come from the priorities and not from the
    // calls.
    sender.AddListenerByPriority(tick(), 20, &p20);
    sender.AddListenerByPriority(tick(), 5, &p5);
    sender.AddListenerByPriority(tick(), 10, &p10);
    sender.AddListenerByPriority(tick(), 1, &p10); // already queued: keeps priority 10
    sender.AddListener(tick(), &p5, true);         // does nothing in this class
    EXPECT_EQ(sender.size(), 3u);
    EXPECT_TRUE(journal.empty());

    notifyUpTo(sender, 10);
    // Had the repeated add changed the priority from 10 to 1, "10:Tick" would come first.
    EXPECT_EQ(journal, (Journal{"5:Tick", "10:Tick"}));
    // Entries that fired have left the queue; only the one at 20 waits for a higher threshold.
    EXPECT_EQ(sender.size(), 1u);
    notifyUpTo(sender, 10);
    EXPECT_EQ(journal.size(), 2u); // fired once; 20 still waits
}

TEST(MNotificationSenderPriorityQ, RemovingAnEntryKeepsTheOrderOfTheRest) {
    Journal journal;
    Listener p5("5", journal), p10("10", journal), p20("20", journal), p7("7", journal);
    PrioritySender sender;
    sender.AddListenerByPriority(tick(), 5, &p5);
    sender.AddListenerByPriority(tick(), 10, &p10);
    sender.AddListenerByPriority(tick(), 20, &p20);
    sender.AddListenerByPriority(tick(), 7, &p7);
    // Takes an entry from among the others; 5, 7 and 20 must still come out in this order.
    sender.RemoveListener(tick(), &p10);
    sender.RemoveListener(tock(), &p5); // another reason: not queued
    notifyUpTo(sender, 10);
    // p5 fires, which shows that the removal under the other reason did not touch its entry for
    // "Tick".
    EXPECT_EQ(journal, (Journal{"5:Tick", "7:Tick"}));
    notifyUpTo(sender, 100);
    EXPECT_EQ(journal.back(), "20:Tick");
}

TEST(MNotificationSenderPriorityQ, ListenersQueueAgainForALaterNoticeAndSuppressionHoldsThemBack) {
    Journal journal;
    Listener repeat("repeat", journal);
    PrioritySender sender;
    uint32_t due = 3;
    // Adding the same pair again works here only because the entry that fired is out of the queue
    // before its listener is called; otherwise it would count as already queued and be ignored.
    repeat.action = [&](INotificationMsg&) {
        due += 3;
        sender.AddListenerByPriority(tick(), due, &repeat);
    };
    sender.AddListenerByPriority(tick(), due, &repeat);
    notifyUpTo(sender, 7); // fires at 3, then again at 6; queued again for 9
    EXPECT_EQ(journal.size(), 2u);

    sender.suppress(true);
    notifyUpTo(sender, 100);
    // Nothing fires, and the entry for 9 stays queued, so the later call can still deliver it.
    EXPECT_EQ(journal.size(), 2u);
    sender.suppress(false);
    // Without an action the listener no longer queues itself, which lets the queue run empty.
    repeat.action = nullptr;
    notifyUpTo(sender, 9);
    EXPECT_EQ(journal.size(), 3u);
    EXPECT_EQ(sender.size(), 0u);
}

TEST(MNotificationSenderPriorityQ, DisconnectsSmallestPriorityFirstAndSurvivesItsOwnDestruction) {
    Journal journal;
    Listener a("a", journal), b("b", journal), c("c", journal);
    {
        PrioritySender sender;
        sender.AddListenerByPriority(tick(), 30, &a);
        sender.AddListenerByPriority(tick(), 10, &b);
        sender.AddListenerByPriority(tock(), 20, &c);
    }
    // Follows the priorities 10, 20, 30 across both reasons, unlike the plain sender, which tells
    // the last registered first.
    EXPECT_EQ(journal, (Journal{"b:Disconnect", "c:Disconnect", "a:Disconnect"}));

    journal.clear();
    // Created with new because a listener deletes it in the middle of a delivery.
    auto* sender = new PrioritySender;
    sender->AddListenerByPriority(tick(), 1, &a);
    sender->AddListenerByPriority(tick(), 2, &b);
    // Needs no check of the reason: the entry of a has left the queue when it fires, so the
    // destructor does not notify a again and delete runs once.
    a.action = [&](INotificationMsg&) { delete sender; };
    notifyUpTo(*sender, 5);
    // b was due as well, 2 being below 5, but the sender is gone before its turn, so it hears only
    // the disconnect.
    EXPECT_EQ(journal, (Journal{"a:Tick", "b:Disconnect"}));
}


} // namespace mnotificationsendertest
