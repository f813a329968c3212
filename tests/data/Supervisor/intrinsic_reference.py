#!/usr/bin/python3
"""Reference values for the criteria language's statistics and calendar functions.

  stats LIST...      one line per comma-separated list: mean, median and sample standard deviation (n - 1),
                     each as repr() of the float, "-" where the function has no value
  fields ZONE SEC... one line per instant (seconds since 1970): year month day hour minute second wday in ZONE,
                     wday 0 for Sunday
  todate ZONE F...   one line per comma-separated "year,month,day,hour,minute,second" read as local time in
                     ZONE: the seconds since 1970
"""
import datetime
import statistics
import sys
import zoneinfo


def stats(lists):
    for text in lists:
        values = [float(v) for v in text.split(",") if v]
        mean = repr(statistics.mean(values)) if values else "-"
        median = repr(float(statistics.median(values))) if values else "-"
        stdev = repr(statistics.stdev(values)) if len(values) >= 2 else "-"
        print(mean, median, stdev)


def fields(zone, instants):
    tz = zoneinfo.ZoneInfo(zone)
    for text in instants:
        t = datetime.datetime.fromtimestamp(int(text), tz)
        print(t.year, t.month, t.day, t.hour, t.minute, t.second, t.isoweekday() % 7)


def todate(zone, rows):
    tz = zoneinfo.ZoneInfo(zone)
    for text in rows:
        y, mo, d, h, mi, s = (int(v) for v in text.split(","))
        print(int(datetime.datetime(y, mo, d, h, mi, s, tzinfo=tz).timestamp()))


if __name__ == "__main__":
    command, rest = sys.argv[1], sys.argv[2:]
    if command == "stats":
        stats(rest)
    elif command == "fields":
        fields(rest[0], rest[1:])
    elif command == "todate":
        todate(rest[0], rest[1:])
    else:
        sys.exit("unknown command " + command)
