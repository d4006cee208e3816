#!/usr/bin/env bash
# Two chart-host recorders start one new day at the same moment, pinned to
# one core so that each is cut off anywhere in making the day's files, pair
# after pair: each recorder starts, and the day holds every record of both,
# each with its own remark.
set -euo pipefail
HOST="$1"
PAIRS="${2:-8}"
WORK="$(mktemp -d)"
export ZL_REGISTRY="$WORK/registry"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The one core is the first this test may run on: a test confined to some
# of the machine's cores (CI's share of it, say) keeps to them.
PIN=()
if command -v taskset > /dev/null; then
    cpus=$(taskset -pc $$ 2> /dev/null) && cpu=${cpus##*: } && cpu=${cpu%%[-,]*} &&
        taskset -c "$cpu" true 2> /dev/null && PIN=(taskset -c "$cpu")
fi
EACH=40
for tag in A B; do
    for i in $(seq 0 $((EACH - 1))); do
        printf '4|0|29|2024-06-03 08:00:%02d|2024-06-03 10:00:%02d|%d|0|0|0|%s %d\n' \
            $((i % 60)) $((i % 60)) "$i" "$tag" "$i"
    done > "$WORK/$tag.txt"
done
for p in $(seq 1 "$PAIRS"); do
    day="$WORK/pair$p"
    mkdir "$day"
    "${PIN[@]}" "$HOST" logbook --folder "$day" record < "$WORK/A.txt" > "$day/A.out" 2>&1 &
    first=$!
    "${PIN[@]}" "$HOST" logbook --folder "$day" record < "$WORK/B.txt" > "$day/B.out" 2>&1 &
    second=$!
    wait $first || fail "pair $p, first recorder: $(cat "$day/A.out")"
    wait $second || fail "pair $p, second recorder: $(cat "$day/B.out")"
    "$HOST" logbook --folder "$day" dump 20240603 > "$day/dump.txt" || fail "pair $p: the day does not dump"
    for tag in A B; do
        n=$(awk -F'|' -v t="$tag" '$3 == 29 && $10 == t " " int($6)' "$day/dump.txt" | sort -u | wc -l)
        [[ $n -eq $EACH ]] || fail "pair $p, recorder $tag: $n of $EACH records kept with their own remark"
    done
    [[ $(grep -c '^4|0|29|' "$day/dump.txt") -eq $((2 * EACH)) ]] || fail "pair $p: records beyond those recorded"
    [[ $(grep -c 'LOG BOOK Opened' "$day/dump.txt") -eq 2 ]] || fail "pair $p: not both recorders opened the day"
    ls "$day" | grep -q remarks-without-records && fail "pair $p: a live remark file was set aside"
done
echo "ok"
