// Platform::SleepWatch: the machine's sleep and wake as the login manager (systemd-logind) announces them on
// the system bus: its "PrepareForSleep" signal, true before the machine sleeps and false once it has woken.
// While it watches, the watch holds a delay lock (a "sleep" inhibitor in "delay" mode): the login manager
// then waits, up to its own limit, until the program says it is ready to sleep (ReadyToSleep) before the
// machine goes down. A new lock is taken after each wake. The watch also tells when the login manager
// removes the program's own desktop session ("SessionRemoved"; the session of XDG_SESSION_ID, else the one
// the login manager names for this process): the user logged out, and the program is to end. The system bus
// is the one of DBUS_SYSTEM_BUS_ADDRESS, or the standard socket. sd-bus stays in the source file; the bus is
// used only by the watch's own thread once it started.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace Platform {

class SleepWatch {
public:
    struct Event {
        bool sleeping = false; // true: about to sleep; false: woken up
        // After a wake: whether a new delay lock is held, and why not.
        bool lockHeld = false;
        std::string lockError;
        // The program's desktop session was removed (`session` names it); `sleeping` is false then.
        bool sessionEnded = false;
        std::string session;
    };
    // Called on the watch's thread, one announcement at a time.
    using Handler = std::function<void(const Event& event)>;

    SleepWatch();
    ~SleepWatch();
    SleepWatch(const SleepWatch&) = delete;
    SleepWatch& operator=(const SleepWatch&) = delete;

    // Connects to the system bus, subscribes to the login manager's announcements, takes the delay lock and
    // starts the watch's thread. False with the reason in `error` (nothing runs then) when there is no system
    // bus or no login manager on it. A bus that does not answer within `timeoutMs` counts as none.
    bool Start(Handler handler, std::string& error, int timeoutMs = 2000);
    // The program is ready for the sleep announced last: the delay lock is released (any thread). Nothing
    // happens once the machine has woken since, or when no lock is held.
    void ReadyToSleep();
    // Unsubscribes, releases the lock, ends the thread and closes the connection. Also done by the
    // destructor.
    void Stop();
    bool Running() const;
    // Whether the delay lock is held now.
    bool HoldsDelayLock() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Platform
