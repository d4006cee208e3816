#!/usr/bin/env bash
# A stop reaches a command wherever it waits or works: a read of a pipe, a
# terminal or a FIFO no one writes ends at Ctrl-C or SIGTERM, so does a
# wait for another program's lock, long before the wait's bound, and the
# long steps (the raster volumes, the 3D build) end at their next file or
# step; a second stop signal, of either kind, ends a command at once, what
# it made removed.  An
# export that the stop met as its file was put in place says that it is
# there and stays.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"

ms() { local us=${EPOCHREALTIME//[!0-9]/}; echo $((us / 1000)); }
# signal_after PID SIGNAL: sends the signal once the process waits (is
# sleeping in the kernel: a read, a poll, a pause); $took: milliseconds
# from the signal to its end, $rc its status.
signal_after() {
    local pid="$1" i start
    for ((i = 0; i < 200; ++i)); do
        in_state "$pid" RDTtWPI || break
        nap 0.05
    done
    nap 0.3
    catching "$pid" "$(kill -l "$2")"
    start=$(ms)
    kill -"$2" "$pid"
    # One that does not end goes after ten seconds, and fails below.
    for ((i = 0; i < 200; ++i)); do
        in_state "$pid" RSDTtWPI || break
        nap 0.05
    done
    kill -KILL "$pid" 2>/dev/null || true
    set +e
    wait "$pid"
    rc=$?
    set -e
    took=$(($(ms) - start))
}
stop_said() {  # stop_said WHAT ERRFILE: exit 130, one stop line, ended within 5 s of the signal
    ((rc == 130)) || fail "$1: exit $rc, not 130: $(<"$2")"
    [[ $(grep -c "^chart-host [a-z0-9-]*: stopped (SIG\(INT\|TERM\)): " "$2") -eq 1 ]] || fail "$1: $(<"$2")"
    ((took < 5000)) || fail "$1: ended $took ms after the signal"
}

# Reads of a pipe whose writer stays (a terminal fed by hand is read alike):
# the command ends at the signal, after answering what it read.
mkfifo pipe
while IFS='|' read -r signal command; do
    exec 3<>pipe
    echo "60 10 61 11" >&3
    $HOST $command <pipe >out 2>err &
    signal_after $! "$signal"
    exec 3>&-
    stop_said "$command reading a pipe ($signal)" err
    grep -q "stopped (SIG$signal): .*line 1" err || fail "$command: $(<err)"
done <<'TABLE'
INT|geodesy inverse
TERM|project
INT|tide-gen tides
TABLE
[[ ! -e tides ]] || fail "tide-gen stopped before its list ended made its folder"

# An import of a FIFO that no program opens for writing.
mkfifo nobody
mkdir book
for signal in TERM INT; do
    $HOST logbook --folder book import nobody >out 2>err &
    signal_after $! $signal
    stop_said "import of a FIFO no one writes ($signal)" err
    grep -q "nothing written" err || fail "import of a FIFO: $(<err)"
done
[[ -z "$(ls book)" ]] || fail "the stopped imports wrote $(ls book)"

# A wait for a day's lock another program holds ends at the signal, not at
# the wait's bound (ten seconds), and says who holds it.
echo "1|0|1|2024-06-01 09:00:00|2024-06-01 11:00:00|10|54|90|12|first" | $HOST logbook --folder book record >/dev/null
python3 - book/.zl-lock held <<'PY' &
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.lockf(fd, fcntl.LOCK_EX)
open(sys.argv[2], "w").close()
time.sleep(60)
PY
holder=$!
for ((i = 0; i < 200; i++)); do [[ -e held ]] && break; sleep 0.05; done
[[ -e held ]] || fail "the lock file was never held"
# Each command of the log book that waits so: its last line says that the
# stop ended the wait, never that it failed before it could stop.
echo "1|0|1|2024-06-02 09:00:00|2024-06-02 11:00:00|10|54|90|12|second" >second.txt
while read -r signal command; do
    [[ -n "$command" ]] || continue
    $HOST logbook --folder book $command <second.txt >out 2>err &
    signal_after $! "$signal"
    ((rc == 130)) || fail "logbook $command stopped in its wait: exit $rc: $(<err)"
    slurp said err
    said=${said%$'\n'}
    [[ "${said##*$'\n'}" == *"stopped (SIG$signal): the stop ended its wait for another program"* ]] ||
        fail "logbook $command stopped in its wait does not say so: $said"
    ((took < 5000)) || fail "logbook $command stopped in its wait ended $took ms after the signal"
done <<'TABLE'
INT dump 20240601
TERM export 20240601 day.txt
INT archive waited.arc 20240601
TERM import second.txt
INT record
TABLE
kill $holder
[[ ! -e day.txt && ! -e waited.arc ]] || fail "a command stopped in its wait left its output"

# Long steps: held at a file step of the work, given the signal, the
# command ends at its next safe point, in a fraction of the time a run
# held there and let go takes to its end.
python3 -c "
import random
random.seed(1)
for i in range(20000): print('%.6f %.6f %.1f' % (60 + random.random() * 0.1, 10 + random.random() * 0.2, 5 + random.random() * 50))
" >soundings.txt
held_stop() {  # held_stop POINT:N SIGNALS... -- ARGS: held at that fault step, sent the signals, let go
    local step="$1" signals=() start
    shift
    while [[ $1 != -- ]]; do signals+=("$1"); shift; done
    shift
    rm -rf vols frame.png
    ZL_FAULTS="stop:$step" $HOST "$@" >out 2>err &
    local pid=$! i
    until_stopped $pid || fail "$* never came to step $step: $(<err)"
    for s in "${signals[@]+"${signals[@]}"}"; do kill -"$s" $pid; done
    start=$(ms)
    kill -CONT $pid
    set +e
    wait $pid
    rc=$?
    set -e
    took=$(($(ms) - start))
}
while IFS='|' read -r step what args; do
    eval "argv=($args)"
    held_stop "$step" -- "${argv[@]}"
    ((rc == 0)) || fail "$what held at $step and let go: exit $rc: $(<err)"
    rest=$took
    rm -rf vols frame.png
    held_stop "$step" INT -- "${argv[@]}"
    stop_said "$what stopped at $step" err
    ((took * 2 < rest || took < 200)) ||
        fail "$what stopped at $step ended $took ms after the signal; its rest takes $rest ms"
    [[ ! -e vols && ! -e frame.png ]] || fail "$what stopped left its output"
    # A second signal of the other kind ends it at once, by a signal,
    # before any safe point, and what it made goes (two of one kind sent to
    # a held process are one).
    for pair in "INT TERM" "TERM INT"; do
        held_stop "$step" $pair -- "${argv[@]}"
        ((rc == 130 || rc == 143)) || fail "$what given SIG${pair/ /, then SIG}: exit $rc: $(<err)"
        ! grep -q "stopped (" err || fail "$what given a second signal went on to a safe point: $(<err)"
        ((took < 5000)) || fail "$what given a second signal ended $took ms after it"
        [[ ! -e vols && ! -e frame.png ]] || fail "$what given a second signal left what it made"
    done
    rm -rf vols frame.png
done <<'TABLE'
files.*:3|hcrf-gen|hcrf-gen vols
files.write:0|scene3d|scene3d --soundings soundings.txt --size 320x240 --out frame.png
TABLE

# An export held as its file is put in place (over an older export, as
# --replace asks): the stop comes too late to undo it, and the last line
# says the file is there and stays; a new file is kept alike.
$HOST logbook --folder book export 20240601 clean.txt >/dev/null
for old in "an older export" ""; do
    rm -f day.txt
    [[ -z "$old" ]] || echo "$old" >day.txt
    held_stop files.rename:0 INT -- logbook --folder book export 20240601 day.txt ${old:+--replace}
    [[ $rc -eq 130 ]] || fail "export stopped at its rename: exit $rc: $(<err)"
    cmp -s day.txt clean.txt || fail "export stopped at its rename left ${old:-no file}: $(<err)"
    grep -q "stopped (SIGINT): day 20240601 was written to .*day.txt whole as the stop came, which stays so" err ||
        fail "export stopped with its file in place: $(<err)"
    ! grep -q "nothing this run made is kept\|export: done" err out || fail "export stopped: $(<out) $(<err)"
done
echo ok
