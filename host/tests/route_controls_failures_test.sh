#!/usr/bin/env bash
# route-controls with each database step failing in turn (ZL_FAULTS, as a
# user could arm chart-host): a run that exits 0 shows the rows of a clean
# run and said nothing on stderr; a run whose route call failed says which
# on stderr, exits non-zero and leaves no database or pictures; a port typed
# into the routes list that neither the list nor the administrator could
# store is said and fails the run, and the list shows the stored port.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"

run() {  # run FAULTS: $rc, $WORK/o (stdout), $WORK/e (stderr)
    rm -rf "$WORK/r.mdb" "$WORK/out"
    set +e
    ZL_FAULTS="$1" "$HOST" route-controls --db "$WORK/r.mdb" --out "$WORK/out" >"$WORK/o" 2>"$WORK/e"
    rc=$?
    set -e
}
shown() { sed -n '/^-- shown rows/,$p' "$1" | grep -v '^wrote '; }
typed_events() { sed -n '/a port typed in place/,/^-- shown rows/p' "$1" | grep -c 'event routes-list' || true; }

run ""
[[ $rc -eq 0 ]] || fail "the clean run exits $rc: $(cat "$WORK/e")"
cp "$WORK/o" "$WORK/clean"
grep -q "North Sea passage (summer)	Bergen Havn	Copenhagen" "$WORK/clean" || fail "the clean run: $(cat "$WORK/clean")"

# One run checked: $1 names it.
check() {
    local what="$1"
    if [[ $rc -eq 0 ]]; then
        [[ ! -s "$WORK/e" ]] || fail "$what: exit 0 with a failure said: $(cat "$WORK/e")"
        diff <(shown "$WORK/clean") <(shown "$WORK/o") >/dev/null || fail "$what: exit 0, the rows differ: $(diff <(shown "$WORK/clean") <(shown "$WORK/o"))"
    else
        grep -q "^chart-host route-controls: .*\(failed\|was not stored\)" "$WORK/e" ||
            fail "$what: exit $rc without saying which call failed: $(cat "$WORK/e")"
        [[ ! -e "$WORK/r.mdb" && ! -e "$WORK/out" ]] || fail "$what: a failed run left its database or pictures"
    fi
    local left
    left=$(find "$WORK" \( -name '*.zlpart' -o -name '*.~wr' \) -print)
    [[ -z "$left" ]] || fail "$what: left behind: $left"
}

direct=-1
for point in ado.update ado.commit ado.execute; do
    same=0
    for ((n = 0; n < 200 && same < 8; ++n)); do
        run "fail:$point:$n"
        check "$point $n failing"
        if cmp -s "$WORK/o" "$WORK/clean"; then same=$((same + 1)); else same=0; fi
        # The list's own write of the typed port: the administrator stores it
        # instead, and says so with one more selection event.
        if [[ $point == ado.update && $direct -lt 0 && $rc -eq 0 ]] &&
            (($(typed_events "$WORK/o") > $(typed_events "$WORK/clean"))); then
            direct=$n
        fi
    done
    [[ $same -eq 8 ]] || fail "$point: still failing runs at step $n"
done
[[ $direct -ge 0 ]] || fail "no step wrote the typed port from the list itself"
echo "the list writes the typed port at ado.update step $direct"

# The list's write and then every later database step failing: the
# administrator's write of the same port among them.
said=0
for ((m = 0; m < 45; ++m)); do
    run "fail:ado.update:$direct;fail:ado.*:$m"
    check "the list's write and ado.* $m failing"
    if grep -q "the from port typed into the routes list, Bergen Havn, was not stored; the list shows \"Bergen\"" "$WORK/e"; then
        said=$((said + 1))
    fi
done
[[ $said -gt 0 ]] || fail "a typed port stored nowhere was never said"
exit 0
