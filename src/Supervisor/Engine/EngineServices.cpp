/*
 * Keeps one process-wide slot for each of four services and resolves it at the moment of use, so a
 * service can be replaced or withdrawn while the program runs. An empty slot leads to a default
 * object of the base class, which is why callers get a reference and need no null check.
 */
#include "Supervisor/Engine/EngineServices.h"

#include <atomic>

#include "NetClient/IAdmin.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/IThreadMessage.h"

namespace superengine {

namespace {
// Each service type gets its own fallback, built on the first call even if a service is installed,
// so T must be default-constructible. The acquire load pairs with the release store in install():
// whoever sees the pointer also sees the finished object behind it.
template <class T> T& installedOr(std::atomic<T*>& slot) {
    static T fallback;
    T* p = slot.load(std::memory_order_acquire);
    return p ? *p : fallback;
}
std::atomic<Session*> g_session{nullptr};
std::atomic<ISuperLog*> g_superLog{nullptr};
std::atomic<LogoffScene*> g_logoff{nullptr};
std::atomic<ActionRuntime*> g_actionRuntime{nullptr};
} // namespace

std::optional<AuthToken> Session::token() {
    IAdmin* admin = IAdmin::instance();
    if (!admin || !admin->isLoggedIn())
        return std::nullopt;
    return admin->authToken();
}

bool Session::mayRunFor(unsigned /*userId*/) {
    return false;
}

int32_t Session::schoolYear() {
    IAdmin* admin = IAdmin::instance();
    return admin && admin->isLoggedIn() ? admin->schoolYear() : 0;
}

void Session::install(Session* session) {
    g_session.store(session, std::memory_order_release);
}
Session& Session::installed() {
    return installedOr(g_session);
}

void ISuperLog::logEvent(const QXString<char>&, int, const IVariant&) {}
void ISuperLog::install(ISuperLog* log) {
    g_superLog.store(log, std::memory_order_release);
}
void ISuperLog::installIfNone(ISuperLog* log) {
    ISuperLog* none = nullptr;
    // Check and store are one atomic step, so of two racing callers just one wins; the loser's log
    // is simply not installed.
    g_superLog.compare_exchange_strong(none, log, std::memory_order_acq_rel);
}
bool ISuperLog::isInstalled() {
    return g_superLog.load(std::memory_order_acquire) != nullptr;
}
ISuperLog& ISuperLog::installed() {
    return installedOr(g_superLog);
}

void LogoffScene::install(LogoffScene* runtime) {
    g_logoff.store(runtime, std::memory_order_release);
}
LogoffScene& LogoffScene::installed() {
    return installedOr(g_logoff);
}

void ActionRuntime::install(ActionRuntime* runtime) {
    g_actionRuntime.store(runtime, std::memory_order_release);
}
ActionRuntime& ActionRuntime::installed() {
    return installedOr(g_actionRuntime);
}

} // namespace superengine
