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
slurp() { IFS= read -r -d '' "$1" <"$2" || true; }  # slurp VAR FILE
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
# The from port of the renamed route: as the routes list shows it, and as
# the database holds it.
shown_port() {
    local rows="${out#*$'\n'routes-list: }" line a b
    rows="${rows#*$'\n'}"
    while IFS=$'\t' read -r a b _; do
        [[ "$a" == "  "* ]] || break
        [[ "$a" != "  $ROUTE" ]] || { echo "$b"; return; }
    done <<<"$rows"
}
stored_port() {
    if command -v sqlite3 >/dev/null; then  # a tenth of python's start-up
        sqlite3 "$WORK/r.mdb" "select FromPort from Routes where NameRoute = '$ROUTE'"
    else
        python3 - "$WORK/r.mdb" "$ROUTE" <<'PY'
import sqlite3, sys
for (port,) in sqlite3.connect(sys.argv[1]).execute("select FromPort from Routes where NameRoute = ?", (sys.argv[2],)):
    print(port)
PY
    fi
}
clean() { [[ $rc -eq 0 && "$out" == "$clean" ]]; }

run ""
[[ $rc -eq 0 ]] || fail "the clean run exits $rc: $err"
clean="$out"
[[ "$clean" == *"$ROUTE	Bergen Havn	Copenhagen"* ]] || fail "the clean run: $clean"

# One run checked: $1 names it.
check() {
    local what="$1"
    if [[ $rc -eq 0 ]]; then
        [[ -z "$err" ]] || fail "$what: exit 0 with a failure said: $err"
        [[ "$(shown "$out")" == "$(shown "$clean")" ]] ||
            fail "$what: exit 0, the rows differ: $(diff <(shown "$clean") <(shown "$out"))"
        local stored
        stored=$(stored_port)
        [[ "$stored" == "$(shown_port)" ]] ||
            fail "$what: exit 0, the database holds \"$stored\" while the list shows \"$(shown_port)\""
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
# and the last one, the list's own write of the typed port: a failing run
# says which call failed and leaves nothing, a run past every failure is a
# clean one.  The list's write failing: the administrator stores the port
# instead, and says so with one more selection event.
direct=$(steps ado. | tail -n 1 | cut -d' ' -f1)
walk=$( (steps ado. | awk '$2 != last { print $1 } { last = $2 }'; echo "$direct") | sort -nu)
for n in $walk; do
    run "fail:ado.*:$n"
    check "ado.* $n failing"
done
[[ $rc -eq 0 ]] && (($(typed_events "$out") > $(typed_events "$clean"))) ||
    fail "ado.* $direct, the last step, is not the list's write of the typed port"
# The same write among the updates alone.
lo=$(steps ado. | awk -v d="$direct" '$1 < d && $2 == "ado.update"' | wc -l)
run "fail:ado.update:$lo"
check "ado.update $lo failing"
(($(typed_events "$out") > $(typed_events "$clean"))) || fail "ado.update $lo is not the list's write"
echo "the list writes the typed port at ado.* step $direct, ado.update step $lo ($(wc -w <<<"$walk") of $((direct + 1)) steps walked)"

# The list's write and then each later database step failing: the
# administrator's write of the same port among them.
said=0 same=0
alone="$out"
for ((m = direct + 1; m < direct + 60 && same < 3; ++m)); do
    run "fail:ado.update:$lo;fail:ado.*:$m"
    check "the list's write and ado.* $m failing"
    if [[ "$err" == *'the from port typed into the routes list, Bergen Havn, was not stored; the list shows "Bergen"'* ]]; then
        said=$((said + 1))
    fi
    if [[ $rc -eq 0 && "$out" == "$alone" ]]; then same=$((same + 1)); else same=0; fi
done
[[ $said -gt 0 ]] || fail "a typed port stored nowhere was never said"
echo "the list's write failing with each later step: $((m - direct - 1)) runs"

# The typed port's write on the disk: the file steps listed after the last
# database step, each that begins a run of one kind failing (the journal's
# writes and sync, the database file's writes and sync, the journal's
# removal), and the file step before them, which fails the rename.
first=$(awk '$4 ~ /^ado\./ { n = 0; next } $4 ~ /^dbfile\./ && !n++ { print $3 }' "$WORK/steps" | tail -n 1)
[[ -n "$first" ]] || fail "no file step after the list's write: $(cat "$WORK/steps")"
walk=$(steps dbfile. | awk -v f="$first" '$1 >= f && $2 != last { print $1 } $1 >= f { last = $2 }')
for m in $walk; do
    run "fail:dbfile.*:$m"
    check "dbfile.* $m failing"
done
run "fail:dbfile.*:$((first - 1))"
check "dbfile.* $((first - 1)) failing"
[[ "$err" == *"(rename)"* ]] || fail "dbfile.* $((first - 1)), before the typed port's write, did not fail the rename: $err"
echo "the typed port's write: file steps from $first ($(wc -w <<<"$walk") kinds walked)"
exit 0
