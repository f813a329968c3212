// QX::Thread: a thread object over POSIX threads, detached or joinable, with seven priority levels and a
// notion of "the main thread"; QX::Thread::init_t, the one-time set-up of the thread library.
#pragma once

#include <atomic>
#include <cstdint>

#include <pthread.h>

#include "Utils/Threads/Mutex.h"

namespace QX {

class Thread {
public:
    // Levels 0 to 2 run at the platform's lowest priority, 3 at the normal one, 4 to 6 at the highest;
    // any other value at the normal one. On Linux the levels move the thread's nice value: lowering always
    // works, raising only as far as the process is allowed (a start never fails because of it).
    enum Priority : int32_t {
        kPriorityLowest = 0,
        kPriorityLower = 1,
        kPriorityLow = 2,
        kPriorityNormal = 3,
        kPriorityHigh = 4,
        kPriorityHigher = 5,
        kPriorityHighest = 6,
    };

    enum State : int32_t { kInitialized = 0, kRunning = 1, kTerminated = 2 };

    // A static object of this type lives in every file that includes this header, so that the library is
    // set up before that file's static initialisers run. The first constructor sets up, the last
    // destructor tears down.
    class init_t {
    public:
        init_t();
        ~init_t();
        init_t(const init_t&) = delete;
        init_t& operator=(const init_t&) = delete;

        static int32_t sm_count;
    };

    // A thread to be started with start() (detached, running run()) or start_undetached() (joinable,
    // running run_undetached()).
    explicit Thread(void* arg = nullptr, Priority priority = kPriorityNormal);
    virtual ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Registers the calling thread's object as the one acting as the main thread, when none is registered.
    virtual bool impersonateMainThread();
    // Clears the registration when it is the calling thread's object.
    virtual void undoImpersonateMainThread();

    // Starts the thread, detached or joinable as the object was made. Throws IException 6147: "Not
    // initialized" when already started, "pthread_attr_setschedparam" or "pthread_create" when the platform
    // refuses, "IException thrown." when detaching fails.
    void start();
    // Makes the thread joinable and starts it; 6146 "IException thrown." for an object made by create().
    void start_undetached();
    // Waits for a joinable thread to end, stores its result through `result` (may be null) and deletes this
    // object. Throws 6146 "Not me" (joining itself), 6146 "Cannot join detached thread", 6150 "pthread_join",
    // 6150 "m_state == initialized in join()" (never started) or 6150 "Invalid state in join()".
    void join(void** result);
    // Detaches a running joinable thread, which then deletes its own object when it ends (a thread may detach
    // itself). Throws 6146 "Cannot detach" when the thread is not running, 6147 "pthread_detach" when the
    // platform refuses; a detached thread stays as it is.
    void detach();

    // A new detached thread running fn(arg), already started; the object deletes itself when fn returns.
    static Thread* create(void (*fn)(void*), void* arg, Priority priority = kPriorityNormal);
    // A new joinable thread running fn(arg), already started; the caller must join() it.
    static Thread* create(void* (*fn)(void*), void* arg, Priority priority = kPriorityNormal);

    // Ends the calling thread with `result`. A detached thread's object is deleted.
    [[noreturn]] static void exit(void* result = nullptr);

    // The calling thread's object: null in threads this library did not start, except the main thread.
    static Thread* self();
    // The calling thread's platform handle; the key of per-thread tables.
    static pthread_t currentThreadID();

    // True on the main thread, and on the thread whose object impersonates it.
    static bool isMainThread() {
        Thread* me = self();
        if (!me)
            return false;
        Thread* imposter = sm_mainThreadImposter.load(std::memory_order_acquire);
        return (imposter && imposter == me) || me == sm_mainThread;
    }

    // Sleeps the seconds (resumed after interruptions), then, for at most 2000 seconds, the nanoseconds cut
    // to whole microseconds.
    static void sleep(unsigned long seconds, unsigned long nanoseconds = 0);
    static void msleep(unsigned long milliseconds);
    // The absolute time (seconds, nanoseconds since the epoch) that lies the given interval from now.
    static void get_time(unsigned long* abs_seconds, unsigned long* abs_nanoseconds,
                         unsigned long rel_seconds = 0, unsigned long rel_nanoseconds = 0);

    State state() const;
    Priority priority() const noexcept { return m_priority; }

    static Thread* sm_mainThread;
    static std::atomic<Thread*> sm_mainThreadImposter;

protected:
    virtual void run(void* arg);
    virtual void* run_undetached(void* arg);

private:
    friend struct ThreadAccess;

    mutable Mutex m_mutex;
    State m_state = kInitialized;
    Priority m_priority;
    pthread_t m_handle;
    void (*m_fnVoid)(void*) = nullptr;
    void* (*m_fnResult)(void*) = nullptr;
    void* m_arg;
    bool m_detached = true;
};

} // namespace QX

namespace {
// Sets the thread library up before this file's own static initialisers run.
QX::Thread::init_t qxThreadLibraryInit;
} // namespace
