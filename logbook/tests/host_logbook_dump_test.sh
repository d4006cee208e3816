#!/usr/bin/env bash
# chart-host logbook dump end to end: a day recorded through the recorder
# dumps in either order; with its remark file cut, the day still opens in
# either order and the dump fails (exit 1) on the record it cannot read.
set -euo pipefail
HOST="$1"
WORK="$(mktemp -d)"
export ZL_REGISTRY="$WORK/registry"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$WORK/log"
printf '%s\n' \
    "4|0|29|2024-06-01 08:00:00|2024-06-01 10:00:00|0|0|0|0|A remark long enough to be cut" \
    "1|0|1|2024-06-01 09:00:00|2024-06-01 11:00:00|10.250000|54.500000|90.000000|12.000000|" \
    | "$HOST" logbook --folder "$WORK/log" record > /dev/null
for order in ASC DESC; do
    out=$("$HOST" logbook --folder "$WORK/log" dump 20240601 "select * from Logbook order by UTC $order") \
        || fail "dump $order of a sound day"
    echo "$out" | grep -q "A remark long enough to be cut" || fail "dump $order: $out"
done

truncate -s 8 "$WORK/log/20240601.lbt"
for order in ASC DESC; do
    set +e
    err=$("$HOST" logbook --folder "$WORK/log" dump 20240601 "select * from Logbook order by UTC $order" 2>&1 >/dev/null)
    rc=$?
    set -e
    [[ $rc -eq 1 ]] || fail "dump $order of a day with a cut remark file exits $rc"
    echo "$err" | grep -q "cannot be read" || fail "dump $order: the day did not open the same way: $err"
done
echo "ok"
