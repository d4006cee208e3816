#!/usr/bin/env bash
# The zone of a safety check: one without area is refused by name however
# its points are typed, one with a point on an edge is measured, and one
# that no cell charts is said to be not covered, never "dangers: 0".
set -euo pipefail
HOST="$1"
CELL="$2"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"

# Exit, what stderr says, the command line: points of one line along a
# meridian, a diagonal (where whole nrm do not fall on the line exactly),
# and with a point typed twice or the ring closed.
expect_table <<TABLE
2|its points lie on one line, so it encloses nothing|dangers --enc $CELL --zone '-32.34,60.94;-32.35,60.95;-32.36,60.96'
2|its points lie on one line, so it encloses nothing|dangers --enc $CELL --zone '-32.3,60.9;-32.4,61.0;-32.33,60.93'
2|its points lie on one line, so it encloses nothing|dangers --enc $CELL --zone '-32.36,60.96;-32.34,60.94;-32.35,60.95;-32.36,60.96'
2|its points lie on one line, so it encloses nothing|dangers --enc $CELL --zone '-32.31,60.97;-32.32,60.96;-32.32,60.96;-32.33,60.95;-32.34,60.94'
2|its points lie on one line, so it encloses nothing|dangers --enc $CELL --zone '-32.34,60.94;-32.36,60.94;-32.35,60.94'
TABLE

# A triangle with a fourth point on its diagonal is the triangle: the point's
# rounding is no turn that makes it not convex.
TRIANGLE="-32.34,60.94;-32.36,60.96;-32.36,60.94"
ON_EDGE="-32.34,60.94;-32.35,60.95;-32.36,60.96;-32.36,60.94"
triangle=$("$HOST" dangers --enc "$CELL" --position -32.35,60.95 --zone "$TRIANGLE") || fail "the triangle: exit $?"
on_edge=$("$HOST" dangers --enc "$CELL" --position -32.35,60.95 --zone "$ON_EDGE") ||
    fail "the triangle with a point on its edge: exit $?"
# The same objects (the measures may differ by the rounding of the point).
[[ "$(cut -d' ' -f1,2 <<<"$on_edge")" == "$(cut -d' ' -f1,2 <<<"$triangle")" ]] ||
    fail "a point on an edge changes the dangers: $on_edge"
grep -q "^dangers: [1-9]" <<<"$triangle" || fail "the triangle finds no dangers: $triangle"

# Zones that no cell charts: far away, and beside the cell's box.  Nothing
# is counted; exit 1 with the zone named as not covered.
for zone in "10,10;10,10.1;10.1,10.1;10.1,10" "-32.3,59.0;-32.3,59.1;-32.4,59.1;-32.4,59.0"; do
    set +e
    out=$("$HOST" dangers --enc "$CELL" --position -32.35,60.95 --zone "$zone" 2>"$WORK/err"); rc=$?
    set -e
    [[ $rc -eq 1 ]] || fail "a zone outside the cell ($zone): exit $rc: $out"
    grep -qF "chart-host dangers: the zone is not covered: it lies outside every cell given, so nothing in it was checked" \
        "$WORK/err" || fail "a zone outside the cell ($zone) is not said to be not covered: $(cat "$WORK/err")"
    ! grep -q "^dangers:" <<<"$out" || fail "a zone outside the cell ($zone) is counted: $out"
done
# Charted only at a scale the range leaves out.
expect 1 "the zone is not covered: it lies outside every cell given of the scale range" \
    dangers --enc "$CELL" --zone "$TRIANGLE" --scale 1,1000
echo "zones: ok"
