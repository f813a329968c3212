#include "Utils/Threads/Thread.h"
#include "Utils/Threads/ThreadJoin.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>

#include <sched.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include "Utils/Values/IException.h"

namespace QX {

namespace {

// The slot that holds each thread's own object; made on first use, never deleted.
pthread_key_t selfKey() {
    static const pthread_key_t key = [] {
        pthread_key_t k;
        if (pthread_key_create(&k, nullptr) != 0)
            throw IException(IException::kThreadLibrary, "pthread_key_create");
        return k;
    }();
    return key;
}

// The platform values of the three priority classes, read once at library set-up. The scheduling priority
// goes into the thread attributes. Under the time-sharing policies, whose only scheduling priority is 0,
// the classes are nice values instead: 19 (lowest), the set-up thread's own, and -20 (highest).
struct PlatformPriorities {
    int policy = SCHED_OTHER;
    bool realtime = false;
    int sched[3] = {0, 0, 0};
    int nice[3] = {19, 0, -20};
};
PlatformPriorities g_priorities;

void readPlatformPriorities() {
    PlatformPriorities p;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &p.policy, &param) == 0) {
        p.sched[0] = sched_get_priority_min(p.policy);
        p.sched[2] = sched_get_priority_max(p.policy);
        p.sched[1] = param.sched_priority;
    } else {
        p.policy = SCHED_OTHER;
        p.sched[0] = sched_get_priority_min(SCHED_OTHER);
        p.sched[2] = sched_get_priority_max(SCHED_OTHER);
        p.sched[1] = p.sched[2] - p.sched[0] >= 2 ? p.sched[0] + (p.sched[2] - p.sched[0]) / 2 : p.sched[0];
    }
    p.realtime = p.policy == SCHED_FIFO || p.policy == SCHED_RR;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    p.nice[1] = errno == 0 ? nice : 0;
    g_priorities = p;
}

// Index into PlatformPriorities of a level: 0 lowest, 1 normal, 2 highest.
int priorityClass(Thread::Priority level) {
    switch (level) {
    case 0:
    case 1:
    case 2:
        return 0;
    case 4:
    case 5:
    case 6:
        return 2;
    default:
        return 1;
    }
}

// Moves the calling thread to its priority class. Failures are ignored: lowering always works, raising works
// only as far as the process is allowed, and the thread runs in any case.
void applyPriority(Thread::Priority level) {
    const int cls = priorityClass(level);
    if (g_priorities.realtime) {
        sched_param param{};
        param.sched_priority = g_priorities.sched[cls];
        pthread_setschedparam(pthread_self(), g_priorities.policy, &param);
        return;
    }
    const id_t tid = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (errno != 0)
        return;
    const int target = g_priorities.nice[cls];
    if (target == current || setpriority(PRIO_PROCESS, tid, target) == 0 || target > current)
        return;
    // Not allowed to raise that far: go as far as the process's nice limit lets an unprivileged thread.
    struct rlimit limit;
    if (getrlimit(RLIMIT_NICE, &limit) != 0)
        return;
    const long ceiling =
        limit.rlim_cur == RLIM_INFINITY ? 40 : static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 40));
    const int reachable = std::max(target, static_cast<int>(20 - ceiling));
    if (reachable < current)
        setpriority(PRIO_PROCESS, tid, reachable);
}

void sleepTimespec(struct timespec request) {
    while (nanosleep(&request, &request) != 0 && errno == EINTR) {
    }
}

void sleepWholeSeconds(unsigned long seconds) {
    struct timespec request;
    request.tv_sec = static_cast<time_t>(seconds);
    request.tv_nsec = 0;
    sleepTimespec(request);
}

void sleepMicroseconds(unsigned long micros) {
    struct timespec request;
    request.tv_sec = static_cast<time_t>(micros / 1000000);
    request.tv_nsec = static_cast<long>((micros % 1000000) * 1000);
    sleepTimespec(request);
}

} // namespace

// The library's access to the private parts of a thread object: the entry routine of new threads.
struct ThreadAccess {
    static void makeMainThread(Thread* t) {
        t->m_state = Thread::kRunning;
        t->m_handle = pthread_self();
        t->m_detached = true;
    }

