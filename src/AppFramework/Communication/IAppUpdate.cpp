#include "AppFramework/Communication/IAppUpdate.h"

#include <cstring>

namespace {

// The texts of the actions, by value.
constexpr const char* kUpdateActionTexts[] = {"update", "soft", "notify", "ignore", "fail", "unknown"};

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringAsciiCase(const QXString<char>& text, const char* name) {
    const size_t length = std::strlen(name);
    if (text.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (asciiLower(text[i]) != name[i])
            return false;
    return true;
}

} // namespace

IAppUpdate::UpdateAction IAppUpdate::getDefaultAction() {
    return sm_defaultAction.load();
}

void IAppUpdate::setDefaultAction(UpdateAction action) {
    sm_defaultAction.store(action);
}

bool IAppUpdate::getDisableUpdate() {
    return sm_disableUpdate.load();
}

void IAppUpdate::setDisableUpdate(bool disable) {
    sm_disableUpdate.store(disable);
}

void IAppUpdate::actionToString(UpdateAction action, QXString<char>& out) {
    const auto value = static_cast<int32_t>(action);
    out = value >= kUpdate && value < kUnknown ? kUpdateActionTexts[value] : kUpdateActionTexts[kUnknown];
}

IAppUpdate::UpdateAction IAppUpdate::stringToAction(const QXString<char>& text) {
    if (text.empty())
        return kUpdate;
    for (int32_t value = kUpdate; value < kUnknown; ++value)
        if (equalsIgnoringAsciiCase(text, kUpdateActionTexts[value]))
            return static_cast<UpdateAction>(value);
    return kUnknown;
}
