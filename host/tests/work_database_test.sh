#!/usr/bin/env bash
# raster-draw and inspect --volumes register a database of the volumes
# they read (storage ChartHost, a database named by the volumes' paths),
# which stays, so that a later run of the same volumes writes nothing to
# the registry.  Each registry commit of a first run fails in turn
# (ZL_FAULTS, as a user could arm chart-host): a run that exits 0 drew its
# picture and left its database registered; a run that fails says why on
# stderr and leaves no picture; no aside file stays; and the next clean run
# draws, after which one more writes nothing.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
export TMPDIR="$WORK/tmp"
mkdir -p "$TMPDIR" "$WORK/out"
"$HOST" hcrf-gen "$WORK/hcrf" --georef >/dev/null
FRESH="$WORK/fresh"
ZL_REGISTRY="$FRESH" "$HOST" regsvr Tessel Almanac >/dev/null

# A database of the storage as the registry holds it (values as written).
registered() { [[ -f "$ZL_REGISTRY/HKLM.hive" ]] && grep -aq 'ChartHost' "$ZL_REGISTRY/HKLM.hive" &&
               grep -aq 'Volumes-[0-9a-f]\{16\}' "$ZL_REGISTRY/HKLM.hive"; }
hives() { md5sum "$ZL_REGISTRY"/*.hive; }
no_leftovers() {
    local left
    left=$(find "$TMPDIR" "$WORK/out" "$ZL_REGISTRY" \( -name 'chart-host-*' -o -name '*.zlpart' -o -name '*.~wr' \) -print)
    [[ -z "$left" ]] || fail "$1: left behind: $left"
}

sweep() {
    local point="$1" command="$2" n rc err clean=0 refused=0
    shift 2
    for ((n = 0; n < 40 && clean < 3; ++n)); do
        rm -rf "$WORK/out/"* "$ZL_REGISTRY" "$ZL_REGISTRY-raster"
        cp -a "$FRESH" "$ZL_REGISTRY"
        set +e
        err=$(ZL_FAULTS="fail:$point:$n" "$HOST" "$command" "$@" --out "$WORK/out/p.png" 2>&1 >/dev/null); rc=$?
        set -e
        local what="$command with $point $n failing"
        if [[ $rc -eq 0 ]]; then
            clean=$((clean + 1))
            [[ -s "$WORK/out/p.png" ]] || fail "$what: exit 0 without its picture"
            registered || fail "$what: exit 0 without its database registered"
        else
            clean=0
            refused=$((refused + 1))
            grep -q "^chart-host $command: " <<<"$err" || fail "$what: exit $rc without a word: $err"
            [[ ! -e "$WORK/out/p.png" ]] || fail "$what: a failed run left its picture"
        fi
        no_leftovers "$what"
        # The next clean run draws; the one after finds its database as it
        # needs it and writes nothing.
        "$HOST" "$command" "$@" --out "$WORK/out/p.png" --replace >/dev/null 2>&1 || fail "$what: the next clean run fails"
        registered || fail "$what: the next clean run left no database registered"
        local before
        before=$(hives)
        "$HOST" "$command" "$@" --out "$WORK/out/p.png" --replace >/dev/null 2>&1 || fail "$what: a run again fails"
        [[ "$(hives)" == "$before" ]] || fail "$what: a run of volumes registered already wrote the registry"
        no_leftovers "$what, then clean runs"
    done
    [[ $clean -eq 3 ]] || fail "$command: $point still failing runs at step $n"
    [[ $refused -gt 0 ]] || fail "$command: no $point step was swept"
}

for point in registry.rename registry.write; do
    sweep "$point" raster-draw --volumes "$WORK/hcrf/A1" --chart GB1234A --size 100x80
    sweep "$point" inspect --volumes "$WORK/hcrf/A1" --chart GB1234A
done

# One database for each set of volumes, in whatever order they are given:
# a set registered already, by either command, is not written again, and
# another set gets a database of its own beside it.
rm -rf "$ZL_REGISTRY" "$ZL_REGISTRY-raster"
cp -a "$FRESH" "$ZL_REGISTRY"
"$HOST" raster-draw --volumes "$WORK/hcrf/A1" "$WORK/hcrf/B" --chart GB1234A --out "$WORK/out/1.png" >/dev/null
before=$(hives)
"$HOST" inspect --volumes "$WORK/hcrf/B" "$WORK/hcrf/A1" --chart GB1234A >/dev/null
[[ "$(hives)" == "$before" ]] || fail "the same volumes in another order, by inspect, wrote the registry"
"$HOST" raster-draw --volumes "$WORK/hcrf/A2" --chart GB1234A --out "$WORK/out/2.png" >/dev/null
[[ $(grep -ao 'Volumes-[0-9a-f]\{16\}' "$ZL_REGISTRY/HKLM.hive" | sort -u | wc -l) -eq 2 ]] ||
    fail "two sets of volumes do not have a database each"
"$HOST" raster-draw --volumes "$WORK/hcrf/A1" "$WORK/hcrf/B" --chart GB1234A --out "$WORK/out/3.png" >/dev/null
cmp -s "$WORK/out/1.png" "$WORK/out/3.png" || fail "the first set drawn again, beside the second, draws otherwise"
exit 0
