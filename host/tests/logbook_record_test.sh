#!/usr/bin/env bash
# logbook record refuses a line whose data the record cannot hold, naming
# the line and the field, and stores nothing of it: a field that is no
# number (which the exchange would read as 0, a position at 0°00' S 0°00' W)
# and, for a record that carries a position, a latitude, longitude, course
# or speed beyond what the record's text shows.  Good lines around it are
# stored; the run exits 1.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
day="2024-06-01 09:00:00|2024-06-01 11:00:00"
n=0
while IFS='#' read -r line said; do
    [[ -n "$line" ]] || continue
    LOG="$WORK/log$((++n))"
    mkdir "$LOG"
    set +e
    err=$(printf '1|0|1|%s|10|54|90|12|kept\n%s\n' "$day" "$line" | "$HOST" logbook --folder "$LOG" record 2>&1 >/dev/null)
    rc=$?
    set -e
    [[ $rc -eq 1 ]] || fail "record of '$line': exit $rc: $err"
    grep -qF "chart-host logbook: line 2: $said; left out" <<<"$err" || fail "record of '$line': $err"
    dump=$("$HOST" logbook --folder "$LOG" dump 20240601)
    grep -q "kept" <<<"$dump" || fail "record of '$line': the good line is not stored: $dump"
    ! grep -q "refused" <<<"$dump" || fail "record of '$line': the line refused is stored: $dump"
done <<TABLE
1|0|1|$day|nan|nan|0|0|refused#Data1 'nan' is no number
1|0|1|$day|10|54|inf|0|refused#Data3 'inf' is no number
1|0|25|$day|10|54|90|12 kn|refused#Data4 '12 kn' is no number
1|0|1|$day|10|200|90|12|refused#Data2, the latitude, 200 lies outside -90 to 90 degrees
1|0|2|$day|-400|54|90|12|refused#Data1, the longitude, -400 lies outside -360 to 360 degrees
1|0|1|$day|10|54|720|12|refused#Data3, the course, 720 lies outside -360 to 360 degrees
1|0|16|$day|10|54|90|-5|refused#Data4, the speed, -5 lies outside 0 to 1000 knots
1|0|21|$day|10|-91|0|0|refused#Data2, the latitude, -91 lies outside -90 to 90 degrees
TABLE

# What the record can hold is stored: the ends of each range, empty data
# fields (0), and data of a record that carries no position.
LOG="$WORK/good"
mkdir "$LOG"
"$HOST" logbook --folder "$LOG" record >/dev/null 2>"$WORK/err" <<LINES || fail "good lines: exit $?: $(cat "$WORK/err")"
1|0|1|$day|-360|-90|360|0|ends low
1|0|2|$day|360|90|-360|1000|ends high
1|0|21|$day|10|54|720|-5|MOB takes no course
1|0|27|$day|50000|400|||scale
1|0|29|$day|||||remark only
LINES
[[ ! -s "$WORK/err" ]] || fail "good lines: $(cat "$WORK/err")"
[[ $("$HOST" logbook --folder "$LOG" dump 20240601 | wc -l) -eq 7 ]] || fail "good lines: not all stored"
exit 0
