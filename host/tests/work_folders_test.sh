#!/usr/bin/env bash
# The copies a command keeps in the temporary folder while it runs (the
# grid's copy of a day, the records an import hands the log book, the
# raster database a drawing builds) are its user's alone (folders 0700, the
# copies of records 0600), and a command killed at any step of its files
# leaves them to the next run of its kind, which removes them: after it,
# nothing of either run is in the temporary folder.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
export TMPDIR="$WORK/tmp"
mkdir "$TMPDIR" "$WORK/log"
"$HOST" logbook --folder "$WORK/log" record >/dev/null <<'LINES'
1|0|1|2024-06-01 09:00:00|2024-06-01 11:00:00|10|54|90|12|one
1|0|25|2024-06-01 10:00:00|2024-06-01 12:00:00|0|0|0|0|two
LINES
"$HOST" logbook --folder "$WORK/log" export 20240601 "$WORK/day.txt" >/dev/null
"$HOST" hcrf-gen "$WORK/hcrf" >/dev/null

# A glob counts what a folder holds: a pattern that matches nothing is
# no name, and a dot file is counted.
shopt -s nullglob dotglob

# What stands in the temporary folder: "MODE PATH" a line, the folder's own
# line left out.
standing() { find "$TMPDIR" -mindepth 1 -printf '%m %P\n' | sort; }

# sweep NAME COPIES STRIDE COMMAND...: the command killed at every
# STRIDE-th of its file steps in turn until it runs through (the steps read
# and write a day's files alike: a stride keeps the runs few); after each kill at most its own work
# folder stands, 0700, with the copies of the user's records in it (the
# files whose names match the extended pattern COPIES; none when "-") 0600;
# a run through then leaves the temporary folder empty.  Each sweep has a
# temporary folder of its own, so the three run side by side.
sweep() {
    local name="$1" copies="$2" stride="$3" rc n left line path folders wrong rest
    shift 3
    local TMPDIR="$WORK/tmp-${name//[^a-z]/_}" copy="^$copies\$"
    mkdir "$TMPDIR"
    for ((n = 0; ; n += stride)); do
        set +e
        (ZL_FAULTS="kill:files.*:$n" exec "$HOST" "$@" >/dev/null 2>&1)
        rc=$?
        set -e
        [[ $rc -eq 137 ]] || break
        # One find a killed step, the checks made by the shell itself: the
        # sweeps kill some sixty runs, and a process for each check cost
        # more than the runs did.
        left=$(find "$TMPDIR" -mindepth 1 -printf '%m %P\n')
        folders=() wrong=0
        while IFS= read -r line; do
            [[ -n $line ]] || continue
            path=${line#* }
            if [[ $path != */* ]]; then
                folders+=("$line")
            elif [[ $copies != - && ${path#*/} != */* && ${path#*/} =~ $copy && ${line%% *} != 600 ]]; then
                wrong=1
            fi
        done <<<"$left"
        ((${#folders[@]} <= 1)) || fail "$name killed at step $n: the work folders of earlier runs stand: $(sort <<<"$left")"
        ((${#folders[@]} == 0)) || [[ ${folders[0]} == "700 "* ]] ||
            fail "$name killed at step $n: the work folder is not its user's alone: $(sort <<<"$left")"
        ((wrong == 0)) || fail "$name killed at step $n: a copy is not its user's alone: $(sort <<<"$left")"
    done
    [[ $rc -eq 0 ]] || fail "$name with no step killed (step $n): exit $rc"
    [[ $n -gt 0 ]] || fail "$name: no step was killed"
    "$HOST" "$@" >/dev/null 2>&1 || fail "$name after the killed runs: exit $?"
    rest=("$TMPDIR"/*)
    ((${#rest[@]} == 0)) || fail "$name: the next run left in the temporary folder: $(standing)"
    echo "$name: killed at every ${stride}th of $n steps"
}

# The import files into a copy of the log book the grid reads: each sweep
# meets the folder as it was.
cp -a "$WORK/log" "$WORK/import-log"
sweep logbook-grid '20240601\.lb[kt]' 12 logbook-grid --folder "$WORK/log" --day 20240601 --out "$WORK/grid.png" &
grid=$!
sweep "logbook import" 'import\.txt' 4 logbook --folder "$WORK/import-log" import "$WORK/day.txt" &
import=$!
sweep raster-draw - 9 raster-draw --volumes "$WORK/hcrf/A1" --chart GB1234A --out "$WORK/chart.png" &
raster=$!
for pid in $grid $import $raster; do wait $pid || fail "a sweep failed"; done

# The user's own folders of names like the work folders' stay, with what is
# in them: they carry no proof that a run made them (one holds a copy of a
# killed run's proof, which names another folder).
set +e
(ZL_FAULTS="kill:files.*:12" exec "$HOST" logbook-grid --folder "$WORK/log" --day 20240601 --out "$WORK/grid.png" >/dev/null 2>&1)
set -e
found=("$TMPDIR"/chart-host-logbook-*)
[[ ${#found[@]} -eq 1 && -f ${found[0]}/.zl-work ]] || fail "the killed run's work folder carries no proof: $(standing)"
killed=${found[0]##*/}
users=() folders=()
for prefix in logbook import raster; do
    for name in "chart-host-$prefix-2024" "chart-host-$prefix-20240601"; do
        folders+=("$TMPDIR/$name")
        users+=("$name" "$name/day.txt")
    done
done
mkdir "${folders[@]}"
for folder in "${folders[@]}"; do echo "the user's" >"$folder/day.txt"; done
cp "$TMPDIR/$killed/.zl-work" "$TMPDIR/chart-host-logbook-20240601/"
users+=(chart-host-logbook-20240601/.zl-work)
# What stood but the killed run's, and after the runs the names alone, set
# apart by the shell rather than by a grep, a cut and two sorts.
all=$(standing) kept=""
while IFS= read -r line; do
    [[ ${line#* } == "$killed"* ]] || kept+="$line"$'\n'
done <<<"$all"
kept=${kept%$'\n'}
"$HOST" logbook-grid --folder "$WORK/log" --day 20240601 --out "$WORK/grid.png" >/dev/null
"$HOST" logbook --folder "$WORK/log" import "$WORK/day.txt" >/dev/null
"$HOST" raster-draw --volumes "$WORK/hcrf/A1" --chart GB1234A --out "$WORK/chart.png" >/dev/null
now=$(standing)
[[ "$now" == "$kept" ]] || fail "the runs took the user's folders, or left the killed run's: $now, not $kept"
declare -A stands=()
while IFS= read -r line; do
    [[ -z $line ]] || stands[${line#* }]=1
done <<<"$now"
same=$((${#stands[@]} == ${#users[@]}))
for name in "${users[@]}"; do
    [[ -n ${stands[$name]-} ]] || same=0
done
((same)) || fail "not the user's folders: $now"
rm -rf "${users[@]/#/$TMPDIR/}"

# Another user's work folder, and one a live run holds, stay.
if [[ $EUID -eq 0 ]]; then
    mkdir -m 700 "$TMPDIR/chart-host-logbook-0000abcd"
    chown 65534:65534 "$TMPDIR/chart-host-logbook-0000abcd"
    "$HOST" logbook-grid --folder "$WORK/log" --day 20240601 --out "$WORK/grid.png" >/dev/null
    [[ "$(standing)" == "700 chart-host-logbook-0000abcd" ]] || fail "another user's work folder: $(standing)"
    rmdir "$TMPDIR/chart-host-logbook-0000abcd"
fi
exit 0
