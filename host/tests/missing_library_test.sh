#!/usr/bin/env bash
# A road whose library cannot be loaded says which library and where it was
# looked for: chart-host is copied into a folder of its own, beside a link to
# the build's library folder, so the libraries loaded from the program's own
# folder (the 3D view's depth interpolation library) are missing there.
# Also: a cell the chart engine cannot read is named by every road with the
# engine's reason.
set -euo pipefail
HOST="$1"
CELL="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export ZL_REGISTRY="$WORK/registry"
mkdir -p "$WORK/bin"
cp "$HOST" "$WORK/bin/chart-host"
ln -s "$(cd "$(dirname "$HOST")/../lib" && pwd)" "$WORK/lib"

set +e
err=$("$WORK/bin/chart-host" scene3d --enc "$CELL" --size 64x64 --out "$WORK/scene.png" 2>&1 >/dev/null); rc=$?
set -e
[[ $rc -ne 0 ]] || fail "scene3d without its interpolation library exits 0"
grep -q "depth interpolation library sp.dll cannot be loaded: it was looked for in $WORK/bin" <<<"$err" ||
    fail "the missing library is not named with its folder: $err"
if grep -q "cannot be projected\|no depth grid" <<<"$err"; then fail "a missing library reported as another cause: $err"; fi
[[ ! -e "$WORK/scene.png" ]] || fail "a picture was written without a scene"

# A file that is no cell: each road names it.
echo "not a cell" >"$WORK/bad.000"
for road in "scene3d --enc $WORK/bad.000 --size 64x64 --out $WORK/p.png" \
            "present --enc $WORK/bad.000 --scale 10000 --safety-contour 10 --out $WORK/p.png" \
            "legend --enc $WORK/bad.000 --position 1,1" \
            "dangers --enc $WORK/bad.000 --position 1,1 --zone 1,1;1,2;2,2"; do
    set +e
    err=$("$HOST" $road 2>&1 >/dev/null); rc=$?
    set -e
    [[ $rc -ne 0 ]] || fail "$road: exit 0"
    grep -q "cannot open the cells\? $WORK/bad.000" <<<"$err" || fail "$road: the cell is not named: $err"
done
echo "missing library test passed"
