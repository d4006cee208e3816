#!/usr/bin/env bash
# chart-host over charts as a user drives it: dangers in zones across the
# 180-degree meridian, typed either way round or wrongly, the commands that
# open cells and raster volumes with the usual mistakes, and what they leave
# behind.  Every refusal names what is wrong on stderr.
set -euo pipefail
HOST="$1"
CELL="$2"
source "$(dirname "$0")/host_test_lib.sh"
export TMPDIR="$WORK/tmp"
mkdir -p "$TMPDIR"
cd "$WORK"

# --- dangers across the 180-degree meridian ---------------------------------
# Two cells, one either side of the meridian, with four objects within 0.3
# nautical miles of own ship at 10.002 N, 180.
cat >east.json <<'EOF'
{"name": "EASTCELL", "scale": 22000, "objects": [
  {"id": 1, "class": "OBSTRN", "point": [179.996, 10.003]},
  {"id": 2, "class": "WRECKS", "point": [179.998, 10.0]}]}
EOF
cat >west.json <<'EOF'
{"name": "WESTCELL", "scale": 22000, "objects": [
  {"id": 3, "class": "UWTROC", "point": [-179.997, 10.004]},
  {"id": 4, "class": "OBSTRN", "point": [-179.999, 10.001]}]}
EOF
ZONE180="10.006,179.994;10.006,-179.994;9.998,-179.994;9.998,179.994"
out=$("$HOST" dangers --enc east.json west.json --zone "$ZONE180" --position 10.002,180) ||
    fail "dangers across the meridian: exit $?"
grep -qx "dangers: 4" <<<"$out" || fail "a zone across the meridian does not find the four dangers: $out"
for id in 00000001 00000002 00000003 00000004; do
    grep -q "^[A-Z]* 0226${id}0001 0\.[0-2][0-9]* " <<<"$out" || fail "danger $id missing or far: $out"
done

# The same cells drawn: the picture's corners lie either side of the meridian.
out=$("$HOST" present --enc east.json west.json --scale 22000 --safety-contour 10 --out "$WORK/p.png") ||
    fail "present across the meridian: exit $?"
grep -qE "^bounds 9\.99[0-9]*,179\.99[0-9]*,10\.00[0-9]*,-179\.99[0-9]*$" <<<"$out" ||
    fail "present across the meridian draws elsewhere: $out"

# --- the zone as the user types it ---------------------------------------------
ZONE="-32.34,60.94;-32.34,60.96;-32.36,60.96;-32.36,60.94"
CCW="-32.34,60.94;-32.36,60.94;-32.36,60.96;-32.34,60.96;-32.34,60.94"
clockwise=$("$HOST" dangers --enc "$CELL" --position -32.35,60.95 --zone "$ZONE")
counter=$("$HOST" dangers --enc "$CELL" --position -32.35,60.95 --zone "$CCW") ||
    fail "a counter-clockwise zone: exit $?"
[[ "$counter" == "$clockwise" ]] || fail "a counter-clockwise zone finds other dangers: $counter"
grep -q "^DEPARE " <<<"$clockwise" || fail "no depth area among the dangers: $clockwise"

# Exit, what stderr says, the command line.
expect_table <<TABLE
2|the zone '1,1;2,2' cannot be measured: it has fewer than three distinct points|dangers --enc $CELL --zone '1,1;2,2'
2|cannot be measured: it has fewer than three distinct points|dangers --enc $CELL --zone '1,1;2,2;1,1;1,1'
2|cannot be measured: it is not convex|dangers --enc $CELL --zone '0,0;0,1;1,1;0.5,0.5;1,0'
2|cannot be measured: it is not convex|dangers --enc $CELL --zone '0,0;0.3,0.9;0.6,0;0,0.6;0.6,0.6'
2|cannot be measured: its points lie on one line|dangers --enc $CELL --zone '0,0;0,1;0,2'
2|cannot be measured: it spans 5.000 degrees of longitude and 5.000 of latitude|dangers --enc $CELL --zone '-30,60;-30,65;-35,65'
1|the cell $WORK/none.000 does not exist|present --enc $WORK/none.000 --scale 22000 --safety-contour 10 --out $WORK/n.png
1|the cell $WORK/none.000 does not exist|legend --enc $WORK/none.000 --position 10,10
1|the cell $WORK/none.000 does not exist|inspect --enc $WORK/none.000 --object 0226000000010001
2|--object 'ZZZZ' cannot be read; it takes an object's LNAM, 16 hexadecimal digits|inspect --enc $CELL --object ZZZZ
2|--outside '-3' cannot be read; it takes a whole number from 0 to 8, what is done outside the plan|raster-draw --volumes $WORK --chart X --outside -3 --out $WORK/n.png
2|--outside '9' cannot be read|raster-draw --volumes $WORK --chart X --outside 9 --out $WORK/n.png
TABLE
[[ ! -e "$WORK/n.png" ]] || fail "a refused command wrote a picture"

# The legend far from its cell says so (and still gives the cell's entries).
set +e
err=$("$HOST" legend --enc "$CELL" --position 10,10 2>&1 >"$WORK/legend.txt"); rc=$?
set -e
[[ $rc -eq 0 ]] || fail "legend outside the cell: exit $rc: $err"
grep -q "note: the position 10,10 lies outside the cell AA400002" <<<"$err" || fail "legend outside the cell: no note: $err"
grep -q "^EditionNumber: " "$WORK/legend.txt" || fail "legend outside the cell: no legend"
err=$("$HOST" legend --enc "$CELL" --position -32.35,60.95 2>&1 >/dev/null) || fail "legend in the cell: exit $?"
[[ -z "$err" ]] || fail "legend in the cell says: $err"

# --- what raster-draw and inspect leave behind ----------------------------------
"$HOST" hcrf-gen "$WORK/hcrf" --georef >/dev/null
"$HOST" raster-draw --volumes "$WORK/hcrf/A1" --chart GB1234A --out "$WORK/pic/a.png" >/dev/null
"$HOST" inspect --volumes "$WORK/hcrf/A1" --chart GB1234A --out "$WORK/pic/i.png" >/dev/null
set +e
"$HOST" raster-draw --volumes "$WORK/hcrf/A1" --chart NOSUCH --out "$WORK/new/deeper/b.png" >/dev/null 2>&1; rc=$?
set -e
[[ $rc -eq 1 ]] || fail "a chart the volumes lack: exit $rc"
[[ ! -e "$WORK/new" ]] || fail "a failed raster-draw left the folders it made: $(find "$WORK/new")"
left=$(cd "$WORK/pic" && ls)
[[ "$left" == $'a.png\ni.png' ]] || fail "raster-draw and inspect left more than their pictures: $left"
[[ -z "$(ls -A "$TMPDIR")" ]] || fail "work files left in the temporary folder: $(ls -A "$TMPDIR")"
exit 0
