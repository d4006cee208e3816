#!/usr/bin/env bash
# chart-host radar end to end on a private registry: frames arrive as
# events, the overlay draws through the projection, the PNG is written.
set -euo pipefail
HOST="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export ZL_REGISTRY="$WORK/registry"
"$HOST" radar --frames 20 --out "$WORK/radar.png" > "$WORK/out.txt"
grep -q "^event NewFrame 20$" "$WORK/out.txt"
grep -q "^Draw: 0x00000000$" "$WORK/out.txt"
grep -q "^selected range: 3704.000$" "$WORK/out.txt"
grep -q "^running: 0$" "$WORK/out.txt"
test -s "$WORK/radar.png"
# Bad arguments are refused.
if "$HOST" radar --frames 0 --out "$WORK/x.png" 2>/dev/null; then exit 1; fi
echo "radar host road ok"
