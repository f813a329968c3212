/*
 * Checks IDate, which holds a day number and the seconds of that day, in each direction it
 * converts: calendar fields, serial numbers, UTC and local seconds. reference() supplies a table
 * worked out by a Python script, and the comparison tests walk it row by row, building a date one
 * way and reading it back another. The remaining tests use fixed cases for days that do not exist,
 * carried hours, rounding and values out of range. Tests of local time set the zone first, because
 * the conversions read it from the process.
 */
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTimeZone.h"
#include "Utils/System/IDate.h"
#include "Utils/System/ITime.h"

namespace idatetest {

using testsupport::ScopedTimeZone;


// The day number of 1970-01-01, which IDate also gives for calendar dates that do not exist.
constexpr int32_t kUnixEpochDay = 2440588;

// A date with its values as computed by Python's datetime and zoneinfo
// (tests/data/Utils/calendar_reference.py).
struct ReferenceDate {
    int y, mo, d, h, mi, s;
    int32_t julianDay;
    // Days since 1899-12-30, with the time of day as the fraction: noon on 2000-01-01 is 36526.5.
    double serial;
    // Seconds since 1970 when the clock reading above is taken as UTC; the next field takes the
    // same reading as Berlin time.
    int64_t utc;
    int64_t berlin;
};
struct ReferenceDay {
    int32_t julianDay;
    int y, mo, d;
};

struct Reference {
    std::vector<ReferenceDate> dates;
    std::vector<ReferenceDay> days;
};

// The static is filled by the lambda on the first call, so the script runs once and later calls
// share the table. A script that prints nothing leaves both lists empty and loops over them would
// pass unnoticed, hence the size assertions in the tests.
const Reference& reference() {
    static const Reference ref = [] {
        Reference r;
        std::istringstream in(
            testsupport::runProgram({"python3", testsupport::dataPath("Utils/calendar_reference.py")}));
        std::string kind;
        while (in >> kind) {
            if (kind == "C") {
                ReferenceDate c{};
                std::string serial;
                in >> c.y >> c.mo >> c.d >> c.h >> c.mi >> c.s >> c.julianDay >> serial >> c.utc >> c.berlin;
                // Read as a word and converted by strtod, which also takes hexadecimal floats, a
                // form stream extraction does not handle reliably. The tests compare the result
                // exactly, so no bit may be lost here.
                c.serial = std::strtod(serial.c_str(), nullptr);
                r.dates.push_back(c);
            } else {
                ReferenceDay j{};
                in >> j.julianDay >> j.y >> j.mo >> j.d;
                r.days.push_back(j);
            }
        }
        return r;
    }();
    return ref;
}

IDate calendarDate(const ReferenceDate& c) {
    return IDate(static_cast<int16_t>(c.y), static_cast<int16_t>(c.mo), static_cast<int16_t>(c.d),
                 static_cast<int16_t>(c.h), static_cast<int16_t>(c.mi), static_cast<int16_t>(c.s));
}

std::string label(const ReferenceDate& c) {
    std::ostringstream out;
    out << c.y << '-' << c.mo << '-' << c.d << ' ' << c.h << ':' << c.mi << ':' << c.s;
    return out.str();
}

TEST(IDate, CalendarConversionsMatchPython) {
    ASSERT_FALSE(reference().dates.empty());
    for (const ReferenceDate& c : reference().dates) {
        SCOPED_TRACE(label(c));
        int32_t secondsOfDay = c.h * 3600 + c.mi * 60 + c.s;

        IDate date = calendarDate(c);
        // A new date is stale: its year, month and day are to be read only after breakOut() has
        // derived them from the day number.
        EXPECT_TRUE(date.isStale());
        EXPECT_EQ(date.dayNumber(), c.julianDay);
        EXPECT_EQ(date.seconds(), secondsOfDay);
        EXPECT_EQ(date.serial(), c.serial);
        EXPECT_EQ(date.toITime(false).seconds(), c.utc);
        date.breakOut();
        EXPECT_FALSE(date.isStale());
        EXPECT_EQ(date.year(), c.y);
        EXPECT_EQ(date.month(), c.mo);
        EXPECT_EQ(date.day(), c.d);

        IDate fromSerial(c.serial);
        EXPECT_EQ(fromSerial.dayNumber(), c.julianDay);
        EXPECT_EQ(fromSerial.seconds(), secondsOfDay);

        // The opposite direction: the seconds are split into a day and a remainder, which have to
        // match those of the date built from fields.
        IDate fromUtc(ITime(c.utc), false);
        EXPECT_EQ(fromUtc.dayNumber(), c.julianDay);
        EXPECT_EQ(fromUtc.seconds(), secondsOfDay);
    }
}

// Local conversions in a zone with daylight saving time; the table has dates on both sides of the March and
// October changes.
TEST(IDate, LocalConversionsMatchPythonAcrossDaylightSaving) {
    ScopedTimeZone zone("Europe/Berlin");
    for (const ReferenceDate& c : reference().dates) {
        SCOPED_TRACE(label(c));
        IDate date = calendarDate(c);
        EXPECT_EQ(date.toITime(true).seconds(), c.berlin);

        // The way back works only for readings that exist in Berlin. 02:30 on the morning of the
        // March change is skipped by the clock, so a row with it could not pass.
        IDate fromLocal(ITime(c.berlin), true);
        EXPECT_EQ(fromLocal.dayNumber(), c.julianDay);
        EXPECT_EQ(fromLocal.seconds(), c.h * 3600 + c.mi * 60 + c.s);
    }
}

TEST(IDate, LocalClockJumpsAtTheSpringChange) {
    ScopedTimeZone zone("Europe/Berlin");
    const int64_t lastWinterSecond = 1616893199; // 2021-03-28 00:59:59 UTC, 01:59:59 CET
    IDate before(ITime(lastWinterSecond), true);
    IDate after(ITime(lastWinterSecond + 1), true);
    EXPECT_EQ(before.seconds(), 1 * 3600 + 59 * 60 + 59);
    EXPECT_EQ(after.seconds(), 3 * 3600); // 03:00:00 CEST
    EXPECT_EQ(after.dayNumber(), before.dayNumber());
    // Local noon that day is 10:00 UTC, an hour earlier than in winter.
    EXPECT_EQ(IDate(2021, 3, 28, 12, 0, 0).toITime(true).seconds() -
                  IDate(2021, 3, 28, 12, 0, 0).toITime(false).seconds(),
              -2 * 3600);
}

TEST(IDate, BreakOutMatchesPythonAcrossTheCalendar) {
    // Guards the loop below, which would succeed without checking anything if the table were
    // empty.
    ASSERT_GT(reference().days.size(), 1000u);
    for (const ReferenceDay& j : reference().days) {
        // Turns the day number into a serial: 2451545 - 2415019 gives 36526 for 2000-01-01. Adding
        // 0.0 makes the argument a double, as the serial constructor takes.
        IDate date(j.julianDay - IDate::comEpoch + 0.0);
        ASSERT_EQ(date.dayNumber(), j.julianDay);
        date.breakOut();
        ASSERT_EQ(date.year(), j.y) << j.julianDay;
        ASSERT_EQ(date.month(), j.mo) << j.julianDay;
        ASSERT_EQ(date.day(), j.d) << j.julianDay;
        // And back through the calendar constructor.
        ASSERT_EQ(IDate(j.y, j.mo, j.d, 0, 0, 0).dayNumber(), j.julianDay);
    }
}

TEST(IDate, CalendarEdges) {
    struct Case {
        int16_t y, mo, d, h, mi, s;
        int32_t dayNumber;
        int32_t seconds;
    } cases[] = {
        {1970, 1, 1, 0, 0, 0, kUnixEpochDay, 0},
        {2000, 2, 29, 0, 0, 0, 2451604, 0},
        // Days that do not exist give 1970-01-01.
        {1900, 2, 29, 0, 0, 0, kUnixEpochDay, 0},
        {2021, 4, 31, 0, 0, 0, kUnixEpochDay, 0},
        {2021, 4, 31, 10, 0, 0, kUnixEpochDay, 36000},
        // Months outside 1-12 are treated the same way.
        {2021, 0, 1, 0, 0, 0, kUnixEpochDay, 0},
        {2021, 13, 1, 0, 0, 0, kUnixEpochDay, 0},
        {2021, -1, 1, 0, 0, 0, kUnixEpochDay, 0},
        {2021, 32767, 1, 0, 0, 0, kUnixEpochDay, 0},
        // More than a day of seconds carries whole days; exactly one day does not.
        {2020, 1, 1, 25, 0, 0, 2458851, 3600},
        {2020, 1, 1, 24, 0, 0, 2458850, 86400},
        {2020, 1, 1, 0, 1440, 1, 2458851, 1},
        {2020, 12, 31, 49, 0, 0, 2459217, 3600}, // into the next year
        {2021, 4, 31, 48, 0, 1, kUnixEpochDay + 2, 1},
    };
    // Hours are turned into seconds before days are carried: 25:00 is 90000, which leaves 3600 on
    // the next day, while 24:00 is exactly 86400 and stays. The carry also applies to the
    // replacement day, so 48:00:01 on April 31 ends two days after 1970-01-01.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.y << '-' << c.mo << '-' << c.d << ' ' << c.h << ':' << c.mi << ':' << c.s);
        IDate date(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_EQ(date.dayNumber(), c.dayNumber);
        EXPECT_EQ(date.seconds(), c.seconds);
    }
    // The calendar fields have to follow the carry, so the day read back is 2 although 1 was
    // passed in.
    IDate carried(2020, 1, 1, 25, 0, 0);
    carried.breakOut();
    EXPECT_EQ(carried.day(), 2);
    EXPECT_EQ(IDate(1970, 1, 1, 0, 0, 0).toITime(false).seconds(), 0);
}

TEST(IDate, SerialNumbers) {
    IDate epoch(0.0);
    EXPECT_EQ(epoch.dayNumber(), IDate::comEpoch);
    EXPECT_EQ(epoch.seconds(), 0);
    // A quarter of 86400 seconds is 21600, six o'clock.
    IDate quarter(1.25);
    EXPECT_EQ(quarter.dayNumber(), IDate::comEpoch + 1);
    EXPECT_EQ(quarter.seconds(), 6 * 3600);
    EXPECT_EQ(IDate(2000, 1, 1, 12, 0, 0).serial(), 36526.5);
    // The seconds round to the nearest second.
    EXPECT_EQ(IDate(0.4 / 86400).seconds(), 0);
    EXPECT_EQ(IDate(0.6 / 86400).seconds(), 1);

    // Values a damaged stream may hold keep the serial epoch instead of overflowing the day number.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(), 1e300, -1e300, 3e9}) {
        // NaN makes every ordered comparison false, so a range check has to be written to reject
        // it. 3e9 is finite but above 2147483647, too large for the 32-bit day number.
        IDate date(bad);
        EXPECT_EQ(date.dayNumber(), IDate::comEpoch) << bad;
        EXPECT_EQ(date.seconds(), 0) << bad;
    }
}