    static bool tryJoin(Thread* t, void** result) {
        Thread::State state;
        bool detached;
        pthread_t handle;
        {
            MutexLock hold(t->m_mutex);
            state = t->m_state;
            detached = t->m_detached;
            handle = t->m_handle;
        }
        if (state == Thread::kInitialized)
            throw IException(IException::kThreadJoin, "m_state == initialized in join()");
        if (t == Thread::self())
            throw IException(IException::kThreadState, "Not me");
        if (detached)
            throw IException(IException::kThreadState, "Cannot join detached thread");
        const int error = pthread_tryjoin_np(handle, result);
        if (error == EBUSY)
            return false;
        if (error != 0)
            throw IException(IException::kThreadJoin, "pthread_join");
        delete t;
        return true;
    }

    static void* IThreadWrapper(void* object) {
        Thread* t = static_cast<Thread*>(object);
        // start() holds the object's mutex until the object is fully set up.
        { MutexLock hold(t->m_mutex); }
        if (pthread_setspecific(selfKey(), t) != 0)
            pthread_exit(reinterpret_cast<void*>(-1));
        applyPriority(t->m_priority);
        if (t->m_fnVoid) {
            t->m_fnVoid(t->m_arg);
            Thread::exit(nullptr);
        }
        if (t->m_fnResult)
            Thread::exit(t->m_fnResult(t->m_arg));
        if (t->m_detached) {
            t->run(t->m_arg);
            Thread::exit(nullptr);
        }
        Thread::exit(t->run_undetached(t->m_arg));
    }
};

namespace {

void setUpLibrary() {
    selfKey();
    readPlatformPriorities();
    detail::defaultMutexAttributes();
    detail::defaultConditionAttributes();
    Thread* mainThread = new Thread(nullptr, Thread::kPriorityNormal);
    ThreadAccess::makeMainThread(mainThread);
    if (pthread_setspecific(selfKey(), mainThread) != 0) {
        delete mainThread;
        throw IException(IException::kThreadLibrary, "pthread_setspecific");
    }
    Thread::sm_mainThread = mainThread;
}

} // namespace

int32_t Thread::init_t::sm_count = 0;
Thread* Thread::sm_mainThread = nullptr;
std::atomic<Thread*> Thread::sm_mainThreadImposter{nullptr};

Thread::init_t::init_t() {
    if (sm_count++ == 0)
        setUpLibrary();
}

Thread::init_t::~init_t() {
    if (--sm_count != 0)
        return;
    Thread* mainThread = sm_mainThread;
    if (self() == mainThread)
        pthread_setspecific(selfKey(), nullptr);
    // Detached threads that ended before exit processing compared themselves with it (see exit); nothing else
    // orders their reads before this write.
    std::atomic_ref<Thread*>(sm_mainThread).store(nullptr, std::memory_order_release);
    delete mainThread;
}

Thread::Thread(void* arg, Priority priority)
    : m_priority(priority), m_handle(static_cast<pthread_t>(~0UL)), m_arg(arg) {}

Thread::~Thread() = default;

bool Thread::impersonateMainThread() {
    Thread* me = self();
    Thread* none = nullptr;
    return me && sm_mainThreadImposter.compare_exchange_strong(none, me, std::memory_order_acq_rel);
}

void Thread::undoImpersonateMainThread() {
    Thread* me = self();
    if (me)
        sm_mainThreadImposter.compare_exchange_strong(me, nullptr, std::memory_order_acq_rel);
}

void Thread::run(void*) {}

void* Thread::run_undetached(void*) {
    return nullptr;
}

void Thread::start() {
    MutexLock hold(m_mutex);
    if (m_state != kInitialized)
        throw IException(IException::kThreadStart, "Not initialized");

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    sched_param param{};
    param.sched_priority = g_priorities.sched[priorityClass(m_priority)];
    // The attributes keep inheriting the creator's scheduling; the level itself is applied by the new
    // thread (see applyPriority), so that a level the process may not reach never stops the start.
    if (pthread_attr_setschedpolicy(&attr, g_priorities.policy) != 0 ||
        pthread_attr_setschedparam(&attr, &param) != 0) {
        pthread_attr_destroy(&attr);
        throw IException(IException::kThreadStart, "pthread_attr_setschedparam");
    }
    if (pthread_create(&m_handle, &attr, &ThreadAccess::IThreadWrapper, this) != 0) {
        pthread_attr_destroy(&attr);
        m_handle = static_cast<pthread_t>(~0UL);
        throw IException(IException::kThreadStart, "pthread_create");
    }
    pthread_attr_destroy(&attr);
    m_state = kRunning;
    if (m_detached && pthread_detach(m_handle) != 0)
        throw IException(IException::kThreadStart, "IException thrown.");
}

