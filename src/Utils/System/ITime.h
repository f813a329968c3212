// ITime: a point in time in whole seconds since 1970-01-01 00:00:00 UTC, with calendar break-down and
// strftime formatting in local or universal time.
#pragma once

#include <compare>
#include <cstdint>

#include "Utils/Text/QXString.h"

struct tm;

class ITime {
public:
    // The calendar used by break-down and formatting: 0 is the process's local time zone, any other value
    // UTC.
    enum zone : int { ZoneLocal = 0, ZoneUniversal = 1 };

    // The zero time, 1970-01-01 00:00:00 UTC.
    static const ITime null;

    // The current time.
    ITime();
    constexpr explicit ITime(int64_t seconds) noexcept : m_seconds(seconds) {}
    virtual ~ITime() = default;

    int64_t seconds() const noexcept { return m_seconds; }

    ITime& operator+=(int64_t seconds) noexcept {
        m_seconds += seconds;
        return *this;
    }

    // Break the time into UTC or local calendar fields; false when the system cannot represent it.
    bool gmTime(tm& out) const;
    bool localTime(tm& out) const;

    // The time formatted with a strftime pattern, in local time for ZoneLocal and UTC otherwise. "<Date
    // Error>" when the time cannot be broken down; empty when the text produced is empty or needs 128 bytes
    // or more (terminator included).
    QXString<char> toString(const char* pattern, zone z) const;

    // Milliseconds from now until this time; 0 when it is now or past.
    int64_t msecondslater() const;

    friend bool operator==(const ITime& a, const ITime& b) noexcept { return a.m_seconds == b.m_seconds; }
    friend std::strong_ordering operator<=>(const ITime& a, const ITime& b) noexcept {
        return a.m_seconds <=> b.m_seconds;
    }

private:
    int64_t m_seconds;
};
