#!/usr/bin/env bash
# Ctrl-C (SIGINT) and SIGTERM stop a command at its next safe point: it
# exits 130 with a "stopped" line saying what was done and what not, its
# stores whole, nothing it made left, and the same command run again
# finishes the work, ending where one clean run ends.  Each run is held at
# a file step (ZL_FAULTS stop) while the signal is sent, at several steps
# of the listing run; kills at file steps are finished by a rerun alike.
# A killed or stopped route database creation leaves a whole database under
# its name or nothing, and two roads on one new database take turns.
set -euo pipefail
HOST="$1"
# "K/N": only the K-th of every N parts below, so that N tests share the
# parts out among the lanes (the fixtures every part needs are made by each);
# all of them without it.
SHARE="${2:-1/1}"
source "$(dirname "$0")/host_test_lib.sh"
shopt -s nullglob dotglob
cd "$WORK"

# held SIGNAL STEP ARGS...: runs chart-host held at files.* step STEP (or at
# the ZL_FAULTS stop entry STEP), stdin from $STDIN when set, sends SIGNAL
# there and lets it go on: $rc, $out, $err, and $reached (1: it was held
# there; 0: it ended first).
held() {
    local signal="$1" step="$2" pid i
    shift 2
    [[ $step == stop:* ]] || step="stop:files.*:$step"
    ZL_FAULTS="$step" "$HOST" "$@" <"${STDIN:-/dev/null}" >"$WORK/o" 2>"$WORK/e" &
    pid=$!
    reached=0
    until_stopped $pid && reached=1
    kill -"$signal" $pid 2>/dev/null || true
    let_go $pid
    set +e
    wait $pid
    rc=$?
    set -e
    out=$(<"$WORK/o") err=$(<"$WORK/e")
}
# steps ARGS...: how many files.* steps a clean run of the command takes.
steps() {
    ZL_FAULTS="list:files.*:0" "$HOST" "$@" <"${STDIN:-/dev/null}" 2>&1 >/dev/null | grep -c "^ZL_FAULTS step" || true
}
# stopped WHAT: the run ended as a stopped one does.
stopped() {
    [[ $rc -eq 130 ]] || fail "$1: exit $rc, not 130: $err"
    grep -q "^chart-host [a-z-]*: stopped (SIG\(INT\|TERM\)): " <<<"$err" || fail "$1: no line says it stopped: $err"
    ! grep -q "terminate called\|filesystem error" <<<"$err" || fail "$1: $err"
}
records() { "$HOST" logbook --folder "$1" dump "$2" 2>/dev/null | grep "|rec [0-9]*$" || true; }
no_leftovers() {  # no_leftovers WHAT FOLDER...: no aside file, no change file, no work folder
    local left
    left=$(find "${@:2}" -name '*.zlpart' -o -name '*.lbc' -o -name 'chart-host-*' 2>/dev/null || true)
    [[ -z "$left" ]] || fail "$1 left $left"
}

# Three days of records: 400 lines to import, 150 to record.
for ((i = 0; i < 400; ++i)); do
    printf '1|0|25|2024-06-0%d %02d:%02d:%02d|2024-06-0%d %02d:%02d:%02d|0|0|0|0|rec %d\n' \
        $((1 + i / 150)) $((i % 24)) $((i % 60)) $((i % 53)) $((1 + i / 150)) $((i % 24)) $((i % 60)) $((i % 53)) $i
done >lines.txt
head -150 lines.txt >some.txt
days="20240601 20240602 20240603"
mkdir clean-import clean-record
"$HOST" logbook --folder clean-import import lines.txt >/dev/null
"$HOST" logbook --folder clean-record record <some.txt >/dev/null

