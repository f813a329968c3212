/*
 * Checks ITime, a count of seconds since 1970 in 64 bits, and ITimeDate, which formats such a
 * count in local time. Cases sit on both sides of the 32-bit limit and at INT64_MAX, where no
 * calendar date can be produced. The two types differ in details that callers depend on: the
 * default value, the longest text they return and the answer to a time that cannot be formatted.
 */
#include <climits>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport/ScopedTimeZone.h"
#include "Utils/System/ITime.h"
#include "Utils/System/ITimeDate.h"

namespace itimetest {

using testsupport::ScopedTimeZone;


const char* const kIso = "%Y-%m-%d %H:%M:%S";

TEST(ITime, DefaultIsNowAndNullIsZero) {
    // The clock is read on both sides of the constructor, so the test holds even if a second
    // passes in between.
    int64_t before = time(nullptr);
    ITime now;
    int64_t after = time(nullptr);
    EXPECT_GE(now.seconds(), before);
    EXPECT_LE(now.seconds(), after);
    EXPECT_EQ(ITime::null.seconds(), 0);
}

TEST(ITime, AddAndCompare) {
    ITime t(100);
    ITime& same = (t += -40);
    EXPECT_EQ(&same, &t);
    EXPECT_EQ(t.seconds(), 60);
    EXPECT_LT(ITime(59), t);
    EXPECT_EQ(ITime(60), t);
}

TEST(ITime, BreakDownInUtcAndLocal) {
    ScopedTimeZone zone("Europe/Berlin");
    tm fields{};
    ASSERT_TRUE(ITime(2147483648LL).gmTime(fields)); // beyond 32-bit seconds
    // tm counts years from 1900 and months from 0, so 138 and 0 mean January 2038.
    EXPECT_EQ(fields.tm_year, 138);
    EXPECT_EQ(fields.tm_mon, 0);
    EXPECT_EQ(fields.tm_mday, 19);
    EXPECT_EQ(fields.tm_hour, 3);
    EXPECT_EQ(fields.tm_min, 14);
    EXPECT_EQ(fields.tm_sec, 8);

    ASSERT_TRUE(ITime(0).localTime(fields));
    EXPECT_EQ(fields.tm_hour, 1); // CET, UTC+1
    EXPECT_EQ(fields.tm_isdst, 0);

    // The year would be about 292 billion, more than the int tm_year can hold, so both breakdowns
    // report failure.
    EXPECT_FALSE(ITime(INT64_MAX).gmTime(fields));
    EXPECT_FALSE(ITime(INT64_MAX).localTime(fields));
}

TEST(ITime, ToStringInBothZones) {
    ScopedTimeZone zone("Europe/Berlin");
    struct Case {
        int64_t seconds;
        ITime::zone zone;
        const char* pattern;
        const char* expected;
    } cases[] = {
        {0, ITime::ZoneUniversal, kIso, "1970-01-01 00:00:00"},
        {0, ITime::ZoneLocal, kIso, "1970-01-01 01:00:00"},
        // Summer time: UTC+2.
        {1625140800, ITime::ZoneLocal, kIso, "2021-07-01 14:00:00"},
        {1625140800, ITime::ZoneLocal, "%Z", "CEST"},
        {2147483648LL, ITime::ZoneUniversal, kIso, "2038-01-19 03:14:08"},
        // The log line time stamp: no code sets a locale, so this is the POSIX form.
        {1709232330, ITime::ZoneUniversal, "%x %X", "02/29/24 18:45:30"},
        // Any non-zero zone means UTC.
        {0, static_cast<ITime::zone>(7), kIso, "1970-01-01 00:00:00"},
        {0, ITime::ZoneUniversal, "", ""},
        {INT64_MAX, ITime::ZoneUniversal, kIso, "<Date Error>"},
        {INT64_MAX, ITime::ZoneLocal, kIso, "<Date Error>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(ITime(c.seconds).toString(c.pattern, c.zone), c.expected);
    }
}

TEST(ITime, ToStringRefusesTextsOf127CharactersOrMore) {
    ITime t(0);
    // "%Y" gives four characters; the rest is literal.
    std::string fits = std::string(122, 'x') + "%Y"; // 126 characters: fits with its terminator in 127 bytes
    // strftime reports a text that does not fit by returning 0 and leaves the buffer unspecified,
    // so the expected answer is an empty string and not a shortened one.
    std::string tooLong = std::string(123, 'x') + "%Y"; // 127 characters: needs 128 bytes
    EXPECT_EQ(t.toString(fits.c_str(), ITime::ZoneUniversal), std::string(122, 'x') + "1970");
    EXPECT_EQ(t.toString(tooLong.c_str(), ITime::ZoneUniversal), "");
    EXPECT_EQ(t.toString(std::string(200, 'y').c_str(), ITime::ZoneUniversal), "");
    EXPECT_EQ(t.toString(nullptr, ITime::ZoneUniversal), "");
}

TEST(ITime, MillisecondsLater) {
    ITime soon;
    soon += 5;
    int64_t ms = soon.msecondslater();
    // The clock may tick to the next second between the two readings.
    EXPECT_TRUE(ms == 5000 || ms == 4000) << ms;
    // The current time and times gone by give 0, never a negative wait. At INT64_MAX the
    // multiplication by 1000 would overflow, so the result stays at the largest value.
    EXPECT_EQ(ITime().msecondslater(), 0);
    EXPECT_EQ(ITime(0).msecondslater(), 0);
    EXPECT_EQ(ITime(INT64_MAX).msecondslater(), INT64_MAX);
}

TEST(ITimeDate, FormatsLocalTime) {
    ScopedTimeZone zone("Europe/Berlin");
    ITimeDate t(1625140800);
    EXPECT_EQ(t.Format(kIso), "2021-07-01 14:00:00");
    // A 128-byte buffer: 127 characters fit, 128 do not.
    EXPECT_EQ(t.Format((std::string(123, 'x') + "%Y").c_str()), std::string(123, 'x') + "2021");
    EXPECT_EQ(t.Format((std::string(124, 'x') + "%Y").c_str()), "");
    EXPECT_EQ(t.Format(""), "");
    // Unlike ITime::toString, which answers "<Date Error>", Format gives an empty text for a time
    // it cannot break down.
    EXPECT_EQ(ITimeDate(INT64_MAX).Format(kIso), "");
}

TEST(ITimeDate, GetCurrentTime) {
    // A default ITimeDate is 0, whereas a default ITime is the current time; GetCurrentTime() sets
    // the object itself and returns it.
    ITimeDate t;
    EXPECT_EQ(t.seconds(), 0);
    int64_t before = time(nullptr);
    ITimeDate& same = t.GetCurrentTime();
    EXPECT_EQ(&same, &t);
    EXPECT_GE(t.seconds(), before);
    EXPECT_LE(t.seconds(), time(nullptr));
}


} // namespace itimetest
