#!/usr/bin/env bash
# Another program's hold is waited for a bounded time, never for ever: a
# route export beside one stopped inside its own export (Ctrl-Z) or beside
# a reader's shared lock of the folder's lock file ends within the bound,
# naming the lock file and who holds it, and so do a dump and a recorder
# beside a stopped change of their day; a registration already in the
# registry store ends at once beside a stopped holder of the store, and one
# that would write is refused naming the holder.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"

# timed NAME ARGS...: runs chart-host (armed with $FAULTS when set, stdin
# from the file $STDIN when set), leaving its exit status, stderr and wall
# seconds in NAME.rc, NAME.err and NAME.s.
timed() {
    local name="$1" start rc=0
    shift
    start=$(date +%s%N)
    env ${FAULTS:+ZL_FAULTS="$FAULTS"} "$HOST" "$@" >/dev/null 2>"$name.err" <"${STDIN:-/dev/null}" || rc=$?
    echo "$rc" >"$name.rc"
    echo $((($(date +%s%N) - start) / 1000000000)) >"$name.s"
}
# within NAME EXIT PATTERN SECONDS: the run NAME exited EXIT, said PATTERN,
# and took at most SECONDS.
within() {
    local rc err s
    rc=$(<"$1.rc") err=$(<"$1.err") s=$(<"$1.s")
    [[ $rc -eq $2 ]] || fail "$1: exit $rc, not $2: $err"
    grep -qF -- "$3" <<<"$err" || fail "$1: stderr does not say \"$3\": $err"
    ((s <= $4)) || fail "$1: took $s s, more than $4"
}

for db in A B C; do "$HOST" route-db create $db.mdb >/dev/null; done
mkdir read
"$HOST" route-demo --db C.mdb --out "$WORK/read" >/dev/null  # makes the folder's lock file
"$HOST" route-db create D.mdb >/dev/null

# One route-demo stopped inside its export, holding the exchange file's
# name (its first settings file step); a reader holding the lock file of
# another output folder shared.  A second export into each ends within
# the bound (ten seconds), saying who holds what; both at once.
ZL_FAULTS="stop:profile.*:0" "$HOST" route-demo --db A.mdb --out "$WORK/out" >/dev/null 2>"$WORK/holder.err" &
holder=$!
wait_stopped $holder
python3 - "$WORK/read/.zl-lock" "$WORK/reader.ready" <<'PY' &
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY)
fcntl.lockf(fd, fcntl.LOCK_SH)
open(sys.argv[2], "w").close()
time.sleep(120)
PY
reader=$!
for ((i = 0; i < 200; i++)); do [[ -e "$WORK/reader.ready" ]] && break; sleep 0.05; done
[[ -e "$WORK/reader.ready" ]] || fail "the reader never held the lock file"
# The same while an extract is stopped inside its change of a day: a dump
# of the day and a recorder starting on it say that the day is being
# changed by another program, at whatever step they met it.
mkdir book
echo "1|0|1|2024-06-01 09:00:00|2024-06-01 11:00:00|10|54|90|12|first" |
    "$HOST" logbook --folder book record >/dev/null
"$HOST" logbook --folder book archive day.arc 20240601 >/dev/null
ZL_FAULTS="stop:logbook.change.rename:0" "$HOST" logbook --folder book extract day.arc 20240601 --replace \
    >/dev/null 2>"$WORK/extract.err" &
extract=$!
wait_stopped $extract
echo "1|0|1|2024-06-01 09:30:00|2024-06-01 11:30:00|10|54|90|12|second" >line.txt
timed beside-stopped route-demo --db B.mdb --out "$WORK/out" &
waits=($!)
timed beside-reader route-demo --db D.mdb --out "$WORK/read" &
waits+=($!)
timed dump logbook --folder book dump 20240601 &
waits+=($!)
(STDIN=line.txt; timed record logbook --folder book record) &
waits+=($!)
wait "${waits[@]}"
within dump 1 "day 20240601 is being changed by another program; try again when it ends (it holds the lock file $WORK/book/.zl-lock)" 25
within record 1 "the recorder does not start on $WORK/book: day 20240601 is being changed by another program; try again when it ends" 25
kill -CONT $extract
wait $extract || fail "the stopped extract, let go on, failed: $(<"$WORK/extract.err")"
within beside-stopped 1 "another program holds the lock file $WORK/out/.zl-lock (the route exchange file is in use); try again when it ends" 25
within beside-reader 1 "another program holds the lock file $WORK/read/.zl-lock (the route exchange file is in use); try again when it ends" 25
kill $reader
kill -CONT $holder
wait $holder || fail "the stopped route-demo, let go on, failed: $(<"$WORK/holder.err")"

# A registration already there needs no write: beside a registration
# stopped inside its commit (holding the store's HKLM hive) it ends at once;
# one that would write is refused (its wait cut short), naming the holder.
"$HOST" regsvr Graticule >/dev/null
ZL_FAULTS="stop:registry.open:0" "$HOST" regsvr Almanac >/dev/null 2>"$WORK/holder.err" &
holder=$!
wait_stopped $holder
timed again regsvr Graticule
[[ $(<again.rc) -eq 0 ]] || fail "a registration already there, beside a stopped holder: exit $(<again.rc): $(<again.err)"
(($(<again.s) <= 3)) || fail "a registration already there waited $(<again.s) s for a stopped holder"
FAULTS="fail:registry.wait:0" timed new regsvr Protractor
within new 1 "another program holds it (a change of its HKLM hive is under way)" 5
kill -CONT $holder
wait $holder || fail "the stopped registration, let go on, failed: $(<"$WORK/holder.err")"
"$HOST" regsvr Protractor >/dev/null || fail "nothing is left held: Protractor is refused"