void Thread::start_undetached() {
    MutexLock hold(m_mutex);
    if (m_fnVoid || m_fnResult)
        throw IException(IException::kThreadState, "IException thrown.");
    // Checked before the flag changes, so that a running detached thread stays detached.
    if (m_state != kInitialized)
        throw IException(IException::kThreadStart, "Not initialized");
    m_detached = false;
    start();
}

void Thread::join(void** result) {
    State state;
    bool detached;
    pthread_t handle;
    {
        MutexLock hold(m_mutex);
        state = m_state;
        detached = m_detached;
        handle = m_handle;
    }
    if (state == kRunning || state == kTerminated) {
        if (this == self())
            throw IException(IException::kThreadState, "Not me");
        if (detached)
            throw IException(IException::kThreadState, "Cannot join detached thread");
        if (pthread_join(handle, result) != 0)
            throw IException(IException::kThreadJoin, "pthread_join");
        delete this;
        return;
    }
    if (state == kInitialized)
        throw IException(IException::kThreadJoin, "m_state == initialized in join()");
    throw IException(IException::kThreadJoin, "Invalid state in join()");
}

void Thread::detach() {
    MutexLock hold(m_mutex);
    if (m_detached)
        return;
    // A terminated thread has already decided not to delete its object (see exit): only join ends it.
    if (m_state != kRunning)
        throw IException(IException::kThreadState, "Cannot detach");
    if (pthread_detach(m_handle) != 0)
        throw IException(IException::kThreadStart, "pthread_detach");
    m_detached = true;
}

bool tryJoin(Thread* thread, void** result) {
    return ThreadAccess::tryJoin(thread, result);
}

// Starts a thread made by create(); when it cannot start, the object is deleted. Only the detach step fails
// after the platform thread exists, and then the running thread owns (and deletes) its object.
static void startOrDelete(Thread* t) {
    try {
        t->start();
    } catch (const IException& e) {
        if (e.message() != "IException thrown.")
            delete t;
        throw;
    }
}

Thread* Thread::create(void (*fn)(void*), void* arg, Priority priority) {
    Thread* t = new Thread(arg, priority);
    t->m_fnVoid = fn;
    startOrDelete(t);
    return t;
}

Thread* Thread::create(void* (*fn)(void*), void* arg, Priority priority) {
    Thread* t = new Thread(arg, priority);
    t->m_fnResult = fn;
    t->m_detached = false;
    startOrDelete(t);
    return t;
}

void Thread::exit(void* result) {
    Thread* me = self();
    if (me) {
        bool deleteObject;
        {
            MutexLock hold(me->m_mutex);
            me->m_state = kTerminated;
            deleteObject = me->m_detached &&
                           me != std::atomic_ref<Thread*>(sm_mainThread).load(std::memory_order_acquire);
        }
        if (deleteObject) {
            pthread_setspecific(selfKey(), nullptr);
            delete me;
        }
    }
    pthread_exit(result);
}

Thread* Thread::self() {
    return static_cast<Thread*>(pthread_getspecific(selfKey()));
}

pthread_t Thread::currentThreadID() {
    // A thread's object records the same handle the platform reports, so the platform is asked directly.
    return pthread_self();
}

void Thread::sleep(unsigned long seconds, unsigned long nanoseconds) {
    sleepWholeSeconds(seconds);
    if (seconds <= 2000)
        sleepMicroseconds(nanoseconds / 1000);
}

void Thread::msleep(unsigned long milliseconds) {
    if (milliseconds <= 1000) {
        sleepMicroseconds(milliseconds * 1000);
        return;
    }
    sleepWholeSeconds(milliseconds / 1000);
    sleepMicroseconds((milliseconds % 1000) * 1000);
}

void Thread::get_time(unsigned long* abs_seconds, unsigned long* abs_nanoseconds, unsigned long rel_seconds,
                      unsigned long rel_nanoseconds) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    const unsigned long n = static_cast<unsigned long>(now.tv_usec) * 1000 + rel_nanoseconds;
    *abs_seconds = static_cast<unsigned long>(now.tv_sec) + rel_seconds + n / 1000000000;
    *abs_nanoseconds = n % 1000000000;
}

Thread::State Thread::state() const {
    MutexLock hold(m_mutex);
    return m_state;
}

} // namespace QX
