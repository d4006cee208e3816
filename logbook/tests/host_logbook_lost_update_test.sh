#!/usr/bin/env bash
# The log book record under every other holder, run as a detector of lost
# updates and endless waits: writer A (a record of one line, or an import of
# a file) is held at a sample of its file steps (stopped, as Ctrl-Z or a
# debugger stops it; stopped while its folder's lock file is removed, as a
# cleaner of old files removes it; hung past the wait), writer B records a
# line of its own beside it, either at once (its waits answered as past
# their bound, so a case costs no wait) or itself stopped at the same step
# until A has ended; then both go on.  Every line whose command answered
# success is in the day afterwards, and no wait is longer than its bound:
# B, whose waits answer at once, takes no more than ten seconds in all (a
# recorder that waited again for each later run of records took 12), and
# where it waits for real (A hung), ten seconds more than a record takes
# unheld.  About 30 s of wall time, the hung cases' real waits among them.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/../../host/tests/host_test_lib.sh"
cd "$WORK"
DAY=20240601
BOUND_MS=10000
line() { printf '1|0|1|2024-06-01 09:00:00|2024-06-01 11:00:00|10.25|54.5|90|12|%s\n' "$1"; }

# state PID: the process's state letter, empty once it has ended.
state() { awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null || true; }
# held PID: waits until the chart-host that writer PID started has stopped
# at its step, or the writer has ended.
held() {
    local i p
    for ((i = 0; i < 2000; i++)); do
        [[ -z $(state "$1") || $(state "$1") == Z ]] && return 0
        for p in $(pgrep -P "$1" -x chart-host); do [[ $(state "$p") == T ]] && return 0; done
        sleep 0.01
    done
    fail "writer $1 neither stopped nor ended"
}
# writer DIR NAME FAULTS KIND: runs one writer in DIR (a record of the line
# NAME, or an import of the file of lines NAME-1 and NAME-2), leaving its
# exit status and wall milliseconds in DIR/NAME.rc and DIR/NAME.ms.
writer() {
    local dir="$1" name="$2" faults="$3" kind="$4" start rc=0
    start=$(date +%s%N)
    if [[ $kind == record ]]; then
        line "$name" | env ${faults:+ZL_FAULTS="$faults"} "$HOST" logbook --folder "$dir/log" record \
            >"$dir/$name.out" 2>"$dir/$name.err" || rc=$?
    else
        { line "$name-1"; line "$name-2"; } >"$dir/$name.txt"
        env ${faults:+ZL_FAULTS="$faults"} "$HOST" logbook --folder "$dir/log" import "$dir/$name.txt" \
            >"$dir/$name.out" 2>"$dir/$name.err" </dev/null || rc=$?
    fi
    echo "$rc" >"$dir/$name.rc"
    echo $((($(date +%s%N) - start) / 1000000)) >"$dir/$name.ms"
}

# One case, "KIND STEP HOLD ORDER": A (KIND) held at its file step STEP as
# HOLD says (stopped, removed: its lock file removed while stopped, hung:
# B's waits not shortened); B recording meanwhile (now) or stopped at its
# own step STEP until A has ended (after).
run_case() {
    local kind step hold order dir a b rc name want
    read -r kind step hold order <<<"$1"
    dir="$WORK/$kind-$step-$hold-$order"
    mkdir -p "$dir"
    cp -a "$WORK/seeded" "$dir/log"
    writer "$dir" A "stop:files.*:$step" "$kind" &
    a=$!
    held $a
    [[ $hold == removed ]] && rm -f "$dir/log/.zl-lock"
    local bf="fail:locks.wait:0;fail:logbook.append.wait:0"
    [[ $hold == hung ]] && bf=""
    [[ $order == after ]] && bf="stop:files.*:$step"
    writer "$dir" B "$bf" record &
    b=$!
    if [[ $order == now ]]; then
        wait $b
    else
        sleep 0.2
    fi
    # A goes on (kill's own failure: it ended before its step), then B.
    pkill -CONT -P $a -x chart-host 2>/dev/null || true
    wait $a
    while [[ -n $(pgrep -P $b -x chart-host) ]]; do
        pkill -CONT -P $b -x chart-host 2>/dev/null || true
        sleep 0.01
    done
    wait $b
    "$HOST" logbook --folder "$dir/log" dump $DAY >"$dir/dump" 2>"$dir/dump.err" ||
        fail "$1: the day does not dump: $(<"$dir/dump.err")"
    for name in A B; do
        rc=$(<"$dir/$name.rc")
        [[ $rc -eq 0 || $rc -eq 1 ]] || fail "$1: writer $name exits $rc: $(<"$dir/$name.err")"
        [[ $rc -eq 0 ]] || continue
        want=("$name")
        [[ $name == A && $kind == import ]] && want=(A-1 A-2)
        for w in "${want[@]}" seed; do
            grep -q "|$w\$" "$dir/dump" ||
                fail "$1: writer $name answered success, but the day lacks its line $w: $(<"$dir/dump")"
        done
    done
    local bound=$BOUND_MS
    [[ $hold == hung ]] && bound=$((BOUND_MS + UNHELD_MS + 1500))
    (($(<"$dir/B.ms") <= bound)) || fail "$1: writer B took $(<"$dir/B.ms") ms: $(<"$dir/B.err")"
}

# The day every case starts from; what a record takes unheld; the file
# steps of each writer beside that day, sampled.
mkdir seeded
line seed | "$HOST" logbook --folder seeded record >/dev/null
mkdir unheld count
cp -a seeded unheld/log
cp -a seeded count/log
writer "$WORK/unheld" x "" record
UNHELD_MS=$(<unheld/x.ms)
cases=() hung=()
for kind in record import; do
    if [[ $kind == record ]]; then
        n=$(line x | ZL_FAULTS='list:files.*:0' "$HOST" logbook --folder count/log record 2>&1 >/dev/null | grep -c 'ZL_FAULTS step')
    else
        line x >count/x.txt
        n=$(ZL_FAULTS='list:files.*:0' "$HOST" logbook --folder count/log import count/x.txt 2>&1 >/dev/null | grep -c 'ZL_FAULTS step')
    fi
    ((n > 10)) || fail "$kind lists $n file steps"
    for ((s = 0; s < n; s += n / 4)); do
        for hold in stopped removed; do
            for order in now after; do cases+=("$kind $s $hold $order"); done
        done
    done
    hung+=("$kind $((n / 2)) hung now")
done
HOST_TEST_LANES=16 at_once run_case "${hung[@]}" "${cases[@]}"
echo "ok: $((${#hung[@]} + ${#cases[@]})) cases"
