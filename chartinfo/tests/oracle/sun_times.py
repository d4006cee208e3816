#!/usr/bin/python3
"""Reference sun and twilight times from an ephemeris library.

stdin: JSON list of {"date": "YYYY-MM-DD", "lat": deg, "lon": deg, "zone": hours}
(local time = UT - zone).  stdout: one line per case with four values, the
beginning of twilight (centre 12 degrees below the horizon, morning), sunrise
(centre 5/6 degree below), sunset and the end of twilight, each as minutes
after local midnight of that date, or "none" when the event does not happen
within the local day.
"""
import datetime
import json
import sys

import ephem


def event(observer, start, end, horizon, rising):
    observer.horizon = horizon
    observer.date = start
    try:
        if rising:
            when = observer.next_rising(ephem.Sun(), use_center=True)
        else:
            when = observer.next_setting(ephem.Sun(), use_center=True)
    except (ephem.AlwaysUpError, ephem.NeverUpError):
        return "none"
    if when >= end:
        return "none"
    return "%.3f" % ((when - start) * 24 * 60)


def main():
    for case in json.load(sys.stdin):
        day = datetime.datetime.strptime(case["date"], "%Y-%m-%d")
        start = ephem.Date(day + datetime.timedelta(hours=case["zone"]))
        end = ephem.Date(start + 1)
        observer = ephem.Observer()
        observer.lat = str(case["lat"])
        observer.lon = str(case["lon"])
        observer.elevation = 0
        observer.pressure = 0
        values = [
            event(observer, start, end, "-12", True),
            event(observer, start, end, "-0.8333333333", True),
            event(observer, start, end, "-0.8333333333", False),
            event(observer, start, end, "-12", False),
        ]
        print(" ".join(values))


if __name__ == "__main__":
    main()
