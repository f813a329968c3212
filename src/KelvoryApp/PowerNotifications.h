// PowerNotifications: the machine's sleep and wake for the application object. The start-up sequencer
// registers at stage 7 and unregisters when it is destroyed. Each announcement of the login manager
// (Platform::SleepWatch) is logged and handed to the main thread, where the application object is told
// ("will sleep": it pauses the runtime, and only then is the login manager's delay lock released; "has
// powered on": it resumes). Without a system bus or a login manager the failure is logged once and the
// program runs on without the notifications. The login manager asks no "may the machine sleep?" question, so
// the application object is never asked that on this platform. The login manager's removal of the program's
// desktop session (the user logged out) is handed on as the program's end.
#pragma once

#include <functional>
#include <string>

#include "AppFramework/GRAPHICS/Video/IWindowCallback.h"
#include "Platform/SleepWatch.h"

class PowerNotifications {
public:
    // Runs a task on the main thread without waiting for it.
    using MainPost = std::function<void(std::function<void()> task)>;
    // Tells the application object (on the main thread); does nothing while there is none.
    using Notify = std::function<void(IWindowCallback::OnPowerNotification_t notification)>;

    PowerNotifications() = default;
    ~PowerNotifications() { unregisterForPowerNotifications(); }
    PowerNotifications(const PowerNotifications&) = delete;
    PowerNotifications& operator=(const PowerNotifications&) = delete;

    // What ends the program when its desktop session is removed (any thread), with the session's name.
    using SessionEnded = std::function<void(const std::string& session)>;

    // True once the announcements are watched; false (logged) when they cannot be.
    bool registerForPowerNotifications(MainPost post, Notify notify, SessionEnded sessionEnded = {});
    // True when nothing was registered or the watch stopped (logged).
    bool unregisterForPowerNotifications();
    bool registered() const { return m_watch.Running(); }

    // What the main thread does for an announcement: tells the application object, then, before a sleep,
    // releases the delay lock.
    void deliver(bool sleeping);

private:
    void announce(const Platform::SleepWatch::Event& event);

    Platform::SleepWatch m_watch;
    MainPost m_post;
    Notify m_notify;
    SessionEnded m_sessionEnded;
};
