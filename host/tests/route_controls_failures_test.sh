#!/usr/bin/env bash
# route-controls with its database steps failing one at a time (ZL_FAULTS,
# as a user could arm chart-host), one step of each run of steps of one kind
# as a listing run names them: a run that exits 0 shows the rows of a clean
# run, said nothing on stderr and left the database holding the port its
# routes list shows; a run whose route call failed says which on stderr,
# exits non-zero and leaves no database or pictures; a port typed into the
# routes list that neither the list nor the administrator could store is
# said and fails the run, and the list shows the stored port.  The steps are
# those of the database layer (ado.*) and, for the last write, the typed
# port, those of its files on the disk (dbfile.*).
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
readonly ROUTE="North Sea passage (summer)"

# Each run's output is read with the shell's own words: a program started
# per look would cost more than the runs themselves.
run() {  # run FAULTS: $rc, $out (stdout), $err (stderr); also in $WORK/o, $WORK/e
    [[ ! -e "$WORK/r.mdb" && ! -e "$WORK/out" ]] || rm -rf "$WORK/r.mdb" "$WORK/out"
    set +e
    ZL_FAULTS="$1" "$HOST" route-controls --db "$WORK/r.mdb" --out "$WORK/out" >"$WORK/o" 2>"$WORK/e"
    rc=$?
    set -e
    slurp out "$WORK/o"
    slurp err "$WORK/e"
}
# The rows shown at the end of an output (the pictures' lines left out).
shown() {
    local t="${1#*$'\n'-- shown rows$'\n'}"
    printf '%s' "${t%%$'\n'wrote *}"
}
typed_events() {  # typed_events OUTPUT: the routes list's events after the typed port
    local t="${1#*a port typed in place}" n=0
    t="${t%%-- shown rows*}"
    while [[ "$t" == *"event routes-list"* ]]; do t="${t#*event routes-list}" n=$((n + 1)); done
    echo "$n"
}
# The database's content, its date-stamped user statistics left out (a run
# past midnight would differ there).
stored() {
    if command -v sqlite3 >/dev/null; then  # a tenth of python's start-up
        sqlite3 "$WORK/r.mdb" .dump | grep -v '^INSERT INTO UserStat '
    else
        python3 - "$WORK/r.mdb" <<'PY'
import sqlite3
import sys
for line in sqlite3.connect(sys.argv[1]).iterdump():
    if not line.startswith('INSERT INTO "UserStat"'):
        print(line)
PY
    fi
}
clean() { [[ $rc -eq 0 && "$out" == "$clean" ]]; }

run ""
[[ $rc -eq 0 ]] || fail "the clean run exits $rc: $err"
clean="$out"
[[ "$clean" == *"$ROUTE	Bergen Havn	Copenhagen"* ]] || fail "the clean run: $clean"
clean_db=$(stored)
[[ "$clean_db" == *"'Bergen Havn'"* ]] || fail "the clean run's database lacks the typed port: $clean_db"

