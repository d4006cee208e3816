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
# the writer beside a held one (B beside A; A, once it goes on, beside B
# stopped at its step), its waits answered at once, takes no more than ten
# seconds in all (a recorder that waited again for each later run of
# records took 12); where B waits for real (A hung), ten seconds more than
# two records unheld (each timed beside one end of B's wait, or at the
# test's start where that took longer).  26 cases, up to 16 at once (each mostly waits):
# about 25 s of wall time, 32 s beside other tests, the hung cases' real
# waits among them.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/../../host/tests/host_test_lib.sh"
cd "$WORK"
DAY=20240601
BOUND_MS=10000
line() { printf '1|0|1|2024-06-01 09:00:00|2024-06-01 11:00:00|10.25|54.5|90|12|%s\n' "$1"; }

# Up to 16 cases poll their processes at once, every few hundredths of a
# second: the polls use no process of their own (in_state, nap).
# now_us: the clock, in microseconds, in REPLY.
now_us() { REPLY=${EPOCHREALTIME//[!0-9]/}; }
# host_pid DIR NAME: the chart-host that writer NAME started, if it has.
host_pid() { REPLY=""; { read -r REPLY <"$1/$2.pid"; } 2>/dev/null || true; }
# held DIR NAME PID: waits until the chart-host that writer NAME (PID) started
# has stopped at its step, or the writer has ended.
held() {
    local i
    for ((i = 0; i < 700; i++)); do
        in_state "$3" RSDtWPI || return 0
        host_pid "$1" "$2"
        [[ -n $REPLY ]] && in_state "$REPLY" T && return 0
        nap 0.03
    done
    fail "writer $2 neither stopped nor ended"
}
# writer DIR NAME FAULTS KIND: runs one writer in DIR (a record of the line
# NAME, or an import of the file of lines NAME-1 and NAME-2), leaving its
# exit status and wall milliseconds in DIR/NAME.rc and DIR/NAME.ms, and its
# chart-host's process id in DIR/NAME.pid.
writer() {
    local dir="$1" name="$2" faults="$3" kind="$4" start rc=0
    now_us; start=$REPLY
    if [[ $kind == record ]]; then
        # The input ends a while after its line: the closing record comes
        # to the recorder's writer after the line's run, a run of its own.
        { line "$name"; [[ $name == B ]] && sleep 0.5; } | env ${faults:+ZL_FAULTS="$faults"} "$HOST" logbook --folder "$dir/log" record \
            >"$dir/$name.out" 2>"$dir/$name.err" &
    else
        { line "$name-1"; line "$name-2"; } >"$dir/$name.txt"
        env ${faults:+ZL_FAULTS="$faults"} "$HOST" logbook --folder "$dir/log" import "$dir/$name.txt" \
            >"$dir/$name.out" 2>"$dir/$name.err" </dev/null &
    fi
    echo $! >"$dir/$name.pid"
    wait $! || rc=$?
    echo "$rc" >"$dir/$name.rc"
    now_us
    echo $(((REPLY - start) / 1000)) >"$dir/$name.ms"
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
    local fast="fail:locks.wait:0;fail:logbook.append.wait:0" af="stop:files.*:$step"
    [[ $order == after ]] && af="$af;$fast"
    writer "$dir" A "$af" "$kind" &
    a=$!
    held "$dir" A $a
    [[ $hold == removed ]] && rm -f "$dir/log/.zl-lock"
    # Beside a record held inside its append, the append lock is B's only
    # wait, and it alone answers at once: its later runs of records must
    # not wait again.
    local bf=$fast
    [[ $kind == record && $step -ge $W ]] && bf="fail:logbook.append.wait:0"
    [[ $hold == hung ]] && bf=""
    [[ $order == after ]] && bf="stop:files.*:$step"
    writer "$dir" B "$bf" record &
    b=$!
    # A hung holder makes B start, wait out its bound for real, then give
    # up what it took: what a record takes unheld is measured beside each
    # end of the wait (a record started with B, one as its wait ends), so
    # B's bound follows whatever load the machine has then.
    local refs=() ref
    if [[ $hold == hung ]]; then
        mkdir "$dir/first" "$dir/last"
        cp -a "$WORK/seeded" "$dir/first/log"
        cp -a "$WORK/seeded" "$dir/last/log"
        writer "$dir/first" x "" record &
        refs+=($!)
        { sleep $((BOUND_MS / 1000)); writer "$dir/last" x "" record; } &
        refs+=($!)
    fi
    if [[ $order == now ]]; then
        wait $b
    else
        sleep 0.2
    fi
    # A goes on (kill's own failure: it ended before its step), then B.
    local since
    now_us; since=$REPLY
    host_pid "$dir" A
    in_state "$REPLY" T && { kill -CONT "$REPLY" 2>/dev/null || true; }
    wait $a
    now_us
    local going=$(((REPLY - since) / 1000))
    # B's writer starts its chart-host at once: its id is there by now.  It
    # is sent on only while it stands stopped: a SIGCONT sent later could
    # meet a sanitized build's leak check at exit, whose tracer stops each
    # thread with a SIGSTOP that a SIGCONT undoes (the check then never ends).
    while in_state $b RSDtTWPI; do
        host_pid "$dir" B
        [[ -n $REPLY ]] && in_state "$REPLY" T && { kill -CONT "$REPLY" 2>/dev/null || true; }
        nap 0.03
    done
    wait $b
    for ref in "${refs[@]+"${refs[@]}"}"; do wait "$ref"; done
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
    # Held by the test, a writer's time is not its own: B's counts while A
    # is held (now), A's once it goes on (after: B, stopped at its step,
    # may hold the day's append lock).
    local bound=$BOUND_MS
    if [[ $hold == hung ]]; then
        # B's work besides its wait: a record's start, and its giving up
        # (a second wait would add ten seconds).
        local first=$(<"$dir/first/x.ms") last=$(<"$dir/last/x.ms")
        ((first > UNHELD_MS)) || first=$UNHELD_MS
        ((last > UNHELD_MS)) || last=$UNHELD_MS
        bound=$((BOUND_MS + first + last + 1500))
    fi
    if [[ $order == now ]]; then
        (($(<"$dir/B.ms") <= bound)) || fail "$1: writer B took $(<"$dir/B.ms") ms of $bound: $(<"$dir/B.err")"
    else
        ((going <= bound)) || fail "$1: writer A took $going ms once it went on: $(<"$dir/A.err")"
    fi
}

# The day every case starts from; what a record takes unheld; the file
# steps of each writer beside that day, sampled.
mkdir seeded
line seed | "$HOST" logbook --folder seeded record >/dev/null
mkdir unheld count
cp -a seeded unheld/log
writer "$WORK/unheld" x "" record
UNHELD_MS=$(<unheld/x.ms)
# Sampled: the steps of the first append to the day (its record's write,
# while it holds the day's append lock, and the flush after it) and one
# before them; the hung holder hangs in that write.  A record's steps come
# in the same order every run.
cases=() hung=()
line y >count/x.txt
for kind in record import; do
    rm -rf count/log
    cp -a seeded count/log
    if [[ $kind == record ]]; then
        line x | ZL_FAULTS='list:files.*:0' "$HOST" logbook --folder count/log record 2>count/steps >/dev/null
    else
        ZL_FAULTS='list:files.*:0' "$HOST" logbook --folder count/log import count/x.txt 2>count/steps >/dev/null
    fi
    n=$(grep -c "ZL_FAULTS step" count/steps)
    # The appends to the day: a record written and flushed, then its remark.
    appends=($(awk '{ k[NR] = $4; at[NR] = $3 }
                    END { for (i = 1; i + 3 <= NR; i++)
                              if (k[i] k[i + 1] k[i + 2] k[i + 3] == "files.writefiles.flushfiles.writefiles.flush")
                                  print at[i] }' count/steps))
    w=${appends[0]:-}
    ((n > 10)) && [[ -n $w ]] || fail "$kind lists $n file steps, no append among them"
    # The import's threads order its steps anew each run: its appends are
    # sampled all, each case's hold landing in or near one of them.
    steps=($((w / 2)) "$w" $((w + 1)))
    [[ $kind == record ]] && W=$w
    [[ $kind == import ]] && steps=("${appends[@]}")
    for s in "${steps[@]}"; do
        for hold in stopped removed; do
            for order in now after; do cases+=("$kind $s $hold $order"); done
        done
    done
    hung+=("$kind $w hung now")
done
HOST_TEST_LANES=16 at_once run_case "${hung[@]}" "${cases[@]}"
echo "ok: $((${#hung[@]} + ${#cases[@]})) cases"
