#include "Utils/Threads/QXTimer.h"

#include <algorithm>
#include <iterator>

#include <sys/time.h>

#include <cxxabi.h>

#include "Utils/Log/AppLog.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Values/IException.h"

using Event = QXTimer<ITime>::Event;
using TimerThread = QXTimer<ITime>::TimerThread;

struct QXTimer<ITime>::TimerThread::State {
    // Held by the timer thread except while it waits or a callback runs.
    QX::Mutex mutex;
    // In ascending due time; equal due times in the order they were added.
    std::list<Event*> pending;
    // Removed, waiting for the timer thread to delete them.
    std::list<Event*> dead;
    Event* running = nullptr;
    // Counts the callbacks started, so that a thread waiting for one callback is not fooled by a new event
    // at the same address.
    uint64_t runSerial = 0;
    QX::Condition condition{mutex};
    QX::Thread* thread = nullptr;
    bool stop = false;

    bool onTimerThread() const { return thread && QX::Thread::self() == thread; }

    void insert(Event* event) {
        auto later = std::find_if(pending.begin(), pending.end(),
                                  [event](const Event* e) { return e && e->seconds() > event->seconds(); });
        pending.insert(later, event);
    }

    // Marks an event that is no longer pending as removed and hands it to the thread for deletion. With
    // nothing left to wait for, the thread ends (the next addEvent starts a new one); not while another
    // event's callback runs, since that event goes back into the list when it repeats.
    void retire(Event* event) {
        event->m_removed = true;
        dead.push_back(event);
        if (pending.empty() && thread && (!running || running == event))
            stop = true;
    }

    // What removing an event found.
    enum class Removal { Removed, AlreadyRemoved, NotScheduled };

    Removal remove(const Event* event) {
        if (!event)
            return Removal::NotScheduled;
        Event* found = nullptr;
        const bool isRunning = event == running;
        if (isRunning) {
            found = running;
        } else {
            auto it = std::find(pending.begin(), pending.end(), event);
            if (it == pending.end())
                return std::find(dead.begin(), dead.end(), event) != dead.end() ? Removal::AlreadyRemoved
                                                                                : Removal::NotScheduled;
            found = *it;
            pending.erase(it);
        }
        if (found->m_removed)
            return Removal::AlreadyRemoved;
        retire(found);
        if (isRunning && !onTimerThread()) {
            const uint64_t serial = runSerial;
            while (running == found && runSerial == serial)
                condition.wait();
        } else if (thread) {
            condition.broadcast();
        }
        return Removal::Removed;
    }

    void processList() {
        const int64_t now = ITime().seconds();
        int32_t late = 0;
        while (!stop && !pending.empty()) {
            Event* event = pending.front();
            if (!event) {
                pending.pop_front();
                QX_LOG(AppLog::kInfo, "", "QXTimer", "processList", "entry := NULL pointer");
                continue;
            }
            if (event->seconds() > now)
                break;
            if (event->seconds() <= now - 2) {
                if (late == 0) {
                    QX_LOG(AppLog::kInfo, "", "QXTimer", "processList", "We're behind processing");
                    late = 1;
                } else {
                    ++late;
                }
            }
            pending.pop_front();
            running = event;
            ++runSerial;
            if (event->m_callback) {
                QX::MutexUnlock release(mutex);
                try {
                    event->m_callback->run();
                } catch (abi::__forced_unwind&) {
                    throw;
                } catch (const IException& e) {
                    QX_LOG(AppLog::kInfo, "", "QXTimer", "processList", e.toString());
                } catch (...) {
                    QX_LOG(AppLog::kInfo, "", "QXTimer", "processList", "Caught unknown exception");
                }
            }
            running = nullptr;
            if (event->m_removed) {
                condition.broadcast(); // a thread waiting in rmvEvent goes on
            } else if (event->m_interval != 0) {
                // A late repeating event runs once per elapsed interval until it is due after now.
                *event += event->m_interval;
                insert(event);
            } else {
                retire(event); // a one-shot event is done
            }
        }
        if (late > 0)
            QX_LOG(AppLog::kInfo, "", "QXTimer", "processList",
                   "We are caught up.  Processed " << late << " late.");
    }

