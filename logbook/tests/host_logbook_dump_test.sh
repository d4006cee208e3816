#!/usr/bin/env bash
# chart-host logbook dump end to end: a day recorded through the recorder
# dumps in either order; with its remark file cut, the day still opens in
# either order and the dump fails (exit 1) on the record it cannot read.
# Reading never makes or empties a day file: a day without files is "no log
# book", a remark file without its record file a damaged day.  Records that
# cannot be written (a file-size limit) make record fail, and the day keeps
# a whole beginning of its records, never one with a gap.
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

expect_fail() {  # expect_fail TEXT COMMAND...: exit 1 with TEXT on stderr
    local text="$1"; shift
    set +e
    err=$("$@" 2>&1 >/dev/null)
    rc=$?
    set -e
    [[ $rc -eq 1 ]] || fail "$* exits $rc"
    echo "$err" | grep -q "$text" || fail "$*: $err"
}
expect_fail "no log book for day 20240605" "$HOST" logbook --folder "$WORK/log" dump 20240605
expect_fail "no log book for day 20240605" \
    "$HOST" logbook-grid --folder "$WORK/log" --day 20240605 --out "$WORK/grid.png"
[[ ! -e "$WORK/log/20240605.lbk" && ! -e "$WORK/log/20240605.lbt" ]] || fail "a read made day files"
remarks=$(stat -c %s "$WORK/log/20240601.lbt")
rm "$WORK/log/20240601.lbk"
expect_fail "day 20240601 is damaged" "$HOST" logbook --folder "$WORK/log" dump 20240601
expect_fail "day 20240601 is damaged" \
    "$HOST" logbook-grid --folder "$WORK/log" --day 20240601 --out "$WORK/grid.png"
[[ $(stat -c %s "$WORK/log/20240601.lbt") -eq $remarks && ! -e "$WORK/log/20240601.lbk" ]] \
    || fail "a read touched a damaged day"

mkdir -p "$WORK/full"
for i in $(seq 0 2999); do
    printf '1|0|1|2024-06-02 08:%02d:%02d|2024-06-02 08:%02d:%02d|%d|0|0|0|\n' \
        $((i / 60)) $((i % 60)) $((i / 60)) $((i % 60)) "$i"
done > "$WORK/lines.txt"
set +e
# The limit holds for the recorder's files only: what it says on stderr goes
# through a pipe to a writer the limit does not reach.
( trap '' XFSZ; ulimit -f 40; "$HOST" logbook --folder "$WORK/full" record < "$WORK/lines.txt" 2>&1 \
    > "$WORK/record.out" ) | cat > "$WORK/record.err"
rc=${PIPESTATUS[0]}
set -e
[[ $rc -eq 1 ]] || fail "record past a file-size limit exits $rc: $(cat "$WORK/record.out")"
# A record the recorder refused at once is a line left out; one it had taken
# and could not write is a record not stored: which of the two a record meets
# depends on when the writer reaches the limit.
grep -qE "records not stored|lines left out" "$WORK/record.err" \
    || fail "record did not say what it lost: $(tail -n 3 "$WORK/record.err")"
"$HOST" logbook --folder "$WORK/full" dump 20240602 > "$WORK/dump.txt" || fail "dump after a failed write"
kept=$(grep -c '^1|0|1|' "$WORK/dump.txt" || true)
(( kept < 3000 )) || fail "$kept records kept past the limit"
# The kept records (a batch that failed is kept whole or not at all) are the
# first ones, in order: no gap.
gap=$( { grep '^1|0|1|' "$WORK/dump.txt" || true; } | cut -d'|' -f6 \
    | awk '{ if ($1 + 0 != NR - 1) { print "record", NR, "holds", $1; exit } }')
[[ -z "$gap" ]] || fail "the day has a gap: $gap"
# The count record prints is the count the day holds.
printed=$(sed -n 's/^\([0-9]*\) records recorded$/\1/p' "$WORK/record.out")
[[ "$printed" == "$kept" ]] || fail "record printed $printed records, the day holds $kept"

# A day that cannot be read is said so, with the form it takes.
for cmd in "logbook --folder $WORK/log dump 2024-06-01" "logbook --folder $WORK/log export 20240631 $WORK/x.txt" \
           "logbook-grid --folder $WORK/log --day 1.6.2024 --out $WORK/grid.png"; do
    set +e
    err=$("$HOST" $cmd 2>&1 >/dev/null)
    rc=$?
    set -e
    [[ $rc -eq 2 ]] || fail "$cmd exits $rc"
    grep -q "cannot be read; .*takes the form YYYYMMDD" <<<"$err" || fail "$cmd: $err"
done
# Two processes recording into one day at once: every record each one was
# told is in the day file, with its own remark.
mkdir -p "$WORK/two"
for tag in A B; do
    for i in $(seq 0 1499); do
        printf '4|0|29|2024-06-03 08:%02d:%02d|2024-06-03 10:%02d:%02d|%d|0|0|0|%s %d\n' \
            $((i / 60)) $((i % 60)) $((i / 60)) $((i % 60)) "$i" "$tag" "$i"
    done > "$WORK/two-$tag.txt"
done
"$HOST" logbook --folder "$WORK/two" record < "$WORK/two-A.txt" > "$WORK/two-A.out" 2>&1 &
pid=$!
"$HOST" logbook --folder "$WORK/two" record < "$WORK/two-B.txt" > "$WORK/two-B.out" 2>&1 \
    || fail "second recorder: $(cat "$WORK/two-B.out")"
wait $pid || fail "first recorder: $(cat "$WORK/two-A.out")"
"$HOST" logbook --folder "$WORK/two" dump 20240603 > "$WORK/two.txt" || fail "dump of the day two processes wrote"
for tag in A B; do
    n=$(awk -F'|' -v t="$tag" '$3 == 29 && $10 == t " " int($6)' "$WORK/two.txt" | sort -u | wc -l)
    [[ $n -eq 1500 ]] || fail "process $tag: $n of 1500 records kept with their own remark"
done
[[ $(grep -c '^4|0|29|' "$WORK/two.txt") -eq 3000 ]] || fail "records beyond the 3000 recorded"
echo "ok"