# One run checked: $1 names it.
check() {
    local what="$1"
    if [[ $rc -eq 0 ]]; then
        [[ -z "$err" ]] || fail "$what: exit 0 with a failure said: $err"
        [[ "$(shown "$out")" == "$(shown "$clean")" ]] ||
            fail "$what: exit 0, the rows differ: $(diff <(shown "$clean") <(shown "$out"))"
        [[ "$(stored)" == "$clean_db" ]] ||
            fail "$what: exit 0, the database is not the clean run's: $(diff <(echo "$clean_db") <(stored))"
    else
        [[ "$err" =~ (^|$'\n')"chart-host route-controls: "[^$'\n']*(failed|"was not stored") ]] ||
            fail "$what: exit $rc without saying which call failed: $err"
        [[ ! -e "$WORK/r.mdb" && ! -e "$WORK/out" ]] || fail "$what: a failed run left its database or pictures"
    fi
    local left=("$WORK"/**/*.zlpart "$WORK"/**/*.~wr)
    ((${#left[@]} == 0)) || fail "$what: left behind: ${left[*]}"
}
shopt -s globstar nullglob dotglob

# One run lists the road's steps (ZL_FAULTS list mode, nothing failed): the
# database layer's (ado.*) and, between them, those of its files on the disk
# (dbfile.*).  Its stdout is the clean run's.
run "list:ado.*:0;list:dbfile.*:0"
[[ $rc -eq 0 && "$out" == "$clean" ]] || fail "the listing run differs from the clean one (exit $rc)"
grep '^ZL_FAULTS step ' "$WORK/e" >"$WORK/steps" || fail "the listing run listed no step: $(cat "$WORK/e")"
# "N POINT" of one group, in order.
steps() { awk -v g="$1" 'index($4, g) == 1 { print $3, $4 }' "$WORK/steps"; }

# Each database step that begins a run of steps of one kind failing, in
# turn (the steps of a run are alike: each fails its call the same way),
# and the last update, the list's own write of the typed port (what
# follows it only reads: the lists, and the road's record of its routes,
# read back): a failing run says which call failed and leaves nothing, a
# run past every failure is a clean one.  The list's write failing: the
# administrator stores the port instead (one more selection event) and
# names the first waypoint after it in the database only, which the run
# says, failing.
direct=$(steps ado. | awk '$2 == "ado.update" { n = $1 } END { print n }')
walk=$( (steps ado. | awk '$2 != last { print $1 } { last = $2 }'; echo "$direct") | sort -nu)
for n in $walk; do
    run "fail:ado.*:$n"
    check "ado.* $n failing"
done
[[ "$(tail -n 1 <<<"$walk")" == "$direct" ]] || {
    run "fail:ado.*:$direct"
    check "ado.* $direct failing"
}
readonly OWN_WRITE_SAID="the routes list's own write of the from port typed into it failed; the route administrator \
stored \"Bergen Havn\" in its place, which also named the first waypoint of $ROUTE \"Bergen Havn\" in the route \
database $WORK/r.mdb, while the waypoint list and the schedule show \"Bergen\""
(($(typed_events "$out") > $(typed_events "$clean"))) ||
    fail "ado.* $direct, the last update, is not the list's write of the typed port"
[[ $rc -ne 0 && "$err" == *"$OWN_WRITE_SAID"* ]] ||
    fail "ado.* $direct, the list's write, failing: exit $rc, said: $err"
# The same write among the updates alone.
lo=$(steps ado. | awk -v d="$direct" '$1 < d && $2 == "ado.update"' | wc -l)
run "fail:ado.update:$lo"
check "ado.update $lo failing"
(($(typed_events "$out") > $(typed_events "$clean"))) && [[ "$err" == *"$OWN_WRITE_SAID"* ]] ||
    fail "ado.update $lo is not the list's write"
echo "the list writes the typed port at ado.* step $direct, ado.update step $lo ($(wc -w <<<"$walk") of $((direct + 1)) steps walked)"

# The list's write and then each later database step failing: the
# administrator's write of the same port among them.  The first waypoint's
# renaming failing too leaves the clean run's database.
said=0 same=0
alone="$rc $out $err"
for ((m = direct + 1; m < direct + 60 && same < 3; ++m)); do
    run "fail:ado.update:$lo;fail:ado.*:$m"
    check "the list's write and ado.* $m failing"
    if [[ "$err" == *'the from port typed into the routes list, Bergen Havn, was not stored; the list shows "Bergen"'* ]]; then
        said=$((said + 1))
    fi
    if [[ "$rc $out $err" == "$alone" ]]; then same=$((same + 1)); else same=0; fi
done
[[ $said -gt 0 ]] || fail "a typed port stored nowhere was never said"
echo "the list's write failing with each later step: $((m - direct - 1)) runs"

# The typed port's write on the disk: the file steps listed after its
# database step, each that begins a run of one kind failing (the journal's
# writes and sync, the database file's writes and sync, the journal's
# removal), and the file step before them, which fails the rename.
first=$(awk -v d="$direct" '$4 ~ /^ado\./ && $3 == d { on = 1; next } on && $4 ~ /^dbfile\./ { print $3; exit }' \
    "$WORK/steps")
[[ -n "$first" ]] || fail "no file step after the list's write: $(cat "$WORK/steps")"
walk=$(steps dbfile. | awk -v f="$first" '$1 >= f && $2 != last { print $1 } $1 >= f { last = $2 }')
last=$(steps dbfile. | awk -v f="$first" '$1 >= f && $2 == "dbfile.delete" { print $1; exit }')
[[ -n "$last" ]] || fail "the typed port's write removes no journal: $(cat "$WORK/steps")"
for m in $walk; do
    run "fail:dbfile.*:$m"
    check "dbfile.* $m failing"
    # Up to the journal's removal the steps are the write's; those after it,
    # the reading back's.
    ((m > last)) || [[ "$err" == *"$OWN_WRITE_SAID"* ]] ||
        fail "dbfile.* $m failing: exit $rc, the list's failed write not said: $err"
done
run "fail:dbfile.*:$((first - 1))"
check "dbfile.* $((first - 1)) failing"
[[ "$err" == *"(rename)"* ]] || fail "dbfile.* $((first - 1)), before the typed port's write, did not fail the rename: $err"
echo "the typed port's write: file steps from $first ($(wc -w <<<"$walk") kinds walked)"
exit 0
