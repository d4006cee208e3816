#!/usr/bin/env bash
# raster-draw and inspect --volumes register a work database for their run
# and remove it at its end.  Each registry commit of a run fails in turn
# (ZL_FAULTS, as a user could arm chart-host): a run that exits 0 drew its
# picture and left no work database registered; a run that fails says why
# on stderr, leaves no picture, and names a registration it could not take
# away; no work folder or aside file stays; and the next clean run ends with
# nothing registered again.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
export TMPDIR="$WORK/tmp"
mkdir -p "$TMPDIR" "$WORK/out"
"$HOST" hcrf-gen "$WORK/hcrf" --georef >/dev/null

# The work database of a command as the registry holds it: its folder
# inside a work folder (the hive holds values as they are written).
registered() { [[ -f "$ZL_REGISTRY/HKLM.hive" ]] && grep -aq 'chart-host-raster-[0-9a-f]\{8\}\\'"$1" "$ZL_REGISTRY/HKLM.hive"; }
no_leftovers() {
    local what="$1" left
    left=$(find "$TMPDIR" "$WORK/out" "$ZL_REGISTRY" \( -name 'chart-host-*' -o -name '*.zlpart' -o -name '*.~wr' \) -print)
    [[ -z "$left" ]] || fail "$what: left behind: $left"
}

sweep() {
    local database="$1" point="$2" command="$3" n rc err clean=0 refused=0
    shift 3
    for ((n = 0; n < 40 && clean < 3; ++n)); do
        rm -f "$WORK/out/"*
        set +e
        err=$(ZL_FAULTS="fail:$point:$n" "$HOST" "$command" "$@" --out "$WORK/out/p.png" 2>&1 >/dev/null); rc=$?
        set -e
        local what="$command with $point $n failing"
        if [[ $rc -eq 0 ]]; then
            clean=$((clean + 1))
            [[ -s "$WORK/out/p.png" ]] || fail "$what: exit 0 without its picture"
            ! registered "$database" || fail "$what: exit 0 with the work database $database left registered"
        else
            clean=0
            grep -q "^chart-host $command: " <<<"$err" || fail "$what: exit $rc without a word: $err"
            [[ ! -e "$WORK/out/p.png" ]] || fail "$what: a failed run left its picture"
            if registered "$database"; then
                refused=$((refused + 1))
                grep -q "work database $database cannot be removed" <<<"$err" ||
                    fail "$what: $database left registered without a word: $err"
            fi
        fi
        no_leftovers "$what"
        # The next clean run takes away what a failed one left.
        "$HOST" "$command" "$@" --out "$WORK/out/p.png" >/dev/null 2>&1 || fail "$what: the next clean run fails"
        ! registered "$database" || fail "$what: the next clean run leaves $database registered"
        no_leftovers "$what, then a clean run"
    done
    [[ $clean -eq 3 ]] || fail "$command: $point still failing runs at step $n"
    [[ $refused -gt 0 ]] || fail "$command: no $point step of the removal was swept"
}

for point in registry.rename registry.write; do
    sweep RasterDraw "$point" raster-draw --volumes "$WORK/hcrf/A1" --chart GB1234A --size 100x80
    sweep Inspect "$point" inspect --volumes "$WORK/hcrf/A1" --chart GB1234A
done
exit 0
