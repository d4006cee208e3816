#!/usr/bin/env bash
# The stop detector for the generators and the commands that read their
# input as it comes: each is held at a sample of its file steps and sent
# SIGINT or SIGTERM there (in turn), and sent one at a random time of a
# free run; it then says it stopped in one line, exits 130, and its output
# is what that line says (what it made is removed: none of it is there);
# the same command run again ends as a clean run does, byte for byte.  A
# run the signal met after its work was done ends as a clean one.
# ${STOPS_SAMPLES:-1} steps of each command; the seed is said when one
# fails.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"
seed=${STOPS_SEED:-$RANDOM}
RANDOM=$seed

cat >ports.json <<'JSON'
[{"name": "Alpha", "latitude": 50.5, "longitude": -1.25, "zone": 0,
  "constituents": [{"number": 0, "amplitude_m": 2.5, "phase_deg": 0},
                   {"number": 29, "amplitude_m": 1.35, "phase_deg": 315.0}]}]
JSON
python3 -c "
import random
random.seed(2)
for i in range(5000): print('%.6f %.6f %.1f' % (60 + random.random() * 0.05, 10 + random.random() * 0.1, 5 + random.random() * 50))
" >soundings.txt

# digest OUT: every file under OUT with its bytes' sum ("none": not there).
digest() {
    [[ -e "$1" ]] || { echo none; return; }
    (cd "$1" 2>/dev/null && find . -type f ! -name .zl-lock -exec md5sum {} + | sort) || md5sum <"$1"
}
# run_held STEP SIGNAL OUT STDIN ARGS...: held at files.* STEP (-1: not
# held; the signal after a random part of $whole ms), sent SIGNAL; $rc,
# $err, $reached.
run_held() {
    local step="$1" signal="$2" input="$4" pid i
    shift 4
    if ((step >= 0)); then
        ZL_FAULTS="stop:files.*:$step" "$HOST" "$@" <"$input" >/dev/null 2>err &
    else
        "$HOST" "$@" <"$input" >/dev/null 2>err &
    fi
    pid=$!
    reached=0
    if ((step >= 0)); then
        until_stopped $pid && reached=1
    else
        sleep "$(printf '0.%03d' $((RANDOM % (whole > 999 ? 999 : whole + 1))))"
        reached=1
    fi
    kill -"$signal" $pid 2>/dev/null || true
    let_go $pid
    set +e
    wait $pid
    rc=$?
    set -e
    err=$(<err)
}
# detect NAME OUT STDIN ARGS...: the command writing OUT (a folder or a
# file), its standard input from STDIN.
detect() {
    local name="$1" out="$2" input="$3" clean total step k signal start
    shift 3
    rm -rf "$out"
    start=$(date +%s%N)
    "$HOST" "$@" <"$input" >/dev/null 2>&1 || fail "$name: a clean run failed"
    whole=$((($(date +%s%N) - start) / 1000000))
    clean=$(digest "$out")
    rm -rf "$out"
    total=$(ZL_FAULTS="list:files.*:0" "$HOST" "$@" <"$input" 2>&1 >/dev/null | grep -c "^ZL_FAULTS step" || true)
    rm -rf "$out"
    ((total > 0)) || fail "$name takes no file step"
    for ((k = 0; k <= ${STOPS_SAMPLES:-1}; ++k)); do
        step=$((k < ${STOPS_SAMPLES:-1} ? RANDOM % total : -1))
        signal=$([[ $((k % 2)) -eq 1 ]] && echo TERM || echo INT)
        run_held $step $signal "$out" "$input" "$@"
        local at="$name (seed $seed) sent SIG$signal at step $step of $total"
        ((step >= 0)) || at="$name (seed $seed) sent SIG$signal at a random time of its $whole ms"
        if ((rc == 0)); then
            # The run ended before the signal came: its work is whole.
            [[ "$(digest "$out")" == "$clean" ]] || fail "$at: exit 0, its output not a clean run's"
            rm -rf "$out"
            continue
        fi
        if [[ -z "$err" && "$(digest "$out")" == none ]] && ((rc == 128 + $(kill -l $signal))); then
            # The signal came before the command had set its handlers (a
            # random time of a short run): the process ended as any killed
            # one, nothing written; the same command again runs clean.
            "$HOST" "$@" <"$input" >/dev/null 2>rerun.err || fail "$at, run again: $(<rerun.err)"
            [[ "$(digest "$out")" == "$clean" ]] || fail "$at, run again: not what a clean run writes"
            rm -rf "$out"
            continue
        fi
        ((rc == 130)) || fail "$at: exit $rc: $err"
        [[ $(grep -c "^chart-host [a-z0-9-]*: stopped (SIG$signal): " <<<"$err") -eq 1 ]] || fail "$at: $err"
        ! grep -q "terminate called\|filesystem error" <<<"$err" || fail "$at: $err"
        # Every stop line of these commands says that nothing of the run's
        # output stays: none is there.
        [[ "$(digest "$out")" == none ]] || fail "$at left $(digest "$out" | head -3): $err"
        "$HOST" "$@" <"$input" >/dev/null 2>rerun.err || fail "$at, run again: $(<rerun.err)"
        [[ "$(digest "$out")" == "$clean" ]] || fail "$at, run again: not what a clean run writes"
        rm -rf "$out"
    done
}

detect hcrf-gen vols /dev/null hcrf-gen vols
detect tide-gen tides ports.json tide-gen tides
detect scene3d frame.png /dev/null scene3d --soundings soundings.txt --size 96x64 --out frame.png
echo ok
