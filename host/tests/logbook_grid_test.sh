#!/usr/bin/env bash
# The log book grid as its picture shows it: a remark wider than its column
# (an ARPA target's, with its course and speed at the end) widens the
# column and brings the horizontal scroll bar that reaches it; a day whose
# texts fit keeps its columns and shows no scroll bar.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
PIXELS="$(dirname "$0")/png_pixels.py"
WORKSPACE="128,128,128"  # the grid's area below its rows (COLOR_APPWORKSPACE)

picture() {  # picture NAME LINES: records the lines into a log of their own and draws its day
    mkdir "$WORK/$1"
    "$HOST" logbook --folder "$WORK/$1" record <<<"$2" >/dev/null
    "$HOST" logbook-grid --folder "$WORK/$1" --day 20240601 --out "$WORK/$1.png" >"$WORK/$1.txt"
}
# The bottom pixel row of the grid, where its horizontal scroll bar is.
bottom() { python3 "$PIXELS" "$WORK/$1.png" row -10 20 -40; }

picture short "1|0|25|2024-06-01 10:00:00|2024-06-01 12:00:00|0|0|0|0|short"
[[ "$(bottom short)" == "$WORKSPACE" ]] || fail "a day whose texts fit shows a scroll bar: $(bottom short)"

picture arpa "1|0|1|2024-06-01 09:00:00|2024-06-01 11:00:00|10.5|54.25|270|8|
1|0|14|2024-06-01 09:05:00|2024-06-01 11:05:00|10.5|54.25|270|8|7;1.2;00:05"
grep -q "Target N7 dis to CPA 1.2 time to CPA 00:05 .*270.0°  8.0 Kn$" "$WORK/arpa.txt" ||
    fail "the ARPA remark is not the grid's text: $(cat "$WORK/arpa.txt")"
colours=$(bottom arpa)
[[ "$colours" != "$WORKSPACE" ]] || fail "the ARPA remark is cut with no scroll bar to reach it"
grep -qx "0,0,0" <<<"$colours" || fail "no scroll bar arrow drawn at the bottom: $colours"
exit 0
