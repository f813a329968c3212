/*
 * Reads the system clock and formats a stored time in the local zone.
 */
#include "Utils/System/ITimeDate.h"

#include <ctime>

ITimeDate& ITimeDate::GetCurrentTime() {
    m_seconds = static_cast<int64_t>(time(nullptr));
    return *this;
}

QXString<char> ITimeDate::Format(const char* pattern) const {
    time_t t = static_cast<time_t>(m_seconds);
    tm fields{};
    if (pattern == nullptr || localtime_r(&t, &fields) == nullptr)
        return QXString<char>();
    char buffer[128];
    // strftime returns 0 when the text does not fit, which makes the result empty.
    size_t n = strftime(buffer, sizeof buffer, pattern, &fields);
    return QXString<char>(std::string_view(buffer, n));
}
