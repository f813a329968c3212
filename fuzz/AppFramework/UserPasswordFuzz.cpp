// Fuzz target for the remembered password's reader: an arbitrary "UserPassword" text of the user's
// configuration file, decoded from Base64 and tried with every cipher of the login controller's provider
// (no installation key here, so the current cipher refuses; the legacy and built-in ones run their checks).
// The result must be true or false, never a crash, a sanitizer report or an exception.
#include <cstddef>
#include <cstdint>

#include "AppFramework/Communication/IUserLoggedIn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first controller fills the provider; without a data directory it has no installation key.
    static IUserLoggedIn* controller = new IUserLoggedIn(nullptr, nullptr, nullptr);
    (void)controller;
    const QXString<char> stored(reinterpret_cast<const char*>(data), size);
    QXString<char> plain;
    bool current = false;
    IUserLoggedIn::decryptUserPassword(stored, plain, "fuzz", &current);
    return 0;
}
