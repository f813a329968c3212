/*
 * Turns the sleep watch's events into calls on the application object and the session-end handler.
 * An event arrives in announce on the watch's thread, which logs it and posts deliver to the main
 * thread; deliver notifies and, before a sleep, lets the machine go on. The callbacks are shared
 * by both threads without a lock, so they are set before the watch starts.
 */
#include "KelvoryApp/PowerNotifications.h"

#include <string>
#include <utility>

#include "Utils/Log/AppLog.h"
#include "Utils/Log/ILogMgr.h"

bool PowerNotifications::registerForPowerNotifications(MainPost post, Notify notify,
                                                       SessionEnded sessionEnded) {
    // Stored before Start, since an event may arrive on the watch's thread as soon as it runs.
    m_post = std::move(post);
    m_notify = std::move(notify);
    m_sessionEnded = std::move(sessionEnded);
    std::string error;
    if (!m_watch.Start([this](const Platform::SleepWatch::Event& event) { announce(event); }, error)) {
        // A machine without a login manager on a system bus (a container, a minimal system) is no fault of
        // the program's: a warning, not an error.
        QX_LOG(AppLog::kWarning, "RT", "AppSequencer_Linux", "registerForPowerNotifications",
               "PowerManagement: failed to register for power notifications ("
                   << error.c_str()
                   << "); the program runs on without "
                      "them");
        return false;
    }
    QX_LOG(AppLog::kDebug, "RT", "AppSequencer_Linux", "registerForPowerNotifications",
           "PowerManagement: Successfully registered for system power notifications");
    return true;
}

bool PowerNotifications::unregisterForPowerNotifications() {
    // Makes a repeated call harmless: the destructor calls this again after an explicit
    // unregistering.
    if (!m_watch.Running())
        return true;
    m_watch.Stop();
    QX_LOG(AppLog::kDebug, "RT", "AppSequencer_Linux", "unregisterForPowerNotifications",
           "PowerManagement: Unregistered for system power notifications");
    return true;
}

// On the watch's thread: logged here, acted on by the main thread.
void PowerNotifications::announce(const Platform::SleepWatch::Event& event) {
    // A session's end is handled first and returns, so its event is never also taken for a wake,
    // which is what a false sleeping flag would mean below.
    if (event.sessionEnded) {
        QX_LOG(AppLog::kNote, "RT", "AppSequencer_Linux", "powerMgrCallback",
               "The login manager removed the desktop session " << event.session.c_str());
        if (m_sessionEnded)
            m_sessionEnded(event.session);
        return;
    }
    if (event.sleeping) {
        QX_LOG(AppLog::kNote, "RT", "AppSequencer_Linux", "powerMgrCallback",
               "PowerManagement going to SLEEP");
        LOG_REL(0, "PowerManagement (kIOMessageSystemWillSleep) going to SLEEP");
    } else {
        QX_LOG(AppLog::kNote, "RT", "AppSequencer_Linux", "powerMgrCallback",
               "PowerManagement back from a nice siesta");
        LOG_REL(0, "PowerManagement (kIOMessageSystemHasPoweredOn) back from a nice siesta");
        if (!event.lockHeld)
            QX_LOG(AppLog::kWarning, "RT", "AppSequencer_Linux", "powerMgrCallback",
                   "PowerManagement: no delay lock after the wake ("
                       << event.lockError.c_str() << "): the next sleep does not wait for the program");
    }
    // Copied out because the posted task may run after this call has returned, when the event
    // reference may no longer be valid.
    const bool sleeping = event.sleeping;
    if (m_post)
        m_post([this, sleeping] { deliver(sleeping); });
    else
        deliver(sleeping);
}

void PowerNotifications::deliver(bool sleeping) {
    if (m_notify)
        m_notify(sleeping ? IWindowCallback::kPowerWillSleep : IWindowCallback::kPowerWoke);
    // Comes after the notification, so the application object has finished its pause before the
    // lock goes. It runs even without a notify callback, as the sleep would otherwise be held up
    // for nothing. With sleeping false there is nothing to release.
    if (sleeping) {
        m_watch.ReadyToSleep();
        QX_LOG(AppLog::kDebug, "RT", "AppSequencer_Linux", "powerMgrCallback",
               "PowerManagement: ready to sleep, the delay lock is released");
    }
}
