// IDate: a calendar date with a time of day, held as a Julian Day Number plus seconds since the start of that
// day; convertible to and from ITime and to and from serial-day numbers (days since 1899-12-30, the time of
// day as the fraction).
#pragma once

#include <cstdint>

class ITime;

class IDate {
public:
    // Month lengths of a common year.
    static const uint16_t sm_daysInMonth[12];
    // Day number of 1899-12-30, day 0 of serial-day numbers.
    static constexpr int32_t comEpoch = 2415019;

    // The date and time of day of `time`, in local time when `local` is true, else in UTC.
    IDate(const ITime& time, bool local);
    // From calendar fields. A time of day beyond 86,400 seconds carries whole days into the date; a day or
    // month that does not exist gives 1970-01-01 (plus any carried days).
    IDate(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute, int16_t second);
    // From a serial-day number. A value that is not a finite number of days in range of the day number gives
    // the serial-day epoch, 1899-12-30 00:00:00.
    explicit IDate(double serial);
    virtual ~IDate() = default;

    // The length of `month` (1-12) in `year`, February having 29 days in leap years; 0 for any other month.
    static int daysInMonth(int month, int year);

    // Computes year, month and day from the day number and clears the stale flag.
    void breakOut() const;

    // The ITime of the date and time of day, read as local time when `local` is true (the zone's daylight
    // saving rule at that date applies), else as UTC.
    ITime toITime(bool local) const;

    // Whole days since 1899-12-30 with the time of day as the fraction.
    double serial() const noexcept { return (m_dayNumber - comEpoch) + m_seconds / 86400.0; }

    int32_t dayNumber() const noexcept { return m_dayNumber; }
    int32_t seconds() const noexcept { return m_seconds; }
    bool isStale() const noexcept { return m_stale; }
    // Calendar fields; valid once breakOut() has run (see isStale()).
    int32_t year() const noexcept { return m_year; }
    int32_t month() const noexcept { return m_month; }
    int32_t day() const noexcept { return m_day; }

private:
    // Day number of 1970-01-01, also the date given for a day or month that does not exist.
    static constexpr int32_t unixEpoch = 2440588;

    void fromCalendar(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);

    int32_t m_dayNumber = comEpoch;
    int32_t m_seconds = 0;
    mutable bool m_stale = true;
    mutable int32_t m_year = 0;
    mutable int32_t m_month = 0;
    mutable int32_t m_day = 0;
};
