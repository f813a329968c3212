// Fuzz target for the checks start-up makes on settings from the user's configuration: arbitrary bytes as a
// text value and as a blob go through every decoder. None may throw, crash or report to a sanitizer; a key
// accepted for a length has that length, and an accepted public key is the bytes the key decoder gives. Host
// lists are decoded only when they name no host (no name lookups while fuzzing).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "KelvoryApp/StartupSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QXString<char> text(reinterpret_cast<const char*>(data), size);
    const ByteString bytes(data, size);
    for (const IVariant& value : {IVariant(text), IVariant(bytes)}) {
        const std::optional<ByteString> sized = StartupSettings::decodeKey(value, 32);
        if (sized && sized->size() != 32)
            std::abort();
        const std::optional<ByteString> any = StartupSettings::decodeKey(value, 0);
        if (sized && (!any || *any != *sized))
            std::abort();
        const std::optional<ByteString> publicKey = StartupSettings::decodePublicKey(value);
        if (publicKey && (!any || *any != *publicKey))
            std::abort();
        (void)StartupSettings::decodeBool(value);
        (void)StartupSettings::decodeCommandList(value);
    }
    bool namesNoHost = true;
    for (char c : text)
        namesNoHost = namesNoHost && ((c >= '0' && c <= '9') || c == '.' || c == '/' || c == ',' || c == ' ');
    if (namesNoHost)
        (void)StartupSettings::decodeHosts(IVariant(text));
    return 0;
}
