/*
 * Exercises the QX::Thread life cycle on real threads: creation, joinable and detached starts,
 * joining, exit, main-thread identity, priorities, sleeping and time arithmetic. Test subclasses
 * record what they see in their own fields or through pointers, and the test reads it once a
 * latch, a state poll or a join shows that the thread got that far. A joinable object is deleted
 * by join, so its fields are read before that call, while a detached one deletes itself when its
 * run ends.
 */
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Utils/Threads/Condition.h"
#include "Utils/Values/IException.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Threads/Thread.h"

namespace threadtest {


using namespace std::chrono_literals;

// A latch the test opens to let a thread finish.
struct Latch {
    // Declared before condition, which is built from it, because members are constructed in
    // declaration order.
    QX::Mutex mutex;
    QX::Condition condition{mutex};
    bool open = false;

    void release() {
        QX::MutexLock hold(mutex);
        open = true;
        condition.broadcast();
    }
    void await() {
        QX::MutexLock hold(mutex);
        // The loop rechecks the flag after each wakeup, so a spurious one doesn't let the caller
        // through, and a release that came before await isn't lost.
        while (!open)
            condition.wait();
    }
};

// Joinable thread: returns its argument plus one, after the latch opens (if it has one).
class Worker : public QX::Thread {
public:
    Worker(long value, Latch* latch, Priority priority = kPriorityNormal)
        : QX::Thread(reinterpret_cast<void*>(value), priority), m_latch(latch) {}

    QX::Thread* seenSelf = nullptr;
    pthread_t seenId = 0;
    int seenNice = 0;

protected:
    void* run_undetached(void* arg) override {
        seenSelf = self();
        seenId = currentThreadID();
        errno = 0;
        // On Linux nice values are kept per thread, so passing the kernel thread ID reads this
        // thread's value, not that of the whole process.
        seenNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        if (m_latch)
            m_latch->await();
        return reinterpret_cast<void*>(reinterpret_cast<long>(arg) + 1);
    }

private:
    Latch* m_latch;
};

// Detached thread: runs, signals, and reports its own deletion.
class Detached : public QX::Thread {
public:
    Detached(Latch* started, Latch* finish, std::atomic<bool>* deleted)
        : QX::Thread(nullptr, kPriorityNormal), m_started(started), m_finish(finish), m_deleted(deleted) {}
    ~Detached() override { *m_deleted = true; }

protected:
    void run(void*) override {
        m_started->release();
        m_finish->await();
    }

private:
    Latch* m_started;
    Latch* m_finish;
    std::atomic<bool>* m_deleted;
};

void expectThrows(const std::function<void()>& action, IException::Code code, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "no exception; expected " << message;
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), code);
        EXPECT_EQ(e.message(), message);
    }
}

bool waitFor(const std::function<bool()>& condition) {
    // Sleeps at most 5000 times for at least 1 ms each. The return line then asks once more, which
    // counts a change during the last sleep.
    for (int i = 0; i < 5000 && !condition(); ++i)
        std::this_thread::sleep_for(1ms);
    return condition();
}

TEST(Thread, JoinableThreadRunsAndJoinReturnsItsResult) {
    auto* worker = new Worker(41, nullptr);
    EXPECT_EQ(worker->state(), QX::Thread::kInitialized);
    worker->start_undetached();
    void* result = nullptr;
    // Waiting for kTerminated first means seenSelf and seenId have been written, and the object
    // still exists because nobody has joined it.
    EXPECT_TRUE(waitFor([&] { return worker->state() == QX::Thread::kTerminated; }));
    EXPECT_EQ(worker->seenSelf, worker);
    EXPECT_NE(worker->seenId, QX::Thread::currentThreadID());
    worker->join(&result); // deletes the object
    EXPECT_EQ(reinterpret_cast<long>(result), 42);
}

TEST(Thread, CreatedThreadsRunTheirFunction) {
    static std::atomic<int> ran{0};
    ran = 0;
    QX::Thread* joinable = QX::Thread::create(
        [](void* arg) -> void* {
            ++ran;
            return static_cast<char*>(arg) + 1;
        },
        reinterpret_cast<void*>(100));
    void* result = nullptr;
    joinable->join(&result);
    EXPECT_EQ(reinterpret_cast<long>(result), 101);

    static Latch done;
    // This lambda returns void, not void*, which selects the detached form of create. No pointer
    // is kept, so the latch is the sole sign that the thread ran.
    QX::Thread::create(
        [](void*) {
            ++ran;
            done.release();
        },
        nullptr); // detached: deletes itself
    done.await();
    EXPECT_EQ(ran.load(), 2);
}

