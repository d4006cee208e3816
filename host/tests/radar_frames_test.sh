#!/usr/bin/env bash
# The radar overlay over more frames than a minute of the simulated radar
# brings (it turns 25 times a second): chart-host waits as long as frames
# keep coming, so every number of frames its usage takes can be had.
source "$(dirname "$0")/lib.sh"
HOST="$1"
frames=1600
out=$("$HOST" radar --frames $frames --out "$WORK/radar.png" 2>&1) || fail "radar --frames $frames: exit $?: $(tail -5 <<<"$out")"
grep -qx "event NewFrame $frames" <<<"$out" || fail "radar --frames $frames: $(tail -5 <<<"$out")"
[[ -s "$WORK/radar.png" ]] || fail "radar --frames $frames saved no picture"
