#!/usr/bin/env bash
# chart-host raster-draw end to end: geo-referenced volumes generated, the
# Tessel server registered in a private store, a chart drawn by ID and by
# position, and a run with a bad argument refused.
set -euo pipefail
HOST="$1"
WORK="$(mktemp -d)"
export ZL_REGISTRY="$WORK/registry"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$HOST" hcrf-gen "$WORK/hcrf" --georef > /dev/null
out=$("$HOST" raster-draw --volumes "$WORK/hcrf/A1" "$WORK/hcrf/B" --chart GB1234A --scale 1/1 --size 200x100 \
      --outside 1 --out "$WORK/a.png")
echo "$out" | grep -q "chart GB1234A plan 0 .* Draw 0x00000000" || fail "drawing by ID: $out"
[[ -s "$WORK/a.png" ]] || fail "no picture"

out=$("$HOST" raster-draw --volumes "$WORK/hcrf/A1" --position 50.6,-1.45 --scale 2/1 --size 120x90 --outside 6 \
      --out "$WORK/b.png")
echo "$out" | grep -q "chart GB1234A plan 2 .* Draw 0x00000000" || fail "drawing by position: $out"

# A registered database is reused on a second run; a volume that is no volume is reported and fails the run.
out=$("$HOST" raster-draw --volumes "$WORK/hcrf/A1" --chart GB0002 --scale 1/2 --size 64x64 --outside 8 \
      --out "$WORK/c.png" 2>&1)
echo "$out" | grep -q "chart GB0002 plan 0" || fail "second run: $out"
set +e
out=$("$HOST" raster-draw --volumes "$WORK/hcrf/A1" "$WORK" --chart GB0002 --scale 1/2 --size 64x64 --outside 8 \
      --out "$WORK/c2.png" 2>&1); rc=$?
set -e
[[ $rc -eq 1 ]] || fail "a folder without a volume does not fail the run: exit $rc"
echo "$out" | grep -q "cannot open the volume $WORK: it holds no readable volume descriptor" ||
    fail "a folder without a volume is not reported: $out"
[[ ! -e "$WORK/c2.png" ]] || fail "a picture was drawn without the volume"

set +e
"$HOST" raster-draw --volumes "$WORK/hcrf/A1" --chart GB1234A --scale 0/1 --out "$WORK/d.png" 2>/dev/null
[[ $? -eq 2 ]] || fail "a zero scale is accepted"
"$HOST" raster-draw --volumes "$WORK/hcrf/A1" --chart NONE --out "$WORK/e.png" 2>/dev/null
[[ $? -eq 1 ]] || fail "an unknown chart is not a failure"
exit 0