TEST(Thread, DetachedThreadDeletesItsObjectWhenItEnds) {
    Latch started;
    Latch finish;
    std::atomic<bool> deleted{false};
    auto* thread = new Detached(&started, &finish, &deleted);
    thread->start();
    started.await();
    EXPECT_FALSE(deleted.load());
    // The finish latch is still closed, so the thread can't have ended and the object is alive for
    // this call to join.
    expectThrows([&] { thread->join(nullptr); }, IException::kThreadState, "Cannot join detached thread");
    finish.release();
    EXPECT_TRUE(waitFor([&] { return deleted.load(); }));
}

TEST(Thread, StartAndJoinMisuseThrowsWithCodeAndMessage) {
    Latch finish;
    auto* worker = new Worker(0, &finish);
    expectThrows([&] { worker->join(nullptr); }, IException::kThreadJoin, "m_state == initialized in join()");
    worker->start_undetached();
    // The closed latch keeps the worker running, so these two calls meet a started thread, not a
    // finished one.
    expectThrows([&] { worker->start(); }, IException::kThreadStart, "Not initialized");
    expectThrows([&] { worker->start_undetached(); }, IException::kThreadStart, "Not initialized");
    finish.release();
    worker->join(nullptr);

    QX::Thread* created = QX::Thread::create([](void*) -> void* { return nullptr; }, nullptr);
    // create has already started the thread, and here a second start is expected to report
    // kThreadState, not the kThreadStart seen for a Worker.
    expectThrows([&] { created->start_undetached(); }, IException::kThreadState, "IException thrown.");
    created->join(nullptr);
}

TEST(Thread, ThreadCannotJoinItself) {
    class SelfJoiner : public QX::Thread {
    public:
        std::string message;
        int code = 0;

    protected:
        void* run_undetached(void*) override {
            try {
                // The exception is caught inside the thread and kept in fields, since it can't
                // cross to the test's thread by itself. If join didn't throw, code would stay 0
                // and message empty.
                join(nullptr);
            } catch (const IException& e) {
                code = e.code();
                message = e.message();
            }
            return nullptr;
        }
    };
    auto* thread = new SelfJoiner;
    thread->start_undetached();
    EXPECT_TRUE(waitFor([&] { return thread->state() == QX::Thread::kTerminated; }));
    EXPECT_EQ(thread->code, IException::kThreadState);
    EXPECT_EQ(thread->message, "Not me");
    thread->join(nullptr);
}

TEST(Thread, ExitEndsTheThreadWithItsResult) {
    QX::Thread* thread =
        QX::Thread::create([](void*) -> void* { QX::Thread::exit(reinterpret_cast<void*>(7)); }, nullptr);
    void* result = nullptr;
    thread->join(&result);
    EXPECT_EQ(reinterpret_cast<long>(result), 7);
}

TEST(Thread, SelfAndMainThreadTest) {
    ASSERT_NE(QX::Thread::sm_mainThread, nullptr);
    EXPECT_EQ(QX::Thread::self(), QX::Thread::sm_mainThread);
    EXPECT_TRUE(QX::Thread::isMainThread());
    EXPECT_EQ(QX::Thread::currentThreadID(), pthread_self());

    QX::Thread* foreignSelf = QX::Thread::sm_mainThread;
    bool foreignIsMain = true;
    // This thread has no QX::Thread object, so self is expected to be null there. Joining it at
    // once orders its writes before the checks.
    std::thread([&] {
        foreignSelf = QX::Thread::self();
        foreignIsMain = QX::Thread::isMainThread();
    }).join();
    EXPECT_EQ(foreignSelf, nullptr);
    EXPECT_FALSE(foreignIsMain);
}

