/*
 * Keeps the current login in one atomic pointer, with a null login as fallback.
 */
#include "AppFramework/Communication/Api/UserLogin.h"

#include <atomic>

namespace {
std::atomic<UserLogin*> g_userLogin{nullptr};
} // namespace

UserLogin::~UserLogin() = default;

void UserLogin::install(UserLogin* login) {
    g_userLogin.store(login, std::memory_order_release);
}

UserLogin& UserLogin::installed() {
    static UserLogin nullLogin;
    // Acquire pairs with the release in install, so the login's earlier construction is visible
    // here.
    UserLogin* login = g_userLogin.load(std::memory_order_acquire);
    return login != nullptr ? *login : nullLogin;
}
