/*
 * Connects callers with whichever curriculum engine has been installed. The two providers are
 * std::function objects guarded by one mutex, while the two plain function pointers are atomics.
 * Each starts empty and has its own fallback: the null engine, -1 or an untouched hit list.
 */
#include "Supervisor/Api/SupervisorCalls.h"

#include <atomic>
#include <mutex>

namespace supapi {

namespace {

std::mutex g_providerMutex;
SupervisorCalls::Provider g_provider;
SupervisorCalls::UserProvider g_userProvider;
std::atomic<SupervisorCalls::LoggedInOid> g_loggedInOid{nullptr};
std::atomic<SupervisorCalls::SceneSearch> g_sceneSearch{nullptr};

const std::shared_ptr<SupervisorCalls>& nullEngine() {
    // One object with the base class defaults, made on first use and shared by instance and
    // forUser.
    static const std::shared_ptr<SupervisorCalls> engine = std::make_shared<SupervisorCalls>();
    return engine;
}

} // namespace

EvaluatorCalls::~EvaluatorCalls() = default;
SupervisorCalls::~SupervisorCalls() = default;

std::shared_ptr<SupervisorCalls> SupervisorCalls::instance() {
    Provider provider;
    {
        // Only the copy is made under the lock. The provider then runs unlocked, so it can take
        // long or call install itself without blocking on this mutex.
        std::lock_guard<std::mutex> hold(g_providerMutex);
        provider = g_provider;
    }
    if (provider)
        return provider();
    return nullEngine();
}

std::shared_ptr<SupervisorCalls> SupervisorCalls::forUser(uint32_t uid) {
    UserProvider provider;
    {
        std::lock_guard<std::mutex> hold(g_providerMutex);
        provider = g_userProvider;
    }
    if (provider)
        return provider(uid);
    return nullEngine();
}

void SupervisorCalls::installUserProvider(UserProvider provider) {
    std::lock_guard<std::mutex> hold(g_providerMutex);
    g_userProvider = std::move(provider);
}

int32_t SupervisorCalls::loggedInOid() {
    // Loaded once, so the null test and the call use the same pointer.
    const LoggedInOid query = g_loggedInOid.load(std::memory_order_acquire);
    return query != nullptr ? query() : -1;
}

void SupervisorCalls::installLoggedInOid(LoggedInOid query) {
    g_loggedInOid.store(query, std::memory_order_release);
}

void SupervisorCalls::searchScenes(const QXString<char>& upperFilter, SceneHits& hits) {
    if (const SceneSearch search = g_sceneSearch.load(std::memory_order_acquire))
        search(upperFilter, hits);
}

void SupervisorCalls::installSceneSearch(SceneSearch search) {
    g_sceneSearch.store(search, std::memory_order_release);
}

void SupervisorCalls::install(Provider provider) {
    std::lock_guard<std::mutex> hold(g_providerMutex);
    g_provider = std::move(provider);
}

} // namespace supapi
