#!/usr/bin/env bash
# The radar overlay over more frames than a minute of the simulated radar
# brings (it turns 25 times a second): chart-host waits as long as frames
# keep coming, so every number of frames its usage takes can be had.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
# It writes nothing but the picture asked for: nothing beside the radar
# processor library (its settings file is there already).
settings="$(cd "$(dirname "$HOST")/../lib/EchoFiles" && pwd)"
before=$(ls -l --time-style=+%s.%N "$settings")
frames=1600
out=$("$HOST" radar --frames $frames --out "$WORK/radar.png" 2>&1) || fail "radar --frames $frames: exit $?: $(tail -5 <<<"$out")"
[[ "$(ls -l --time-style=+%s.%N "$settings")" == "$before" ]] ||
    fail "radar wrote beside the radar processor: $(ls -l "$settings")"
grep -qx "event NewFrame $frames" <<<"$out" || fail "radar --frames $frames: $(tail -5 <<<"$out")"
[[ -s "$WORK/radar.png" ]] || fail "radar --frames $frames saved no picture"
