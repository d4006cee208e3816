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

# What stands in the temporary folder: "MODE PATH" a line, the folder's own
# line left out.
standing() { (cd "$TMPDIR" && find . -mindepth 1 -printf '%m %P\n' | sort); }

# sweep NAME COPIES STRIDE COMMAND...: the command killed at every
# STRIDE-th of its file steps in turn until it runs through (the steps read
# and write a day's files alike: a stride keeps the runs few); after each kill at most its own work
# folder stands, 0700, with the copies of the user's records in it (the
# files whose names match the extended pattern COPIES; none when "-") 0600;
# a run through then leaves the temporary folder empty.  Each sweep has a
# temporary folder of its own, so the three run side by side.
sweep() {
    local name="$1" copies="$2" stride="$3" rc n left folders
    shift 3
    local TMPDIR="$WORK/tmp-${name//[^a-z]/_}"
    mkdir "$TMPDIR"
    for ((n = 0; ; n += stride)); do
        set +e
        (ZL_FAULTS="kill:files.*:$n" exec "$HOST" "$@" >/dev/null 2>&1)
        rc=$?
        set -e
        [[ $rc -eq 137 ]] || break
        left=$(standing)
        folders=$(awk '!index($2, "/")' <<<"$left")
        [[ $(grep -c . <<<"$folders") -le 1 ]] || fail "$name killed at step $n: the work folders of earlier runs stand: $left"
        [[ -z "$folders" || "$folders" == "700 "* ]] || fail "$name killed at step $n: the work folder is not its user's alone: $left"
        if [[ "$copies" != - ]]; then
            ! awk -v c="^$copies\$" 'split($2, p, "/") == 2 && p[2] ~ c && $1 != 600' <<<"$left" | grep -q . ||
                fail "$name killed at step $n: a copy is not its user's alone: $left"
        fi
    done
    [[ $rc -eq 0 ]] || fail "$name with no step killed (step $n): exit $rc"
    [[ $n -gt 0 ]] || fail "$name: no step was killed"
    "$HOST" "$@" >/dev/null 2>&1 || fail "$name after the killed runs: exit $?"
    [[ -z "$(standing)" ]] || fail "$name: the next run left in the temporary folder: $(standing)"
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
killed=$(cd "$TMPDIR" && ls -d chart-host-logbook-*)
[[ -f "$TMPDIR/$killed/.zl-work" ]] || fail "the killed run's work folder carries no proof: $(standing)"
users=()
for prefix in logbook import raster; do
    for name in "chart-host-$prefix-2024" "chart-host-$prefix-20240601"; do
        mkdir "$TMPDIR/$name"
        echo "the user's" >"$TMPDIR/$name/day.txt"
        users+=("$name" "$name/day.txt")
    done
done
cp "$TMPDIR/$killed/.zl-work" "$TMPDIR/chart-host-logbook-20240601/"
users+=(chart-host-logbook-20240601/.zl-work)
kept=$(standing | grep -v "^[0-9]* $killed")
"$HOST" logbook-grid --folder "$WORK/log" --day 20240601 --out "$WORK/grid.png" >/dev/null
"$HOST" logbook --folder "$WORK/log" import "$WORK/day.txt" >/dev/null
"$HOST" raster-draw --volumes "$WORK/hcrf/A1" --chart GB1234A --out "$WORK/chart.png" >/dev/null
[[ "$(standing)" == "$kept" ]] || fail "the runs took the user's folders, or left the killed run's: $(standing), not $kept"
[[ $(printf '%s\n' "${users[@]}" | sort) == "$(standing | cut -d' ' -f2- | sort)" ]] || fail "not the user's folders: $(standing)"
rm -rf "${users[@]/#/$TMPDIR/}"

# Another user's work folder, and one a live run holds, stay.
if [[ $(id -u) -eq 0 ]]; then
    mkdir -m 700 "$TMPDIR/chart-host-logbook-0000abcd"
    chown 65534:65534 "$TMPDIR/chart-host-logbook-0000abcd"
    "$HOST" logbook-grid --folder "$WORK/log" --day 20240601 --out "$WORK/grid.png" >/dev/null
    [[ "$(standing)" == "700 chart-host-logbook-0000abcd" ]] || fail "another user's work folder: $(standing)"
    rmdir "$TMPDIR/chart-host-logbook-0000abcd"
fi
exit 0
