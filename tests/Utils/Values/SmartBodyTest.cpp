/*
 * Checks the lifetime rules of bodies that carry their own reference count, and of the holders
 * built on them: CountedPointer, SmartPointer and Guard. The test bodies take a pointer to a
 * counter or flag that lives outside them and write to it in their destructor, so a missed delete
 * and a double delete both show in the final number. Counts are read between steps to pin down
 * which operation takes a reference and which merely passes one on.
 */
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/Values/SmartBody.h"

namespace smartbodytest {


// Counts destructions so tests can tell "deleted exactly once".
struct Tracked : CountedBody {
    // The counter must outlive the body, since the destructor writes through this pointer.
    explicit Tracked(int* deletions) : deletions(deletions) {}
    ~Tracked() override { ++*deletions; }
    int* deletions;
};

// Derives from SmartBody directly, so it starts at count 0 instead of the 1 a CountedBody starts
// with; somebody has to take a reference before one can be released.
struct Plain : SmartBody {
    explicit Plain(int* deletions) : deletions(deletions) {}
    ~Plain() override { ++*deletions; }
    int* deletions;
};

// A counted type reached through a non-primary base: counts must hit the SmartBody part.
struct Other {
    virtual ~Other() = default;
    int pad = 7;
};
// With Other first, the counted part does not sit at the start of the object, so conversions
// between the two pointer types have to adjust the address.
struct Mixed : Other, CountedBody {
    explicit Mixed(int* deletions) : deletions(deletions) {}
    ~Mixed() override { ++*deletions; }
    int* deletions;
};

TEST(SmartBody, DuplAndReleaseAcceptNull) {
    EXPECT_EQ(SmartBody::dupl(nullptr), nullptr);
    // There is nothing to compare here: the call passes by returning.
    SmartBody::release(nullptr);
}

TEST(SmartBody, InitialCounts) {
    int deletions = 0;
    auto* counted = new Tracked(&deletions);
    auto* plain = new Plain(&deletions);
    EXPECT_EQ(counted->refCount(), 1);
    EXPECT_EQ(plain->refCount(), 0);
    SmartBody::release(counted);
    // The plain body goes 0, 1, 0 and is deleted by the release; the counted one above went
    // straight from 1 to 0.
    SmartBody::dupl(plain);
    SmartBody::release(plain);
    EXPECT_EQ(deletions, 2);
}

TEST(CountedPointer, AdoptsCreatorReferenceAndDeletesOnce) {
    int deletions = 0;
    {
        CountedPointer<Tracked> p(new Tracked(&deletions));
        EXPECT_EQ(p->refCount(), 1);
        CountedPointer<Tracked> q(p);
        EXPECT_EQ(p->refCount(), 2);
        // A holder of the base type shares the same count, so three holders must go before the
        // body does.
        CountedPointer<CountedBody> base(q);
        EXPECT_EQ(p->refCount(), 3);
    }
    EXPECT_EQ(deletions, 1);
}

TEST(CountedPointer, CopyOfDeadBodyIsNullButRawAssignmentHolds) {
    int deletions = 0;
    auto* plain = new Plain(&deletions); // count 0: never adopted
    CountedPointer<Plain> raw;
    raw = plain; // held, count not raised
    EXPECT_EQ(raw.get(), plain);
    EXPECT_EQ(plain->refCount(), 0);
    CountedPointer<Plain> copy(raw);
    EXPECT_TRUE(copy.isNull());
    CountedPointer<Plain> assigned;
    // Assigning from a holder takes a reference, which a body at count 0 refuses; assigning the
    // raw pointer above took none.
    assigned = raw;
    EXPECT_TRUE(assigned.isNull());
    // Lets go without releasing, so that the explicit delete is the only one.
    raw.detach();
    delete plain;
    EXPECT_EQ(deletions, 1);
}

TEST(CountedPointer, SelfAssignmentAndSamePointerChangeNothing) {
    int deletions = 0;
    auto* t = new Tracked(&deletions);
    CountedPointer<Tracked> p(t);
    auto& alias = p;
    p = alias;
    // The holder has the only reference: releasing the old pointer before noticing it is the same
    // one would delete the body.
    p = t;
    EXPECT_EQ(t->refCount(), 1);
    EXPECT_EQ(deletions, 0);
    p = nullptr;
    EXPECT_EQ(deletions, 1);
}

TEST(CountedPointer, MoveKeepsCount) {
    int deletions = 0;
    CountedPointer<Tracked> p(new Tracked(&deletions));
    CountedPointer<Tracked> q(std::move(p));
    EXPECT_TRUE(p.isNull());
    EXPECT_EQ(q->refCount(), 1);
    CountedPointer<CountedBody> r(std::move(q));
    EXPECT_EQ(r->refCount(), 1);
    // The reference has moved from p through q to r, so emptying r drops the last one.
    r = CountedPointer<CountedBody>();
    EXPECT_EQ(deletions, 1);
}

TEST(CountedPointer, NonPrimaryBaseCountsTheSmartBodyPart) {
    int deletions = 0;
    {
        CountedPointer<Mixed> p(new Mixed(&deletions));
        CountedPointer<Mixed> q(p);
        EXPECT_EQ(q->refCount(), 2);
        EXPECT_EQ(q->pad, 7);
    }
    EXPECT_EQ(deletions, 1);
}

TEST(CountedPointer, DestructorHandingOutCopiesGetsNull) {
    // During destruction the count is 0: a holder assigned `this` holds it without a reference, and any copy
    // made from that holder is null, so nothing can resurrect the dying object.
    struct SelfCopier : CountedBody {
        explicit SelfCopier(bool* copyWasNull) : copyWasNull(copyWasNull) {}
        ~SelfCopier() override {
            CountedPointer<SelfCopier> holder;
            holder = this;
            CountedPointer<SelfCopier> copy(holder);
            *copyWasNull = copy.isNull();
            // Without this the holder's own destructor would release an object already being
            // destroyed.
            holder.detach();
        }
        bool* copyWasNull;
    };
    bool copyWasNull = false;
    { CountedPointer<SelfCopier> p(new SelfCopier(&copyWasNull)); }
    EXPECT_TRUE(copyWasNull);
}

TEST(CountedPointer, ConcurrentReleaseDeletesExactlyOnce) {
    for (int round = 0; round < 200; ++round) {
        // Atomic because either thread may be the one that runs the destructor.
        std::atomic<int> deletions{0};
        struct Body : CountedBody {
            explicit Body(std::atomic<int>* d) : d(d) {}
            ~Body() override { d->fetch_add(1); }
            std::atomic<int>* d;
        };
        auto* body = new Body(&deletions);
        SmartBody::dupl(body); // two references
        std::atomic<bool> go{false};
        auto releaser = [&] {
            // Both threads spin until the flag is set, so that their releases overlap as closely
            // as possible.
            while (!go.load()) {
            }
            SmartBody::release(body);
        };
        std::thread a(releaser), b(releaser);
        go = true;
        a.join();
        b.join();
        ASSERT_EQ(deletions.load(), 1);
    }
}

TEST(SmartPointer, TakesItsOwnReference) {
    int deletions = 0;
    {
        // The body starts at 0 and the holder raises it to 1, where a CountedPointer would have
        // left it at 0.
        SmartPointer<Plain> p(new Plain(&deletions));
        EXPECT_EQ(p->refCount(), 1);
        SmartPointer<Plain> q(p);
        EXPECT_EQ(p->refCount(), 2);
        SmartPointer<Plain> r;
        r = q;
        EXPECT_EQ(p->refCount(), 3);
        r = r;
        EXPECT_EQ(p->refCount(), 3);
    }
    EXPECT_EQ(deletions, 1);
}

TEST(Guard, DeletesOnReassignAndDestruction) {
    int deletions = 0;
    auto* first = new Tracked(&deletions);
    {
        Guard<Tracked> g(first);
        g = first; // same pointer: nothing deleted
        EXPECT_EQ(deletions, 0);
        // Replacing the pointer deletes the first body; the second goes at the end of the scope,
        // giving 2.
        g = new Tracked(&deletions);
        EXPECT_EQ(deletions, 1);
    }
    EXPECT_EQ(deletions, 2);
}


} // namespace smartbodytest
