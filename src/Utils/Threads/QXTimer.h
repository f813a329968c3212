// QXTimer<ITime>: bound callbacks run at a time of day, once or every so many seconds, on one process-wide
// timer thread that keeps the pending events sorted by due time and sleeps until the next one. A timer
// handle owns its event: destroying the handle stops the timer.
//
//     // First due after 300 seconds, then every 300 seconds:
//     Guard<QXTimer<ITime> > timer(new QXTimer<ITime>(new FuncHandleM(this, &Store::deprecate), 300, 300));
#pragma once

#include <cstdint>
#include <list>

#include "Utils/Threads/Condition.h"
#include "Utils/System/ITime.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Threads/Thread.h"

class FuncHandle;

template <class T> class QXTimer;

template <> class QXTimer<ITime> {
public:
    // One scheduled callback; the ITime base is its due time. Owned by the timer thread once added, and
    // deleted (with its callback) only by that thread, after it was removed.
    class Event : public ITime {
    public:
        // Owns `callback`. An interval of 0 makes a one-shot event.
        Event(const ITime& due, uint32_t intervalSeconds, FuncHandle* callback);
        ~Event() override;

        Event(const Event&) = delete;
        Event& operator=(const Event&) = delete;

        uint32_t interval() const noexcept { return m_interval; }
        bool removed() const noexcept { return m_removed; }

    private:
        friend class QXTimer<ITime>;

        uint32_t m_interval;
        FuncHandle* m_callback;
        bool m_removed = false;
        // The handle that holds the event, told when the event is deleted; guarded by the timer mutex.
        QXTimer<ITime>* m_owner = nullptr;
    };

    // The one timer thread, QXTimer<ITime>::theTimer. The thread exists only while events are pending.
    class TimerThread {
    public:
        explicit constexpr TimerThread(int) noexcept {}
        // Ends the timer thread, waiting up to 10 seconds for a running callback.
        ~TimerThread();

        TimerThread(const TimerThread&) = delete;
        TimerThread& operator=(const TimerThread&) = delete;

        // Schedules the event (behind the pending events due at the same second) and starts the thread when
        // none runs.
        void addEvent(Event* event);
        // Unschedules the event; it is deleted later by the timer thread. When its callback is running on the
        // timer thread, waits until the callback returns, unless called from that callback.
        void rmvEvent(const Event* event);

    private:
        friend class QXTimer<ITime>;
        struct State;

        // The timer's lists, mutex and condition: made on first use and never freed, so that timers used by
        // static initialisers of other files, and handles destroyed during exit processing after this
        // object, find them.
        static State& state();
        static void threadFunc(void* state);
    };

    static TimerThread theTimer;

    QXTimer() noexcept = default;
    // Holds `event` (not yet scheduled); the caller adds it with theTimer.addEvent.
    explicit QXTimer(Event* event);
    // Makes an event due `delaySeconds` from now, repeating every `intervalSeconds` (0: once), and schedules
    // it. Owns `callback`.
    QXTimer(FuncHandle* callback, uint32_t delaySeconds, uint32_t intervalSeconds);
    // Stops the timer: removes its event, waiting for a running callback unless called on the timer thread.
    virtual ~QXTimer();

    QXTimer(const QXTimer&) = delete;
    QXTimer& operator=(const QXTimer&) = delete;

    // The held event; null once the timer thread has deleted a one-shot event that ran.
    Event* event() const;
    uint32_t interval() const;

private:
    Event* m_event = nullptr;
    uint32_t m_interval = 0;
};