# import: a stop between batches keeps what was filed and says how much; a
# second run files the rest and nothing twice.  The run is held while the
# log book reads a batch of 100 records (two reads each, the first reads of
# the run): the first batch, the second, and the last.
mkdir tmp
export TMPDIR="$WORK/tmp"
if in_share 1; then
for at in 0:100 2:200 6:400; do
    step="stop:files.read:${at%:*}"
    rm -rf L && mkdir L
    held INT $step logbook --folder L import lines.txt
    stopped "import held at step $step"
    # The signal reaches the process as it goes on: by the end of that
    # batch, or of a later one.
    filed=$(sed -n 's/.*stopped (SIGINT): \([0-9]*00\) of 400 records of .*lines.txt filed.*/\1/p' <<<"$err")
    [[ -n "$filed" ]] && ((filed >= ${at#*:})) ||
        fail "import held at step $step does not say that ${at#*:} records or a later batch's were filed: $err"
    [[ $(for d in $days; do records L $d; done | wc -l) -eq $filed ]] || fail "import at $step: not $filed records filed"
    no_leftovers "import held at step $step" L tmp
    "$HOST" logbook --folder L import lines.txt >o 2>e || fail "the import's second run: $(<e)"
    ((filed == 0)) || grep -q "^import: $filed lines of .*lines.txt are in the log book already" o ||
        fail "the import's second run does not say what was filed before: $(<o)"
    for d in $days; do
        [[ "$(records L $d)" == "$(records clean-import $d)" ]] || fail "import stopped at $step and run again: day $d differs"
    done
done
fi

# record: a stop ends the reading between two lines, also while it waits
# for the next line (fed by hand); the same lines given again record the
# rest.
if in_share 2; then
for cut in 40 110; do
    rm -rf L fifo && mkdir L && mkfifo fifo
    "$HOST" logbook --folder L record <fifo >o 2>e &
    pid=$!
    exec 3>fifo
    head -$cut some.txt >&3
    sleep 1
    catching $pid 15
    kill -TERM $pid
    set +e
    wait $pid
    rc=$?
    set -e
    exec 3>&-
    err=$(<e)
    stopped "record fed $cut lines"
    grep -q "stopped (SIGTERM): the lines up to line [0-9]* are recorded" <<<"$err" || fail "record fed $cut lines: $err"
    upto=$(sed -n 's/.*the lines up to line \([0-9]*\) are recorded.*/\1/p' <<<"$err")
    [[ $(records L 20240601 | wc -l) -eq $upto ]] || fail "record fed $cut lines: not $upto records recorded"
    "$HOST" logbook --folder L record <some.txt >/dev/null 2>e || fail "record's second run: $(<e)"
    [[ "$(records L 20240601)" == "$(records clean-record 20240601)" ]] || fail "record stopped at $cut and run again"
done
fi

# archive --delete of twelve days: stopped, it is done whole or not at all;
# killed at any file step, its second run finishes it.
mkdir twelve
for ((d = 10; d < 22; ++d)); do
    printf '1|0|25|2024-07-%d 10:00:00|2024-07-%d 12:00:00|0|0|0|0|rec %d\n' $d $d $d
done | "$HOST" logbook --folder twelve record >/dev/null
names=$(cd twelve && ls *.lbk | sed 's/\.lbk$//' | paste -sd'|')
if in_share 3; then
total=$(cp -a twelve probe && steps logbook --folder probe archive probe.arc "$names" --delete)
rm -rf probe probe.arc
for step in 1 $((total / 2)) $((total - 3)); do
    for how in stop kill; do
        rm -rf L L.arc && cp -a twelve L
        if [[ $how == stop ]]; then
            held INT $step logbook --folder L archive L.arc "$names" --delete
            stopped "archive --delete held at step $step"
        else
            set +e
            (ZL_FAULTS="kill:files.*:$step" "$HOST" logbook --folder L archive L.arc "$names" --delete; true) >/dev/null 2>&1
            set -e
        fi
        "$HOST" logbook --folder L archive L.arc "$names" --delete >o 2>e ||
            fail "archive --delete ${how}ped at $step, run again: $(<e)"
        left=(L/*.lbk)
        ((${#left[@]} == 0)) || fail "archive --delete ${how}ped at $step and run again left days: ${left[*]}"
        rm -rf back && mkdir back
        "$HOST" logbook --folder back extract L.arc "$names" >/dev/null || fail "extract after archive ($how, $step)"
        [[ "$(cd back && md5sum *.lbk *.lbt)" == "$(cd twelve && md5sum *.lbk *.lbt)" ]] ||
            fail "the days archived by archive --delete ${how}ped at $step and run again are not the days"
    done
done
fi

# Pictures: a stop before the next picture leaves none of the run's in the
# user's folder, and no aside file; the wizard's copy stops between two
# files and takes back what it copied, before anything is installed.
mkdir Pictures
echo mine >Pictures/notes.txt
if in_share 4; then
total=$(steps toolkit-demo --out probe)
rm -rf probe
for step in 1 $((total / 2)); do
    held INT $step toolkit-demo --out Pictures
    stopped "toolkit-demo held at step $step"
    [[ "$(ls -A Pictures)" == notes.txt ]] || fail "toolkit-demo stopped at $step left $(ls -A Pictures)"
done
"$HOST" toolkit-demo --out Pictures >/dev/null 2>e || fail "toolkit-demo run again: $(<e)"
fi
mkdir cells
for i in 1 2 3; do head -c 200000 /dev/urandom >cells/CELL$i.000; done
if in_share 4; then
held INT stop:shell.copyfiles:0 wizard --install cells --copy copied --keypath keys
stopped "wizard --copy held at its copy"
grep -q "stopped (SIGINT): the wizard has not installed" <<<"$err" || fail "wizard --copy stopped: $err"
[[ -z "$(ls -A copied 2>/dev/null)" ]] || fail "the stopped wizard --copy left $(ls -A copied)"
"$HOST" wizard --install cells --copy copied --keypath keys >/dev/null 2>e || fail "wizard --copy run again: $(<e)"
[[ "$(ls copied)" == "$(ls cells)" ]] || fail "wizard --copy run again copied $(ls copied)"
fi

# route-db create: killed at any of its file steps, it leaves a whole
# route database or nothing under the name, and the same command then
# makes it or says it is there.
if in_share 5; then
total=$(steps route-db create probe.mdb)
rm -f probe.mdb
((total > 2)) || fail "route-db create takes $total file steps"
mkdir -p dbs
for ((step = 0; step < total; ++step)); do
    set +e
    (ZL_FAULTS="kill:files.*:$step" "$HOST" route-db create dbs/R.mdb; true) >/dev/null 2>&1
    set -e
    existed=no
    [[ -e dbs/R.mdb ]] && existed=yes
    set +e
    err=$("$HOST" route-db create dbs/R.mdb 2>&1 >/dev/null); rc=$?
    set -e
    if [[ $existed == yes ]]; then
        [[ $rc -eq 1 && "$err" == *"exists"* ]] || fail "route-db create over the one killed at $step: exit $rc: $err"
    else
        [[ $rc -eq 0 ]] || fail "route-db create after a kill at $step: exit $rc: $err"
    fi
    [[ -z "$(ls dbs | grep -v '^R.mdb$\|^.zl-lock$')" ]] || fail "route-db create killed at $step left $(ls dbs)"
    # What a kill left under the name is a route database the road uses.
    [[ $existed == no ]] || "$HOST" route-demo --db dbs/R.mdb --out ex >/dev/null 2>e ||
        fail "the database a kill at $step left: $(<e)"
    rm -rf dbs/R.mdb ex
done
fi

# A route-demo whose first save fails (each database step from the
# route's creation to the save's commit failing in turn) leaves no route
# without its waypoints in the database.
if in_share 6; then
rm -f R.mdb && "$HOST" route-db create R.mdb >/dev/null
commits=($(ZL_FAULTS="list:ado.*:0" "$HOST" route-demo --db R.mdb --out ex 2>&1 >/dev/null |
    sed -n 's/^ZL_FAULTS step \([0-9]*\) ado.commit$/\1/p'))
((${#commits[@]} >= 2)) || fail "route-demo commits ${#commits[@]} times"
for ((step = commits[0] + 1; step <= commits[1]; ++step)); do
    rm -rf R.mdb ex && "$HOST" route-db create R.mdb >/dev/null
    set +e
    err=$(ZL_FAULTS="fail:ado.*:$step" "$HOST" route-demo --db R.mdb --out ex 2>&1 >/dev/null); rc=$?
    set -e
    bare=$(sqlite3 R.mdb "select NameRoute from Routes r where not exists
        (select 1 from WayPoints w where w.IDRoute = r.IDRoute)")
    [[ -z "$bare" ]] || fail "route-demo with database step $step failing left the route $bare without waypoints: $err"
done
fi

# Two roads on one new database take turns: the second waits while the
# first makes and uses it (held at its first registry step), then finds
# the first one's routes; one that waits past the bound says the database
# is in use.
if in_share 7; then
ZL_FAULTS='stop:registry.*:0' "$HOST" route-controls --db RC.mdb --out rc1 >o1 2>e1 &
first=$!
until_stopped $first || true
set +e
err=$(ZL_FAULTS='fail:locks.wait:0' "$HOST" route-controls --db RC.mdb --out rc2 2>&1 >/dev/null); rc=$?
set -e
[[ $rc -eq 1 && "$err" == *"the route database RC.mdb is in use: another program makes or uses it"* ]] ||
    fail "a second route-controls beside one that holds the new database: exit $rc: $err"
[[ ! -e rc2 ]] || fail "the refused route-controls made its output folder"
ZL_FAULTS='stop:locks.wait:0' "$HOST" route-controls --db RC.mdb --out rc3 >o3 2>e3 &
second=$!
until_stopped $second || fail "a second route-controls does not wait for the first: $(<e3)"
kill -CONT $first $second
set +e
wait $first; rc1=$?
wait $second; rc2=$?
set -e
[[ $rc1 -eq 0 ]] || fail "the first route-controls on a new database: exit $rc1: $(<e1)"
[[ -s RC.mdb ]] || fail "no route database is left"
! grep -q "not a route database" e3 || fail "the second route-controls: $(<e3)"
[[ $rc2 -eq 0 ]] || grep -q "already holds a route" e3 || fail "the second route-controls: exit $rc2: $(<e3)"
fi

# The detector: every command that writes, held at a random file step of
# its run and stopped there, says so and exits 130, leaves nothing of its
# own beside the stores it changes (whole: the second run reads them), and
# the same command run again finishes.  ${INTERRUPT_TRIES:-1} tries each;
# the seed is said when one fails.
if in_share 8; then
seed=${INTERRUPT_SEED:-$RANDOM}
RANDOM=$seed
mkdir -p base/L base/cells
cp lines.txt some.txt base/
cp cells/* base/cells/
cp -a twelve/. base/L/
"$HOST" logbook --folder base/L archive base/A.arc "$names" >/dev/null
# The installation's data root is set once, by a first installation.
mkdir base/other && echo x >base/other/CELL9.000
(cd base && ZL_REGISTRY="$WORK/base/registry" "$HOST" wizard --install other --keypath "$WORK/keyroot" >/dev/null 2>&1) ||
    fail "the first installation"
detect() {  # detect STDIN ARGS...: in a fresh copy of base
    local input="$1" total step before after tries
    shift
    rm -rf D P && cp -a base P && cp -a base D
    total=$(cd P && STDIN="$input" ZL_REGISTRY="$WORK/P/registry" steps "$@")
    ((total > 0)) || fail "detector (seed $seed): $* takes no file step"
    step=$((RANDOM % total))
    before=$(cd D && find . -not -name '*.lbk' -not -name '*.lbt' -not -name '*.arc' -not -name '*.mdb' \
        -not -name .zl-lock -not -path './registry*' | LC_ALL=C sort)
    # A run may take fewer file steps than the listing run did (the
    # recorder's reads beside its writes vary in number): one that ended
    # before its step is held again at an earlier one.
    for ((tries = 0; ; ++tries)); do
        (cd D && STDIN="$input" ZL_REGISTRY="$WORK/D/registry" held INT $step "$@" &&
            declare -p rc err reached >"$WORK/held.vars")
        source "$WORK/held.vars"
        ((reached == 0 && step > 0)) || break
        ((tries < 5)) || fail "detector (seed $seed): $* never came to step $step of $total"
        step=$((RANDOM % step))
        rm -rf D && cp -a base D
    done
    # A run that met no safe point after the stop (it came during the last
    # step) ends its work as a clean run does, and keeps it.
    ((rc != 0)) || return 0
    stopped "detector (seed $seed): $* held at step $step of $total"
    # A run whose work was done when the stop came, and stays, keeps what it
    # made for it and has nothing left to finish.
    [[ "$err" != *"which stays so"* ]] || return 0
    after=$(cd D && find . -not -name '*.lbk' -not -name '*.lbt' -not -name '*.arc' -not -name '*.mdb' \
        -not -name .zl-lock -not -path './registry*' | LC_ALL=C sort)
    [[ "$after" == "$before" ]] ||
        fail "detector (seed $seed): $* stopped at step $step left: $(diff <(echo "$before") <(echo "$after"))"
    (cd D && ZL_REGISTRY="$WORK/D/registry" "$HOST" "$@" <"${input:-/dev/null}" >/dev/null 2>"$WORK/e") ||
        fail "detector (seed $seed): $* stopped at step $step does not finish when run again: $(<e)"
}
for ((try = 0; try < ${INTERRUPT_TRIES:-1}; ++try)); do
    detect "" logbook --folder L import lines.txt
    detect "$WORK/base/some.txt" logbook --folder L record
    detect "" logbook --folder L archive new.arc "$names" --delete
    detect "" logbook --folder L export 20240710 day.txt
    detect "" route-db create R.mdb
    detect "" toolkit-demo --out Pictures
    detect "" wizard --install cells --copy copied --keypath "$WORK/keyroot"
done
fi
