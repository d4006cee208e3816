#!/usr/bin/env bash
# A cell the chart engine cannot read is left out of a database, never
# silently: `stowage --cache` names it with the engine's reason (on stderr,
# and in the program's own message), and `dangers` in its area names it and
# says the zone lies outside every cell it could read.  The cells are copies
# of two neighbouring test cells, the second cut short.
set -euo pipefail
HOST="$1"
GOOD="$2"    # AA400002: 60°55'–61°00' E
CUT="$3"     # AA400003: 61°00'–61°05' E, same latitudes
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"
mkdir db
cp "$GOOD" db/
head -c 3000 "$CUT" >"db/$(basename "$CUT")"
left="$WORK/db/$(basename "$CUT")"

"$HOST" stowage --name Damaged --folder db --cache >out 2>err || fail "stowage --cache: exit $?: $(cat err)"
grep -q "^cache: 1 data sets$" out || fail "the cache holds other than the one good cell: $(cat out)"
grep -qF "chart-host stowage: warning: left out of the cache, as the chart engine cannot read it: $left: " err ||
    fail "the cell left out is not named on stderr: $(cat err)"
grep -qF "message: The chart engine cannot read 1 cell of the Database, left out of its cache: $left: " out ||
    fail "the program's message does not name the cell left out: $(cat out)"

# The zone lies in the cut cell's area only.
zone="-32.40,61.02;-32.40,61.06;-32.35,61.06;-32.35,61.02"
expect 1 "chart-host dangers: left out: $left: " dangers --enc Damaged --zone "$zone"
expect 1 "it lies outside every cell given that the chart engine can read (the cells left out, above, may chart it)" \
    dangers --enc Damaged --zone "$zone"
# Read whole, the cell answers for the zone; a good cell alone says nothing of cells left out.
cp "$CUT" db/
"$HOST" dangers --enc Damaged --zone "$zone" >out 2>err || fail "dangers on the whole cell: exit $?: $(cat err)"
grep -q "^dangers: [0-9]" out || fail "dangers on the whole cell gives no count: $(cat out)"
expect 1 "it lies outside every cell given, so nothing" dangers --enc "$GOOD" --zone "$zone"
exit 0
