#!/usr/bin/env bash
# chart-host scene3d end to end on a soundings file, in a private registry:
# the manager is created by ProgID, the scene built, the frame saved.
set -euo pipefail
HOST="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export ZL_REGISTRY="$WORK/registry"
# A slope from 5 m in the north-west to 40 m in the south-east, 20 x 20 soundings.
awk 'BEGIN { for (r = 0; r < 20; r++) for (c = 0; c < 20; c++)
                printf "%.6f %.6f %.3f\n", 54.0 - r * 0.001, 10.0 + c * 0.0015, 5 + (r + c) * 0.92 }' \
    > "$WORK/soundings.txt"
"$HOST" scene3d --soundings "$WORK/soundings.txt" --size 320x240 --out "$WORK/frame.png" | tee "$WORK/out.txt"
grep -q "built" "$WORK/out.txt"
grep -q "grid: " "$WORK/out.txt"
test -s "$WORK/frame.png"
# A file that is not soundings fails the road.
echo "not a sounding" > "$WORK/bad.txt"
if "$HOST" scene3d --soundings "$WORK/bad.txt" --size 320x240 --out "$WORK/bad.png" 2>/dev/null; then exit 1; fi
# Refusals name the line, and a scene that cannot be built says why.
refused() {  # refused EXPECTED-TEXT: the road fails and says so
    if "$HOST" scene3d --soundings "$WORK/in.txt" --size 320x240 --out "$WORK/bad.png" 2>"$WORK/err.txt"; then exit 1; fi
    grep -qF "$1" "$WORK/err.txt" || { cat "$WORK/err.txt"; exit 1; }
}
printf '   \n54.0 10.0 5\n54.0 10.0015 5.0xyz\n' > "$WORK/in.txt"
refused 'line 3: the depth "5.0xyz" is not a number'
printf '54.0 10.0 5\n54.0 10.0015 1e308\n' > "$WORK/in.txt"
refused 'line 2: depth outside'
printf '10 179.9 5\n10 -179.9 6\n10.1 179.9 7\n10.1 -179.9 8\n' > "$WORK/in.txt"
refused 'no scene: the soundings span more than 180 degrees'
printf '# none\n' > "$WORK/in.txt"
refused 'no scene: the area holds no soundings'
echo ok
