#!/usr/bin/env bash
# Commands that draw and save pictures or read charts, with their file,
# stream or registry steps failing one at a time (ZL_FAULTS, as a user could
# arm chart-host), the steps of the kinds that reach each command's reads
# and writes as a listing run names them, and each write also failing as a
# full disk does: a run that exits 0 said
# nothing on stderr, printed what the clean run printed and left the files
# of the clean run, byte for byte, and nothing else (in the output folder or
# the temporary folder); a run that fails says why ("chart-host COMMAND:
# ..."), leaves nothing it made, and leaves a picture file the user had as
# it was.
set -euo pipefail
HOST="$1"
CELLDIR="$(dirname "$2")"  # the cell AA400012 with its pictures
# "K/N": only the K-th of every N sweeps, so that N tests share the sweeps
# out among the lanes; all of them without it.
SHARE="${3:-1/1}"
source "$(dirname "$0")/host_test_lib.sh"
# A start is named as what it starts (the run folder here, the registry
# store for the radar), so that one cp into the work folder renews both.
readonly RUN="$WORK/run" START="$WORK/start/run"
readonly FULL=80070070  # ERROR_DISK_FULL as an HRESULT

# The starting state of every run: an HCRF volume, a tide data folder, a
# picture the user had, an empty temporary folder.
mkdir -p "$START/tmp"
"$HOST" hcrf-gen "$START/hcrf" >/dev/null
"$HOST" tide-gen "$START/tides" >/dev/null <<'JSON'
[{"name": "Alpha", "latitude": 50.5, "longitude": -1.25, "zone": 0,
  "constituents": [{"number": 0, "amplitude_m": 2.5, "phase_deg": 0},
                   {"number": 29, "amplitude_m": 1.35, "phase_deg": 315.0}]}]
JSON
"$HOST" screen "$START/old.png" >/dev/null  # a whole picture, as a picture is judged by all of it
export TMPDIR="$RUN/tmp"

run() {  # run FAULTS ARG...: $rc, $out, $err
    local faults="$1"
    shift
    if [[ -n "${REGISTRY_START:-}" ]]; then
        rm -rf "$RUN" "$ZL_REGISTRY"
        cp -a "$START" "$REGISTRY_START" "$WORK/"
    else
        rm -rf "$RUN"
        cp -a "$START" "$RUN"
    fi
    set +e
    ZL_FAULTS="$faults" timeout 60 "$HOST" "$@" >"$WORK/o" 2>"$WORK/e"
    rc=$?
    set -e
    slurp out "$WORK/o"
    slurp err "$WORK/e"
}

# steady VAR TEXT: what a run printed (TEXT), less the lines that come by
# time ($VARYING_LINES, an extended pattern: the radar's frame events) and
# the newlines it ends with (as grep's output in $(...) would be), matched
# by the shell itself rather than a grep per run.
steady() {
    local -n into_=$1
    local line lines
    if [[ -n "${VARYING_LINES:-}" ]]; then
        into_=
        mapfile -t lines <<<"$2"
        for line in "${lines[@]}"; do
            [[ $line =~ $VARYING_LINES ]] || into_+=$line$'\n'
        done
    else
        into_=$2
    fi
    while [[ $into_ == *$'\n' ]]; do into_=${into_%$'\n'}; done
}