TEST(Thread, ImpersonatingTheMainThread) {
    struct Result {
        bool first = false, second = false, isMainWhileImposter = false, isMainAfterUndo = true;
    };
    static Result r;
    static Latch impersonating;
    static Latch undo;
    QX::Thread* imposter = QX::Thread::create(
        [](void*) -> void* {
            r.first = QX::Thread::self()->impersonateMainThread();
            r.second = QX::Thread::self()->impersonateMainThread();
            r.isMainWhileImposter = QX::Thread::isMainThread();
            // Two latches hand control back and forth: the test looks at the imposter only while
            // it is impersonating, and the imposter undoes it only after the test has looked.
            impersonating.release();
            undo.await();
            QX::Thread::self()->undoImpersonateMainThread();
            r.isMainAfterUndo = QX::Thread::isMainThread();
            return nullptr;
        },
        nullptr);
    impersonating.await();
    EXPECT_TRUE(r.first);
    EXPECT_FALSE(r.second);
    EXPECT_TRUE(r.isMainWhileImposter);
    // The real main thread still counts, and only the imposter's own thread can undo it.
    EXPECT_TRUE(QX::Thread::isMainThread());
    QX::Thread::sm_mainThread->undoImpersonateMainThread();
    EXPECT_EQ(QX::Thread::sm_mainThreadImposter.load(), imposter);
    undo.release();
    imposter->join(nullptr);
    EXPECT_FALSE(r.isMainAfterUndo);
    EXPECT_EQ(QX::Thread::sm_mainThreadImposter.load(), nullptr);
}

int currentNice() {
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

// Starts a worker at the given level and returns the nice value it saw. The value is copied out
// before join deletes the worker.
int niceOfThreadAt(QX::Thread::Priority level) {
    auto* worker = new Worker(0, nullptr, level);
    worker->start_undetached();
    EXPECT_TRUE(waitFor([&] { return worker->state() == QX::Thread::kTerminated; }));
    const int nice = worker->seenNice;
    worker->join(nullptr);
    return nice;
}

TEST(Thread, PriorityLevelsMapToLowestNormalAndHighest) {
    // Measured rather than taken as 0, because the test process may itself run with another nice
    // value, which new threads inherit.
    const int normal = currentNice();
    EXPECT_EQ(niceOfThreadAt(QX::Thread::kPriorityLowest), 19);
    EXPECT_EQ(niceOfThreadAt(QX::Thread::kPriorityLow), 19);
    EXPECT_EQ(niceOfThreadAt(QX::Thread::kPriorityNormal), normal);
    EXPECT_EQ(niceOfThreadAt(static_cast<QX::Thread::Priority>(9)), normal);
    // Raising needs privileges the process may lack: the thread starts anyway, no lower than normal.
    EXPECT_LE(niceOfThreadAt(QX::Thread::kPriorityHighest), normal);
}

TEST(Thread, ALoweredThreadStillStartsHigherPriorityThreads) {
    static int childNice = -100;
    static int parentNice = -100;
    QX::Thread* parent = QX::Thread::create(
        [](void*) -> void* {
            parentNice = currentNice();
            childNice = niceOfThreadAt(QX::Thread::kPriorityHighest);
            return nullptr;
        },
        nullptr, QX::Thread::kPriorityLowest);
    parent->join(nullptr);
    EXPECT_EQ(parentNice, 19);
    EXPECT_LE(childNice, 19);
}

TEST(Thread, SleepsLastAtLeastTheirTime) {
    auto start = std::chrono::steady_clock::now();
    QX::Thread::msleep(1001); // a whole second, then one millisecond
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1001ms);
    start = std::chrono::steady_clock::now();
    QX::Thread::sleep(0, 30000000);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(Thread, GetTimeAddsTheIntervalAndNormalisesNanoseconds) {
    struct timeval before;
    gettimeofday(&before, nullptr);
    unsigned long seconds = 0;
    unsigned long nanoseconds = 0;
    // With a clock fraction of 0.5 s the sum of nanoseconds is 500000000 + 999999999 = 1499999999,
    // which must carry into one more second and leave 499999999.
    QX::Thread::get_time(&seconds, &nanoseconds, 2, 999999999);
    struct timeval after;
    gettimeofday(&after, nullptr);
    EXPECT_LT(nanoseconds, 1000000000UL);
    const double got = seconds + nanoseconds / 1e9;
    // The interval is 2.999999999 s, and the clock is read before and after the call, so the
    // result must lie between the two readings plus the interval, with about a microsecond allowed
    // for rounding.
    EXPECT_GE(got, before.tv_sec + before.tv_usec / 1e6 + 2.999999);
    EXPECT_LE(got, after.tv_sec + after.tv_usec / 1e6 + 3.000001);
}


} // namespace threadtest
