#!/usr/bin/env bash
# hcrf-gen --image refuses a picture too large to make into a chart from
# the size its PNG header declares, at once and without taking memory for
# it: a file of a few hundred bytes declaring 60000x60000 pixels, or more
# pixels a side than a chart's tiles reach, is named with its size and the
# limit.  A picture within the limits is made into a chart.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"
# png W H FILE: a PNG whose header declares W x H RGB pixels and whose
# image data holds a few rows of them only (zero bytes, deflated).
png() {
    python3 - "$@" <<'PY'
import struct, sys, zlib
w, h, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
rows = h if w * h <= 1000000 else 4
data = zlib.compress(b"".join(b"\0" + b"\0" * (3 * w) for _ in range(rows)), 9)
open(out, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                      chunk(b"IDAT", data) + chunk(b"IEND", b""))
PY
}
png 60000 60000 huge.png
png 76033 16 wide.png
png 16 80000 tall.png
png 200 150 fits.png
[[ $(stat -c %s huge.png) -lt 200000 ]] || fail "the huge picture's file is not small"
# A tenth of the memory the huge picture's pixels would take: reading them
# at all would fail, and slowly.  A sanitized build reserves terabytes of
# address space for its shadow memory before main, so there only the time
# bound holds.
memory=1500000
if grep -aq "__asan_init" "$HOST" 2>/dev/null; then memory=unlimited; fi
while IFS='|' read -r file said; do
    set +e
    err=$( (ulimit -v "$memory"; timeout 20 "$HOST" hcrf-gen out --image "$file" --bounds 50,0,51,1) 2>&1 >/dev/null)
    rc=$?
    set -e
    [[ $rc -eq 1 ]] || fail "$file: exit $rc: $err"
    grep -qF "chart-host hcrf-gen: cannot read the picture $WORK/$file: $said" <<<"$err" || fail "$file: $err"
    [[ ! -e out ]] || fail "$file: a volume was written"
done <<'TABLE'
huge.png|it is 60000x60000 pixels; a chart is made from at most 67108864 pixels (320 MiB of memory while it is made)
wide.png|it is 76033x16 pixels; a chart is made from at most 76032 pixels a side
tall.png|it is 16x80000 pixels; a chart is made from at most 76032 pixels a side
TABLE
"$HOST" hcrf-gen out --image fits.png --bounds 50,0,51,1 >out.txt 2>err.txt || fail "fits.png: $(cat err.txt)"
grep -q "200x150 pixels" out.txt || fail "fits.png: $(cat out.txt)"
exit 0
