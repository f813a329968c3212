#!/usr/bin/env python3
"""Reference values for the date and time tests, computed with Python's datetime and zoneinfo.

Output, one record per line:
  C year month day hour minute second julian_day serial utc_seconds berlin_seconds
      julian_day: Julian Day Number of the date; serial: days since 1899-12-30 with the time of day as the
      fraction (repr of the float); utc_seconds: the fields read as UTC; berlin_seconds: the fields read as
      local time in Europe/Berlin.
  J julian_day year month day
      the calendar date of a Julian Day Number, sampled across years 1 to 9999.
"""
import calendar
import datetime
import zoneinfo

BERLIN = zoneinfo.ZoneInfo("Europe/Berlin")
JDN_OF_ORDINAL_0 = 1721425  # date(1, 1, 1).toordinal() == 1 is Julian day 1721426
SERIAL_EPOCH = datetime.datetime(1899, 12, 30)

ROWS = [
    (1, 1, 1, 0, 0, 0),
    (1582, 10, 15, 0, 0, 0),
    (1850, 6, 15, 8, 30, 0),
    (1899, 12, 30, 0, 0, 0),
    (1899, 12, 31, 6, 0, 0),
    (1900, 2, 28, 23, 59, 59),
    (1900, 3, 1, 0, 0, 0),
    (1969, 12, 31, 23, 59, 59),
    (1970, 1, 1, 0, 0, 0),
    (1970, 1, 1, 0, 0, 1),
    (1999, 12, 31, 23, 59, 59),
    (2000, 1, 1, 12, 0, 0),
    (2000, 2, 29, 6, 7, 8),
    (2000, 3, 1, 0, 0, 0),
    (2021, 3, 28, 1, 59, 59),   # last second of winter time in Berlin
    (2021, 3, 28, 3, 0, 0),     # first second of summer time
    (2021, 3, 28, 12, 0, 0),
    (2021, 7, 1, 12, 0, 0),
    (2021, 10, 31, 1, 59, 59),  # before the repeated hour
    (2021, 10, 31, 3, 0, 0),    # after it
    (2021, 12, 31, 23, 59, 59),
    (2024, 2, 29, 18, 45, 30),
    (2038, 1, 19, 3, 14, 7),
    (2038, 1, 19, 3, 14, 8),
    (2040, 6, 1, 0, 0, 0),
    (2100, 2, 28, 0, 0, 0),
    (2100, 3, 1, 0, 0, 0),
    (9999, 12, 31, 23, 59, 59),
]

for y, mo, d, h, mi, s in ROWS:
    naive = datetime.datetime(y, mo, d, h, mi, s)
    jdn = naive.date().toordinal() + JDN_OF_ORDINAL_0
    delta = naive - SERIAL_EPOCH
    serial = delta.days + delta.seconds / 86400.0
    utc = calendar.timegm(naive.timetuple())
    berlin = int(naive.replace(tzinfo=BERLIN).timestamp())
    print("C", y, mo, d, h, mi, s, jdn, repr(serial), utc, berlin)

first = datetime.date(1, 1, 1).toordinal()
last = datetime.date(9999, 12, 31).toordinal()
for ordinal in list(range(first, last + 1, 997)) + [last]:
    day = datetime.date.fromordinal(ordinal)
    print("J", ordinal + JDN_OF_ORDINAL_0, day.year, day.month, day.day)
