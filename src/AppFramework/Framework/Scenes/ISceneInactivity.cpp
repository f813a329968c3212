// Scene inactivity and idle time. The per-scene timer runs on the scene's own clock and tells the script
// when no input arrived for its timeout; the process-wide idle time runs on the wall clock and is reported to
// the Supervisor, which logs the learner off or shuts down after its own limits. Main thread only.
#include <ctime>

#include "AppFramework/Framework/Scenes/IScene.h"
#include "Supervisor/Api/SupervisorServices.h"

int64_t IScene::m_actualTimeInactive = 0;
int32_t IScene::m_secondsOut = 30;
bool IScene::m_bIgnoreIdleTime = false;
int64_t IScene::sm_lastIdleUpdate = 0;

namespace {

int64_t systemWallClock() {
    return static_cast<int64_t>(std::time(nullptr));
}

IScene::WallClock g_wallClock = &systemWallClock;

// The Supervisor's log-off limit in seconds.
int32_t logoutLimit() {
    return supapi::SupervisorServices::installed().getInactivityParams().logoutTimeout;
}

void reportIdle(int64_t seconds, bool resumed) {
    supapi::SupervisorServices::installed().HandleInactivity(static_cast<int32_t>(seconds), resumed);
}

} // namespace

void IScene::SetWallClock(WallClock clock) {
    g_wallClock = clock != nullptr ? clock : &systemWallClock;
}

int64_t IScene::WallNow() {
    return g_wallClock();
}

void IScene::ResetIdleTime() {
    m_actualTimeInactive = WallNow();
    m_secondsOut = 30;
}

bool IScene::onEventFilter(IEvent* event) {
    if (event == nullptr)
        return true;
    const int32_t now = m_clock.GetCurrentMS();
    // A fired timer whose period ended before this input fires again 500 ms after it.
    auto rearm = [this]() {
        if (m_inactivityFired && m_lastActivity - m_inactivityBase > int32_t(m_inactivityTimeout))
            m_inactivityBase = m_lastActivity + 500 - int32_t(m_inactivityTimeout);
        m_inactivityFired = false;
    };
    switch (event->m_type) {
    case IEvent::kButtonPressed:
    case IEvent::kButtonReleased:
    case IEvent::kKeyboardChar:
    case IEvent::kScrollWheel: {
        m_lastActivity = now;
        const int64_t wall = WallNow();
        const int64_t idle = wall - m_actualTimeInactive;
        if (idle > 300 || m_secondsOut > 30) {
            if (!(m_bIgnoreIdleTime && logoutLimit() > idle))
                reportIdle(idle, true);
            m_secondsOut = 30;
        }
        m_actualTimeInactive = wall;
        rearm();
        break;
    }
    case IEvent::kPointerMoved:
        m_lastPointerMove = now;
        if (now - m_prevPointerMove < 200)
            rearm();
        m_prevPointerMove = now;
        break;
    default:
        break;
    }
    return true;
}

void IScene::checkInactivity() {
    if (m_inactivityTimeout == 0 || !IsInputEnabled() || m_inactivityFired)
        return;
    const int32_t now = m_clock.GetCurrentMS();
    const int32_t timeout = int32_t(m_inactivityTimeout);
    if (now - m_inactivityBase <= timeout)
        return;
    m_inactivityFired = true;
    const int reason = (now - m_lastActivity <= timeout || now - m_lastPointerMove <= timeout) ? 1 : 2;
    m_lastActivity = now;
    m_inactivityBase = now;
    m_bIgnoreIdleTime = false;
    invokeHandler(kOnInactivity, {IVariant(int32_t(reason))});
}

int32_t IScene::GetTimeSinceLastActivity() const {
    if (m_inactivityTimeout == 0 || m_inactivityFired)
        return 0;
    // Unsigned, so that a base in the future also counts as elapsed.
    const uint32_t elapsed = uint32_t(m_clock.GetCurrentMS()) - uint32_t(m_inactivityBase);
    if (elapsed >= m_inactivityTimeout)
        return 0;
    return int32_t(m_inactivityTimeout - elapsed);
}

void IScene::EnableInput(bool enable) {
    m_bIgnoreIdleTime = false;
    MGroup* content = GetContentGroup();
    if (content != nullptr && content->IsInputEnabled() == enable)
        return;
    if (enable) {
        m_inactivityBase = m_clock.GetCurrentMS();
        // A longer absence keeps the old time, so that it is reported whole.
        const int64_t wall = WallNow();
        if (wall - m_actualTimeInactive <= 1199)
            m_actualTimeInactive = wall;
        m_secondsOut = 30;
        m_lastActivity = m_inactivityBase;
    }
    if (content != nullptr)
        content->SetInputEnabled(enable);
    ISceneGNode::SetInputEnabled(enable);
}

void IScene::UpdateInactiveTime() {
    const int32_t limit = logoutLimit();
    const int64_t now = WallNow();
    if (sm_lastIdleUpdate == 0)
        sm_lastIdleUpdate = now;
    // A gap between two frames longer than the log-off limit (the computer slept). Without a limit
    // configured there is nothing to compare with.
    const int64_t gap = now - sm_lastIdleUpdate;
    if (limit > 0 && gap > limit)
        reportIdle(gap, false);
    sm_lastIdleUpdate = now;
    const int32_t idle = static_cast<int32_t>(now - m_actualTimeInactive);
    if (static_cast<uint32_t>(idle) > static_cast<uint32_t>(m_secondsOut)) {
        if (!(m_bIgnoreIdleTime && limit > idle))
            reportIdle(idle, false);
        m_secondsOut = idle + 30;
    }
}