# sweep GROUP KINDS ARG...: the command line's run with the first and the
# last step of each kind of the group that KINDS (a pattern) matches
# failing, as a listing run names them (with EVERY=1, each such step; with
# TAIL=N, the last N such steps).
SWEEPS=0
sweep() {
    local group="$1" kinds="$2" command="$3" what n faults walked=0
    shift 2
    SWEEPS=$((SWEEPS + 1))
    in_share "$SWEEPS" || return 0
    run "" "$@"
    [[ $rc -eq 0 && -z "$err" ]] || fail "$*: the clean run exits $rc: $err"
    local clean="$out" clean_steady clean_files start_files now
    steady clean_steady "$clean"
    listing clean_files "$RUN" || fail "$*: the clean run's files cannot be read: $clean_files"
    # A fresh copy of the start lists as the start itself.
    listing start_files "$START" || fail "the start's files cannot be read: $start_files"
    run "list:$group:0" "$@"
    local steps
    steps=$(awk -v k="$kinds" -v every="${EVERY:-0}" -v tail="${TAIL:-0}" '
        /^ZL_FAULTS step / && $4 ~ k { all[n++] = $3 " " $4; if (!($4 in first)) first[$4] = $3; last[$4] = $3 }
        END {
            if (every || tail) { for (i = tail ? n - tail : 0; i < n; ++i) if (i >= 0) print all[i]; exit }
            for (s in first) { print first[s], s; if (last[s] != first[s]) print last[s], s }
        }' "$WORK/e")
    [[ -n "$steps" ]] || fail "$*: no $group step listed"
    while read -r n name; do
        for faults in "fail:$group:$n" "fail:$group:$n:$FULL"; do
            [[ "$faults" != *:$FULL || "$name" == *.write ]] || continue
            run "$faults" "$@"
            walked=$((walked + 1))
            what="$* with $faults ($name)"
            ((rc < 128)) || fail "$what: exit $rc: $err"
            if [[ $rc -eq 0 ]]; then
                [[ -z "$err" ]] || fail "$what: exit 0 with a failure said: $err"
                steady now "$out"
                [[ "$now" == "$clean_steady" ]] ||
                    fail "$what: exit 0, printed other: $(diff <(echo "$clean") <(echo "$out"))"
                listing now "$RUN" || true
                [[ "$now" == "$clean_files" ]] ||
                    fail "$what: exit 0, files differ: $(diff <(echo "$clean_files") <(echo "$now"))"
            else
                [[ "$err" =~ (^|$'\n')"chart-host $command: " ]] || fail "$what: exit $rc without a word: $err"
                listing now "$RUN" || true
                [[ "$now" == "$start_files" ]] ||
                    fail "$what: exit $rc, left: $(diff <(echo "$start_files") <(echo "$now"))"
            fi
        done
    done <<<"$steps"
    echo "$* ($group): $walked runs"
}

# The inspector's picture of an object stored with its cell: read (stream),
# copied into the temporary folder and shown, the copy removed at the end.
readonly INSPECT=(inspect --enc "$CELLDIR/AA400012.000" --object 071200000E090001 --out "$RUN/i.png")
sweep stream.* read "${INSPECT[@]}"
sweep files.* delete "${INSPECT[@]}"
# An object's text description, read from beside its cell.
sweep stream.* read inspect --enc "$CELLDIR/AA400012.000" --object 071200000D6B0001
# A volume's files opened and read one by one: a chart that cannot be read
# is no volume read whole.
sweep files.* 'open|read' hcrf-info "$RUN/hcrf/A1"
# The raster database reads a chart's volumes, the update volume's among
# them (its last files: the chart's and the update's tile index and tiles):
# a file it could not open or read leaves the chart drawn without it.
TAIL=10 sweep files.* 'open|read' raster-draw --volumes "$RUN/hcrf/A1" "$RUN/hcrf/B" --chart GB1234A --size 120x80 \
    --out "$RUN/r.png"
# The database's volumes as the registry lists them (its last reads before
# the work database is removed): a list cut short leaves the update out.
TAIL=16 sweep registry.* read raster-draw --volumes "$RUN/hcrf/A1" "$RUN/hcrf/B" --chart GB1234A --size 60x40 \
    --out "$RUN/r.png"
# A picture saved over one the user had.
sweep files.* 'write|rename' tide-curve --data "$RUN/tides" --port 0 --date 2024-06-21 --out "$RUN/old.png"
# The legend names the producing agency through an object inspector it
# creates from the registry (its last reads): one it could not create leaves
# the agency's number, which is no legend of the cell.
TAIL=4 sweep registry.* read legend --enc "$CELLDIR/AA400012.000" --position -32.56,60.95
# The radar overlay keeps the range it is given in the registry: a range it
# could not take fails the run.  (Its picture shows the frames as they came
# in time, so only that it is there is compared.)
# A registry write that would change nothing is not made, so every run
# starts from a store that holds another range.
"$HOST" radar --frames 1 --range 926 --out "$WORK/other-range.png" >/dev/null
[[ "$ZL_REGISTRY" == "$WORK/${ZL_REGISTRY##*/}" ]] || fail "the registry store is not in the work folder"
cp -a "$ZL_REGISTRY" "${START%/*}/"  # beside the run folder's start (START)
REGISTRY_START="${START%/*}/${ZL_REGISTRY##*/}" VARYING=r.png VARYING_LINES='^event NewFrame ' EVERY=1 \
    sweep registry.* write radar --frames 2 --out "$RUN/r.png"
exit 0
