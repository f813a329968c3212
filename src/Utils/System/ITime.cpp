#include "Utils/System/ITime.h"

#include <cstdint>
#include <ctime>

namespace {

// The process loads its time-zone settings once, before any code asks for local time; a later change of the
// system's zone is not seen unless the process calls tzset itself.
struct TimeZoneLoader {
    TimeZoneLoader() { tzset(); }
} const timeZoneLoader;

// Formats into the fixed 128-byte buffer that every time text of the system uses. A text of 127 characters or
// more counts as not fitting, as does an empty one.
QXString<char> formatTime(const char* pattern, const tm& fields) {
    if (pattern == nullptr)
        return QXString<char>();
    char buffer[128];
    size_t n = strftime(buffer, sizeof buffer - 1, pattern, &fields);
    return QXString<char>(std::string_view(buffer, n));
}

} // namespace

constinit const ITime ITime::null{0};

ITime::ITime() : m_seconds(static_cast<int64_t>(time(nullptr))) {}

bool ITime::gmTime(tm& out) const {
    time_t t = static_cast<time_t>(m_seconds);
    return gmtime_r(&t, &out) != nullptr;
}

bool ITime::localTime(tm& out) const {
    time_t t = static_cast<time_t>(m_seconds);
    return localtime_r(&t, &out) != nullptr;
}

QXString<char> ITime::toString(const char* pattern, zone z) const {
    tm fields{};
    bool ok = z == ZoneLocal ? localTime(fields) : gmTime(fields);
    if (!ok)
        return QXString<char>("<Date Error>");
    return formatTime(pattern, fields);
}

int64_t ITime::msecondslater() const {
    int64_t now = ITime().m_seconds;
    if (m_seconds <= now)
        return 0;
    int64_t ahead = m_seconds - now;
    return ahead > INT64_MAX / 1000 ? INT64_MAX : ahead * 1000;
}
