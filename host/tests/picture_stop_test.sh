#!/usr/bin/env bash
# hcrf-gen --image hears Ctrl-C (and SIGTERM) while it reads a large
# picture (8192x8192 pixels) and while it reduces it to its colours: sent
# the signal in each of those steps (known by the memory the run has taken:
# the picture's pixels, then its colour codes), it says so within a second
# and ends, exit 130, with one line saying that it stopped and what it left, and
# writes nothing.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"
python3 - <<'PY'
import struct, zlib
w = h = 8192
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
base = bytes((x * 7) & 255 for x in range(3 * w + 97))
c = zlib.compressobj(1)
parts = [c.compress(b"\0" + base[y % 97:y % 97 + 3 * w]) for y in range(h)]
parts.append(c.flush())
open("big.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                            chunk(b"IDAT", b"".join(parts)) + chunk(b"IEND", b""))
PY
readonly PIXELS_KB=$((8192 * 8192 * 3 / 1024)) CODES_KB=$((8192 * 8192 / 1024))

# rss PID: the process's resident memory in KiB (0 once it has ended).
rss() {
    local key value unit
    { while read -r key value unit; do [[ $key == VmRSS: ]] && { echo "$value"; return; }; done <"/proc/$1/status"; } \
        2>/dev/null
    echo 0
}

# Each case: the signal, and the memory (KiB) the run has taken when it is
# sent: most of the picture's pixels (it is being read), then the colour
# codes beside them (it is being reduced).  What the step is, for the words.
while IFS='|' read -r signal taken step; do
    [[ -n $signal ]] || continue
    rm -rf out
    "$HOST" hcrf-gen out --image big.png --bounds 50,0,51,1 >/dev/null 2>err &
    pid=$!
    catching $pid 2
    reached=0
    for ((i = 0; i < 6000; i++)); do
        r=$(rss $pid)
        ((r >= taken)) && { reached=1; break; }
        [[ -e /proc/$pid ]] || break
        nap 0.005
    done
    ((reached)) || fail "$step: the run never took $taken KiB"
    start=$(date +%s%N)
    kill -"$signal" $pid
    # Heard when its stop line is out: what follows (the memory given back,
    # a sanitizer's leak check over it) is the process's end, not the wait.
    while (($(rss $pid) > 0)) && ! grep -qs "stopped (SIG$signal)" err; do nap 0.005; done
    ms=$((($(date +%s%N) - start) / 1000000))
    set +e
    wait $pid
    rc=$?
    set -e
    err=$(<err)
    [[ $rc -eq 130 ]] || fail "$step, SIG$signal: exit $rc: $err"
    [[ $(grep -c "^chart-host hcrf-gen: stopped (SIG$signal): " <<<"$err") -eq 1 ]] ||
        fail "$step, SIG$signal: not one line saying it stopped: $err"
    [[ ! -e out ]] || fail "$step, SIG$signal: the stopped run wrote $(find out | head -3)"
    ((ms <= 1000)) || fail "$step, SIG$signal: it said it stopped $ms ms after the signal"
    echo "$step, SIG$signal: ended in $ms ms: ${err#*: }"
done <<TABLE
INT|$((PIXELS_KB * 3 / 4))|reading the picture
TERM|$((PIXELS_KB * 3 / 4))|reading the picture
INT|$((PIXELS_KB + CODES_KB * 3 / 4))|reducing its colours
TERM|$((PIXELS_KB + CODES_KB * 3 / 4))|reducing its colours
TABLE
exit 0
