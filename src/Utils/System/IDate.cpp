/*
 * Converts between calendar fields, Julian Day Numbers and seconds since 1970. Each constructor
 * leaves a day number and seconds; breakOut works out year, month and day from the day number when
 * they are needed, and m_stale marks them as not yet computed. Both calendar formulas count years
 * from March, so that a leap day falls at the end of a year and needs no special case.
 */
#include "Utils/System/IDate.h"

#include <cmath>
#include <ctime>
#include <limits>

#include "Utils/System/ITime.h"

const uint16_t IDate::sm_daysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

IDate::IDate(const ITime& time, bool local) {
    tm fields{};
    bool ok = local ? time.localTime(fields) : time.gmTime(fields);
    if (!ok) {
        m_dayNumber = comEpoch;
        m_seconds = 0;
        return;
    }
    fromCalendar(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                 fields.tm_sec);
}

IDate::IDate(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute, int16_t second) {
    fromCalendar(year, month, day, hour, minute, second);
}

IDate::IDate(double serial) {
    double x = serial + comEpoch;
    // Anything the day number cannot hold (NaN, infinities, absurd magnitudes from a damaged stream) would
    // make the conversions below undefined; such values keep the serial-day epoch.
    if (!std::isfinite(x) || x <= std::numeric_limits<int32_t>::min() ||
        x >= std::numeric_limits<int32_t>::max())
        return;
    m_dayNumber = static_cast<int32_t>(x);
    // Rounds to the nearest second: serial 1.5 gives day 2415020 and 43,200 seconds. A fraction
    // within half a second of midnight gives 86,400, the end of the same day.
    m_seconds = static_cast<int32_t>((x - m_dayNumber) * 86400.0 + 0.5);
}

int IDate::daysInMonth(int month, int year) {
    if (month < 1 || month > 12)
        return 0;
    int days = sm_daysInMonth[month - 1];
    if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))
        ++days;
    return days;
}

void IDate::fromCalendar(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                         int32_t second) {
    int32_t s = second + hour * 3600 + minute * 60;
    int32_t carried = 0;
    // Exactly 86,400 stays on the same day (the end of that day).
    if (s > 86400) {
        carried = s / 86400;
        s %= 86400;
    }
    m_seconds = s;

    int64_t datePart = unixEpoch;
    // A month outside 1-12 has no length (0), so it is treated like a day that does not exist.
    if (month >= 1 && month <= 12 && day <= daysInMonth(month, year)) {
        int64_t y = month < 3 ? year - 1 : year;
        int64_t m = month < 3 ? month + 9 : month - 3;
        int64_t c = y / 100;
        int64_t a = y % 100;
        // For 1970-01-01 y is 1969 and m is 10, so the sum is 1 + 306 + 693960 + 25202 + 1721119 =
        // 2440588, which is unixEpoch.
        datePart = day + (153 * m + 2) / 5 + (146097 * c) / 4 + (1461 * a) / 4 + 1721119;
    }
    m_dayNumber = static_cast<int32_t>(datePart + carried);
    m_stale = true;
}

void IDate::breakOut() const {
    // Undoes the sum in fromCalendar. For day 2440588 a is 2877875, b is 102035 and d is 1532, so
    // m is 10: January of the year after 1969, day 1.
    int64_t a = 4 * static_cast<int64_t>(m_dayNumber) - 6884477;
    int64_t b = (a % 146097) | 3;
    int64_t d = ((b % 1461 + 4) / 4) * 5 - 3;
    int64_t m = d / 153;
    int64_t year = 100 * (a / 146097) + b / 1461;
    m_day = static_cast<int32_t>((d % 153 + 5) / 5);
    if (m > 9) {
        m_month = static_cast<int32_t>(m - 9);
        ++year;
    } else {
        m_month = static_cast<int32_t>(m + 3);
    }
    m_year = static_cast<int32_t>(year);
    m_stale = false;
}

ITime IDate::toITime(bool local) const {
    if (!local)
        return ITime((static_cast<int64_t>(m_dayNumber) - unixEpoch) * 86400 + m_seconds);
    if (m_stale)
        breakOut();
    tm fields{};
    fields.tm_year = m_year - 1900;
    fields.tm_mon = m_month - 1;
    fields.tm_mday = m_day;
    fields.tm_hour = m_seconds / 3600;
    fields.tm_min = (m_seconds % 3600) / 60;
    fields.tm_sec = m_seconds % 60;
    // -1 lets mktime decide whether daylight saving applies. 86,400 seconds arrive here as hour
    // 24, which mktime carries into the next day.
    fields.tm_isdst = -1;
    return ITime(static_cast<int64_t>(mktime(&fields)));
}