TEST(IDate, BreakOutKnownDays) {
    IDate y2k(2451545 - IDate::comEpoch + 0.0);
    y2k.breakOut();
    EXPECT_EQ(y2k.year(), 2000);
    EXPECT_EQ(y2k.month(), 1);
    EXPECT_EQ(y2k.day(), 1);
    IDate epoch(0.0);
    epoch.breakOut();
    EXPECT_EQ(epoch.year(), 1899);
    EXPECT_EQ(epoch.month(), 12);
    EXPECT_EQ(epoch.day(), 30);
}

// The month comes first. 2000 is a leap year because 400 divides it, 2100 is not, and a month
// outside 1-12 has 0 days.
TEST(IDate, DaysInMonth) {
    EXPECT_EQ(IDate::daysInMonth(2, 2000), 29);
    EXPECT_EQ(IDate::daysInMonth(2, 2024), 29);
    EXPECT_EQ(IDate::daysInMonth(2, 2100), 28);
    EXPECT_EQ(IDate::daysInMonth(2, 2023), 28);
    EXPECT_EQ(IDate::daysInMonth(4, 2024), 30);
    EXPECT_EQ(IDate::daysInMonth(12, 2024), 31);
    EXPECT_EQ(IDate::daysInMonth(0, 2024), 0);
    EXPECT_EQ(IDate::daysInMonth(13, 2024), 0);
}

TEST(IDate, BeyondThe32BitClock) {
    int64_t t = IDate(2040, 6, 1, 0, 0, 0).toITime(false).seconds();
    EXPECT_GT(t, int64_t{INT32_MAX});
    EXPECT_EQ(t, 2222121600);
}

TEST(IDate, FromTimeThatCannotBeBrokenDown) {
    // The year of this time does not fit the int in a tm, so the breakdown fails and the date
    // stays at 1899-12-30, midnight.
    IDate date(ITime(INT64_MAX), false);
    EXPECT_EQ(date.dayNumber(), IDate::comEpoch);
    EXPECT_EQ(date.seconds(), 0);
}


} // namespace idatetest
