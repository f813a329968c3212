/*
 * Checks how a unit of work handles interrupts and priorities, and how IBackgroundWork wraps a
 * callback. The work holds references to its two bodies for its whole life, calls its callback on
 * start, and turns what the callback throws into a log line. Bodies that set a flag when
 * destroyed, together with their reference counts, show who owns them at each step.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport/PolicyTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Values/IException.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Threads/Work.h"

namespace worktest {


using policytest::Probe;
using policytest::share;

TEST(Work, AnInterruptIsConsumedByOneCheck) {
    Probe sliced("s", 0, nullptr, 0);
    EXPECT_TRUE(sliced.continueWorking());
    sliced.interrupt();
    EXPECT_FALSE(sliced.continueWorking());
    EXPECT_TRUE(sliced.continueWorking()); // back to the keep-working flag

    Probe once("o", 0, nullptr, 1);
    EXPECT_FALSE(once.continueWorking());
    once.interrupt();
    // Its continueWorking is false even without an interrupt, so the pending one is seen through
    // serviceInterrupt, which clears it.
    EXPECT_TRUE(once.serviceInterrupt());
    EXPECT_FALSE(once.serviceInterrupt());
}

TEST(Work, ItemsOrderByPriority) {
    Probe low("l", -2, nullptr), high("h", 7, nullptr);
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
    // The order follows the current priority: -5 now sorts below -2.
    high.priority(-5);
    EXPECT_TRUE(high < low);
}

// A body whose destruction the test can see.
struct Kept : CountedBody {
    explicit Kept(bool* destroyed) : destroyed(destroyed) {}
    ~Kept() override { *destroyed = true; }
    bool* destroyed;
};
struct KeptSmart : SmartBody {
    explicit KeptSmart(bool* destroyed) : destroyed(destroyed) {}
    ~KeptSmart() override { *destroyed = true; }
    bool* destroyed;
};

struct Owner {
    int runs = 0;
    void upload() { ++runs; }
    void fail() { throw IException(IException::kInvalidArgument, "bad record"); }
    void crash() { throw std::runtime_error("not an IException"); }
};

TEST(IBackgroundWork, RunsItsCallbackOnceAndKeepsItsBodiesUntilDestroyed) {
    Owner owner;
    bool firstGone = false, secondGone = false;
    auto* first = new Kept(&firstGone);                         // the work adopts this reference
    SmartPointer<KeptSmart> second(new KeptSmart(&secondGone)); // count 1, held by the test
    {
        CountedPointer<IBackgroundWork> work(
            new IBackgroundWork(new FuncHandleM(&owner, &Owner::upload), "upload", first, second.get()));
        // The first body's count stays 1 because the work took over the test's reference; the
        // second is 2 because the work added its own to the test's.
        EXPECT_EQ(first->refCount(), 1);
        EXPECT_EQ(second->refCount(), 2);
        EXPECT_FALSE(work->keepWorking());
        EXPECT_EQ(work->priority(), 0);

        CountedPointer<ThreadPolicy> inline_(new ThreadNone("work-inline"));
        inline_->submit(share(work));
        // ThreadNone is expected to run the work before submit returns, so the count is read
        // without waiting.
        EXPECT_EQ(owner.runs, 1);
        EXPECT_FALSE(firstGone);
    }
    EXPECT_TRUE(firstGone);
    EXPECT_FALSE(secondGone);
    EXPECT_EQ(second->refCount(), 1);
    second = SmartPointer<KeptSmart>();
    EXPECT_TRUE(secondGone);
}

TEST(IBackgroundWork, WithoutACallbackDoesNothing) {
    IBackgroundWork* work = new IBackgroundWork(nullptr, "nothing");
    work->start();
    // Made with new and held by no counted pointer, so its one reference is dropped by hand.
    SmartBody::release(work);
}

TEST(IBackgroundWork, LogsWhatItsCallbackThrowsWithTheWorkName) {
    testsupport::LogCapture log;
    Owner owner;
    CountedPointer<IBackgroundWork> failing(
        new IBackgroundWork(new FuncHandleM(&owner, &Owner::fail), "upload"));
    CountedPointer<IBackgroundWork> crashing(
        new IBackgroundWork(new FuncHandleM(&owner, &Owner::crash), "sync"));
    EXPECT_NO_THROW(failing->start());
    EXPECT_NO_THROW(crashing->start());

    auto lines = log.matching("IBackgroundWork::start");
    // Asserted, not expected, because the lines below index both entries.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, AppLog::kNote);
    EXPECT_EQ(lines[0].text, "Thread: From (IBackgroundWork::start): Caught IException: code(0x3), message: "
                             "'bad record' for: upload");
    EXPECT_EQ(lines[1].level, AppLog::kError);
    EXPECT_EQ(lines[1].text, "Thread: From (IBackgroundWork::start): Caught unknown exception: sync");
}


} // namespace worktest
