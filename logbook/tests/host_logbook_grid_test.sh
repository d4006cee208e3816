#!/usr/bin/env bash
# chart-host logbook-grid end to end on a private registry: a day recorded
# through the recorder is shown by the grid control, row by row.
set -euo pipefail
HOST="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export ZL_REGISTRY="$WORK/registry"
mkdir -p "$WORK/log"
printf '%s\n' \
  "1|0|1|2024-06-01 22:00:30|2024-06-02 00:00:30|10.300000|54.500000|91.000000|12.500000|" \
  "3|1|14|2024-06-01 22:05:00|2024-06-02 00:05:00|10.400000|54.520000|270.000000|8.000000|7; 0.8; 12" \
  | "$HOST" logbook --folder "$WORK/log" record > /dev/null
"$HOST" logbook-grid --folder "$WORK/log" --day 20240602 --out "$WORK/grid.png" > "$WORK/out.txt"
grep -q "LOG BOOK Opened" "$WORK/out.txt"
grep -q "^day 20240602: 4 rows, 5 columns$" "$WORK/out.txt"
grep -q "Target N7 dis to CPA 0.8 time to CPA 12 N" "$WORK/out.txt"
grep -q "02.06.2024 00:00:30" "$WORK/out.txt"
grep -q "^track: 0x00000000, 2 values$" "$WORK/out.txt"
test -s "$WORK/grid.png"
if "$HOST" logbook-grid --folder "$WORK/log" --day 2024 --out "$WORK/x.png" 2>/dev/null; then exit 1; fi
echo "logbook-grid host road ok"