    void deleteDead() {
        // Deleting a callback may destroy timer handles, which remove events: take the list first.
        while (!dead.empty()) {
            std::list<Event*> doomed;
            doomed.swap(dead);
            for (Event* event : doomed) {
                if (QXTimer<ITime>* owner = event->m_owner) {
                    owner->m_event = nullptr;
                    owner->m_interval = 0;
                }
                delete event;
            }
        }
    }

    // Milliseconds until the first pending event is due; 0 when it is due.
    int64_t msUntilFirstDue() const {
        const Event* first = pending.front();
        if (!first)
            return 0;
        struct timeval now;
        gettimeofday(&now, nullptr);
        const int64_t ms =
            first->seconds() * 1000 - (static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000);
        return ms > 0 ? ms : 0;
    }
};

QXTimer<ITime>::TimerThread QXTimer<ITime>::theTimer(0);

Event::Event(const ITime& due, uint32_t intervalSeconds, FuncHandle* callback)
    : ITime(due), m_interval(intervalSeconds), m_callback(callback) {}

Event::~Event() {
    delete m_callback;
}

TimerThread::State& TimerThread::state() {
    static State* instance = new State;
    return *instance;
}

TimerThread::~TimerThread() {
    State& s = state();
    QX::MutexLock hold(s.mutex);
    if (!s.thread)
        return;
    s.stop = true;
    s.condition.broadcast();
    if (s.onTimerThread())
        return;
    // Let a running callback finish before the rest of the process is torn down.
    for (int waited = 0; s.thread && waited < 10; ++waited)
        s.condition.wait(1, 0);
}

void TimerThread::addEvent(Event* event) {
    State& s = state();
    QX::MutexLock hold(s.mutex);
    if (event)
        s.insert(event);
    else
        s.pending.push_front(nullptr); // dropped, with a message, by the next pass
    s.stop = false;
    if (!s.thread)
        s.thread = QX::Thread::create(&TimerThread::threadFunc, &s, QX::Thread::kPriorityNormal);
    else if (s.pending.front() == event)
        s.condition.broadcast(); // the thread recomputes its sleep
}

void TimerThread::rmvEvent(const Event* event) {
    State& s = state();
    QX::MutexLock hold(s.mutex);
    s.remove(event);
}

void TimerThread::threadFunc(void* arg) {
    State& s = *static_cast<State*>(arg);
    QX::MutexLock hold(s.mutex);
    while (!s.stop) {
        s.processList();
        s.deleteDead();
        if (s.stop)
            break;
        if (s.pending.empty()) {
            s.condition.wait();
        } else {
            const int64_t ms = s.msUntilFirstDue();
            if (ms > 0)
                s.condition.wait(static_cast<unsigned long>(ms / 1000),
                                 static_cast<unsigned long>(ms % 1000));
        }
    }
    s.deleteDead();
    s.thread = nullptr;
    s.condition.broadcast(); // for a destructor waiting for the thread to end
}

QXTimer<ITime>::QXTimer(Event* event) {
    TimerThread::State& s = TimerThread::state();
    QX::MutexLock hold(s.mutex);
    m_event = event;
    if (event) {
        m_interval = event->m_interval;
        event->m_owner = this;
    }
}

QXTimer<ITime>::QXTimer(FuncHandle* callback, uint32_t delaySeconds, uint32_t intervalSeconds)
    : QXTimer(new Event(ITime(ITime().seconds() + delaySeconds), intervalSeconds, callback)) {
    theTimer.addEvent(m_event);
}

QXTimer<ITime>::~QXTimer() {
    TimerThread::State& s = TimerThread::state();
    QX::MutexLock hold(s.mutex);
    Event* event = m_event;
    if (!event)
        return;
    event->m_owner = nullptr;
    m_event = nullptr;
    m_interval = 0;
    // An event that was never scheduled is still ours.
    if (s.remove(event) == TimerThread::State::Removal::NotScheduled)
        delete event;
}

QXTimer<ITime>::Event* QXTimer<ITime>::event() const {
    QX::MutexLock hold(TimerThread::state().mutex);
    return m_event;
}

uint32_t QXTimer<ITime>::interval() const {
    QX::MutexLock hold(TimerThread::state().mutex);
    return m_interval;
}
