#!/usr/bin/env bash
# route-controls with each database step failing in turn (ZL_FAULTS, as a
# user could arm chart-host): a run that exits 0 shows the rows of a clean
# run, said nothing on stderr and left the database holding the port its
# routes list shows; a run whose route call failed says which on stderr,
# exits non-zero and leaves no database or pictures; a port typed into the
# routes list that neither the list nor the administrator could store is
# said and fails the run, and the list shows the stored port.  The steps are
# those of the database layer (ado.*, each kind in one walk) and, for the
# last write, the typed port, those of its files on the disk (dbfile.*).
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
readonly ROUTE="North Sea passage (summer)"

run() {  # run FAULTS: $rc, $WORK/o (stdout), $WORK/e (stderr)
    rm -rf "$WORK/r.mdb" "$WORK/out"
    set +e
    ZL_FAULTS="$1" "$HOST" route-controls --db "$WORK/r.mdb" --out "$WORK/out" >"$WORK/o" 2>"$WORK/e"
    rc=$?
    set -e
}
shown() { sed -n '/^-- shown rows/,$p' "$1" | grep -v '^wrote '; }
typed_events() { sed -n '/a port typed in place/,/^-- shown rows/p' "$1" | grep -c 'event routes-list' || true; }
# The from port of the renamed route: as the routes list shows it, and as
# the database holds it.
shown_port() { sed -n '/^routes-list:/,/^[a-z]/p' "$WORK/o" | awk -F'\t' -v r="  $ROUTE" '$1 == r { print $2 }'; }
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
clean() { [[ $rc -eq 0 ]] && cmp -s "$WORK/o" "$WORK/clean"; }

run ""
[[ $rc -eq 0 ]] || fail "the clean run exits $rc: $(cat "$WORK/e")"
cp "$WORK/o" "$WORK/clean"
grep -q "$ROUTE	Bergen Havn	Copenhagen" "$WORK/clean" || fail "the clean run: $(cat "$WORK/clean")"

# One run checked: $1 names it.
check() {
    local what="$1"
    if [[ $rc -eq 0 ]]; then
        [[ ! -s "$WORK/e" ]] || fail "$what: exit 0 with a failure said: $(cat "$WORK/e")"
        diff <(shown "$WORK/clean") <(shown "$WORK/o") >/dev/null || fail "$what: exit 0, the rows differ: $(diff <(shown "$WORK/clean") <(shown "$WORK/o"))"
        local stored
        stored=$(stored_port)
        [[ "$stored" == "$(shown_port)" ]] ||
            fail "$what: exit 0, the database holds \"$stored\" while the list shows \"$(shown_port)\""
    else
        grep -q "^chart-host route-controls: .*\(failed\|was not stored\)" "$WORK/e" ||
            fail "$what: exit $rc without saying which call failed: $(cat "$WORK/e")"
        [[ ! -e "$WORK/r.mdb" && ! -e "$WORK/out" ]] || fail "$what: a failed run left its database or pictures"
    fi
    local left
    left=$(find "$WORK" \( -name '*.zlpart' -o -name '*.~wr' \) -print)
    [[ -z "$left" ]] || fail "$what: left behind: $left"
}

# Every step of the database layer failing in turn, of whatever kind, until
# the runs are clean ones (three in a row past the last step).  The list's
# own write of the typed port: the administrator stores it instead, and
# says so with one more selection event.
direct=-1 same=0
for ((n = 0; n < 200 && same < 3; ++n)); do
    run "fail:ado.*:$n"
    check "ado.* $n failing"
    if clean; then same=$((same + 1)); else same=0; fi
    if [[ $direct -lt 0 && $rc -eq 0 ]] && (($(typed_events "$WORK/o") > $(typed_events "$WORK/clean"))); then
        direct=$n
    fi
done
[[ $same -eq 3 ]] || fail "ado.*: still failing runs at step $n"
[[ $direct -ge 0 ]] || fail "no step wrote the typed port from the list itself"
# The same write among the updates alone: every update before it fails the
# road, every one after it leaves the run clean.
lo=0 hi=$direct
while ((lo < hi)); do
    mid=$(((lo + hi) / 2))
    run "fail:ado.update:$mid"
    check "ado.update $mid failing"
    if [[ $rc -eq 0 ]]; then hi=$mid; else lo=$((mid + 1)); fi
done
run "fail:ado.update:$lo"
(($(typed_events "$WORK/o") > $(typed_events "$WORK/clean"))) || fail "ado.update $lo is not the list's write"
echo "the list writes the typed port at ado.* step $direct, ado.update step $lo"

# The list's write and then each later database step failing: the
# administrator's write of the same port among them.
said=0 same=0
cp "$WORK/o" "$WORK/alone"
for ((m = direct + 1; m < direct + 60 && same < 3; ++m)); do
    run "fail:ado.update:$lo;fail:ado.*:$m"
    check "the list's write and ado.* $m failing"
    if grep -q "the from port typed into the routes list, Bergen Havn, was not stored; the list shows \"Bergen\"" "$WORK/e"; then
        said=$((said + 1))
    fi
    if [[ $rc -eq 0 ]] && cmp -s "$WORK/o" "$WORK/alone"; then same=$((same + 1)); else same=0; fi
done
[[ $said -gt 0 ]] || fail "a typed port stored nowhere was never said"
echo "the list's write failing with each later step: $((m - direct - 1)) runs"

# The last write's steps on the disk.  Its end: the first file step whose
# failure leaves the run clean, found by halves; then each step before it
# failing in turn, back to the rename before the typed port.
lo=0 hi=256
run "fail:dbfile.*:$hi"
clean || fail "dbfile.* $hi failing: the road takes more file steps than the test walks"
while ((lo < hi)); do
    mid=$(((lo + hi) / 2))
    run "fail:dbfile.*:$mid"
    check "dbfile.* $mid failing"
    if clean; then hi=$mid; else lo=$((mid + 1)); fi
done
for ((m = lo - 1, walked = 0; m >= 0 && walked < 40; --m, ++walked)); do
    run "fail:dbfile.*:$m"
    check "dbfile.* $m failing"
    ! grep -q "(rename)" "$WORK/e" || break
done
((walked > 1 && walked < 40)) || fail "the file steps of the typed port's write: $walked walked back from $lo"
echo "the typed port's write: file steps $((m + 1)) to $((lo - 1))"
exit 0
