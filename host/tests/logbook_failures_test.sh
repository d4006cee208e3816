#!/usr/bin/env bash
# The log book's commands with their file steps failing one at a time
# (ZL_FAULTS, as a user could arm chart-host), one step of each run of steps
# of one kind as a listing run names them, each from the same starting
# state: a run that exits 0 said nothing on stderr, printed the clean run's
# lines and left every file as the clean run left it, byte for byte, and
# nothing more (no change file of a day, no aside file, no work folder); a
# run that fails says so in a "chart-host logbook: " line, prints no "done",
# leaves no aside or change file, and each day it names is where it says
# (the log book folder, the archive).  A failed import's days are where it
# says; the grid's rows and picture are the clean run's, or it fails and
# saves none.  The failing runs, each in a folder of its own, run several at
# once: most of their time is the recorder's stop and the disk's flushes.
# The checks between the runs use shell builtins where a tool would cost a
# process each time: CI runs this on two loaded processors, where each
# process costs as much as a step of the program.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
shopt -s nullglob dotglob
readonly BASE="$WORK/base"
# R: the folder of a run, new for each run (named for its table line and its
# step), so that no run has to remove another's first.  The run's temporary
# folder, tmp, comes with its copy of BASE.
mkdir -p "$BASE/log" "$BASE/e" "$BASE/tmp"
"$HOST" logbook --folder "$BASE/log" record >/dev/null <<'LINES'
1|0|1|2024-06-01 21:55:00|2024-06-01 23:55:00|10.25|54.5|90|12|
4|0|29|2024-06-01 21:59:30|2024-06-01 23:59:30|0|0|0|0|Watch handed over at midnight
1|0|1|2024-06-01 22:00:30|2024-06-02 00:00:30|10.3|54.5|91|12.5|
1|0|1|2024-06-01 22:05:00|2024-06-02 00:05:00|10.35|54.5|91|12.5|
LINES
cp -a "$BASE/log" "$WORK/copy"
"$HOST" logbook --folder "$WORK/copy" archive "$BASE/both.arc" "20240601|20240602" >/dev/null
echo "1|0|25|2024-05-01 09:00:00|2024-05-01 11:00:00|0|0|0|0|an old export" >"$BASE/old.txt"

# state VAR: VAR, every file and folder under the run's folder, with its
# bytes' sum; the temporary folder of the run is in it too.  (Through a file:
# a $(...) would cost one more process.)
state() {
    pushd "$R" >/dev/null
    find . -printf '%y %p %s\n' -type f -exec md5sum {} + | LC_ALL=C sort >"$R.state"
    popd >/dev/null
    printf -v "$1" %s "$(<"$R.state")"
}
run() {  # run FAULTS ARGS... (R/ in an argument is the run's folder): $rc, $out (the folder named R), $err
    local faults="$1" args=()
    shift
    cp -a "$BASE" "$R"
    for a in "$@"; do args+=("${a/#R\//$R/}"); done
    set +e
    ZL_FAULTS="$faults" TMPDIR="$R/tmp" "$HOST" "${args[@]}" </dev/null >"$R.out" 2>"$R.err"
    rc=$?
    set -e
    out=$(<"$R.out")
    out=${out//"$R"/R}
    err=$(<"$R.err")
}
# Where a failed run says each day is, against where it is: the folder
# holds its record file, the archive lists it.
said_where() {  # said_where WHAT FOLDER ARCHIVE
    local what="$1" folder="$2" archive="$3" line day place held
    [[ "$err" == *"day "*" is in "* ]] || return 0
    "$HOST" logbook --folder "$folder" list "$archive" >"$R.list" 2>/dev/null || true
    held=$(<"$R.list")
    while IFS= read -r line; do
        [[ "$line" =~ day\ ([0-9]{8})\ is\ in\ (.*)$ ]] || continue
        day=${BASH_REMATCH[1]} place=${BASH_REMATCH[2]}
        local in_folder=no in_archive=no
        [[ -e "$folder/$day.lbk" ]] && in_folder=yes
        [[ "$held" == *"$day"* ]] && in_archive=yes
        case "$place" in
        "the log book folder and in the archive") [[ $in_folder$in_archive == yesyes ]] ;;
        "the log book folder, not in the archive") [[ $in_folder$in_archive == yesno ]] ;;
        "the archive, not in the log book folder") [[ $in_folder$in_archive == noyes ]] ;;
        *) [[ $in_folder$in_archive == nono ]] ;;
        esac || fail "$what: said \"day $day is in $place\", but folder: $in_folder, archive: $in_archive"
    done <<<"$err"
}

runs=0
# steps N...: how many failing runs these are.
steps() { runs=$((runs + $#)); }
# listed_steps [KIND]: $walk, the steps of the listing run ($R.err) that
# begin a run of steps of one kind (of KIND only, when given).
listed_steps() {
    local mark step kind last=""
    walk=()
    while read -r mark _ step kind _; do
        if [[ $mark == ZL_FAULTS && $kind != "$last" && ( -z ${1:-} || $kind == "$1" ) ]]; then walk+=("$step"); fi
        last=$kind
    done <"$R.err"
}
# table_step N: the command of the table's line with files.* step N failing.
table_step() {
    local R="$WORK/$table-$1" now
    run "fail:files.*:$1" "${args[@]}"
    what="$name, files.* $1 failing"
    ((rc < 128)) || fail "$what: exit $rc: $err"
    if [[ $rc -eq 0 ]]; then
        [[ -z "$err" ]] || fail "$what: exit 0 with a failure said: $err"
        [[ "$out" == "$clean_out" ]] || fail "$what: exit 0, printed: $out"
        state now || true
        [[ "$now" == "$clean_state" ]] ||
            fail "$what: exit 0, the files are not the clean run's: $(diff <(echo "$clean_state") <(echo "$now"))"
    else
        [[ "$err" == *"chart-host logbook: "* && "$out" != *done* ]] || fail "$what: exit $rc: $out $err"
        said_where "$what" "${folder/#R\//$R/}" "${archive/#R\//$R/}"
        left=("$R"/*/*.zlpart "$R"/*.zlpart "$R"/*/*.lbx "$R"/tmp/*)
        ((${#left[@]} == 0)) || fail "$what: left behind: ${left[*]}"
    fi
}
# Name, the folder and archive a failure's words are checked against, the command line.
while IFS='|' read -r name folder archive line; do
    [[ -n "$name" ]] || continue
    read -r -a args <<<"$line"
    table=${name// /-}
    R="$WORK/$table"
    run "" "${args[@]}"
    [[ $rc -eq 0 && -z "$err" ]] || fail "$name: the clean run exits $rc: $err"
    clean_out="$out"
    state clean_state
    R="$WORK/$table-listing"
    run "list:files.*:0" "${args[@]}"
    [[ $rc -eq 0 && "$out" == "$clean_out" ]] || fail "$name: the listing run differs from the clean one"
    listed_steps
    ((${#walk[@]} > 0)) || fail "$name: the listing run listed no step: $err"
    steps "${walk[@]}"
    at_once table_step "${walk[@]}"
done <<'TABLE'
archive and delete|R/log|R/new.arc|logbook --folder R/log archive R/new.arc 20240601|20240602 --delete
extract and delete|R/e|R/both.arc|logbook --folder R/e extract R/both.arc 20240601 --delete
export over a file|R/log|-|logbook --folder R/log export 20240601 R/old.txt
TABLE

# An import that fails says where its lines went: a day it names as keeping
# lines of the import holds more records than it did, a day it names as
# removed again is not there, and a day it made and did not name is not
# left.  One that exits 0 said nothing and printed the clean run's lines.
printf '%s\n' "1|0|1|2024-06-02 09:00:00|2024-06-02 11:00:00|10.5|54.5|90|12|" \
    "1|0|25|2024-06-03 10:00:00|2024-06-03 12:00:00|0|0|0|0|imported" >"$BASE/imp.txt"
# records VAR FOLDER DAY: VAR, how many lines the day's dump prints (none
# when it cannot be read), counted as wc -l counts them.
records() {
    local dump=""
    "$HOST" logbook --folder "$2" dump "$3" >"$R.dump" 2>/dev/null || true
    slurp dump "$R.dump"
    dump=${dump//[!$'\n']/}
    printf -v "$1" %d "${#dump}"
}
# told PHRASE: $told, what each line of $err says after PHRASE (after its
# last PHRASE on the line), a line each.
told() {
    local line
    told=""
    while IFS= read -r line; do
        if [[ $line == *"$1"* ]]; then told+="${line##*"$1"}"$'\n'; fi
    done <<<"$err"
}
import=(logbook --folder R/log import R/imp.txt)
R="$WORK/import"
run "" "${import[@]}"
[[ $rc -eq 0 && -z "$err" ]] || fail "the import's clean run exits $rc: $err"
clean_out="$out"
R="$WORK/import-listing"
run "list:files.*:0" "${import[@]}"
# The opens that begin a run of steps: each a file the import or its
# recorder reads or writes (a run is slow: the recorder's writer runs).
listed_steps files.open
import_step() {
    local R="$WORK/import-$1" n="$1" day file kept_now kept_before
    run "fail:files.*:$n" "${import[@]}"
    what="import, files.* $n failing"
    if [[ $rc -eq 0 ]]; then
        [[ -z "$err" && "$out" == "$clean_out" ]] || fail "$what: exit 0, printed: $out $err"
        return 0
    fi
    ((rc < 128)) && [[ "$err" == *"chart-host logbook: "* && "$out" != *"all lines"* ]] || fail "$what: exit $rc: $err"
    told "keep the lines of the import that were stored in them: "
    for day in ${told//,/ }; do
        records kept_now "$R/log" "$day"
        records kept_before "$BASE/log" "$day"
        ((kept_now > kept_before)) || fail "$what: day $day is said to keep lines of the import, but holds none: $err"
    done
    told "the days the import made are removed again: "
    for day in ${told//,/ }; do
        [[ ! -e "$R/log/$day.lbk" ]] || fail "$what: day $day is said removed, but is there"
    done
    for file in "$R"/log/*.lbk; do
        day=${file##*/}
        day=${day%.lbk}
        [[ -e "$BASE/log/$day.lbk" || "$err" == *"$day"* ]] || fail "$what: made day $day and did not say so: $err"
    done
}
steps "${walk[@]}"
at_once import_step "${walk[@]}"

# The grid reads the day through its recorder: a read of it failing (the
# day's stream, a read of a record, of a cell, of the track; the picture's
# first write) shows the clean run's rows and picture, or fails saying so
# and saves no picture.
grid=(logbook-grid --folder R/log --day 20240602 --out R/g.png)
R="$WORK/grid"
run "" "${grid[@]}"
[[ $rc -eq 0 && -z "$err" ]] || fail "the grid's clean run exits $rc: $err"
clean_out="$out" clean_png=$(md5sum <"$R/g.png")
R="$WORK/grid-listing"
run "list:files.*:0" "${grid[@]}"
# Its steps: the first read and write; and in the last run of reads (the
# rows' cells, then the track's) its last eight (the track's last two
# records) and two more before them (cells).
listed=$(awk '$1 != "ZL_FAULTS" { next }
              $4 ~ /^files\.(read|write)$/ && !seen[$4]++ { print "files.*:" $3 }
              $4 == "files.read" { if (last != "files.read") n = 0; reads[++n] = $3 }
              { last = $4 }
              END { for (i = n; i > 0 && i > n - 8; --i) print "files.*:" reads[i]
                    for (i = n - 12; i > 0 && i > n - 30; i -= 10) print "files.*:" reads[i] }' "$R.err")
grid_step() {
    local faults="$1" R="$WORK/grid-${1//[^0-9a-z]/_}"
    run "fail:$faults" "${grid[@]}"
    what="the grid, $faults failing"
    if [[ $rc -eq 0 ]]; then
        [[ -z "$err" && "$out" == "$clean_out" ]] || fail "$what: exit 0, printed: $out $err"
        [[ "$(md5sum <"$R/g.png")" == "$clean_png" ]] || fail "$what: exit 0, the picture is not the clean run's"
    else
        ((rc < 128)) && [[ "$err" == *"chart-host logbook-grid: "* ]] || fail "$what: exit $rc: $err"
        [[ ! -e "$R/g.png" ]] || fail "$what: a failed run saved its picture"
    fi
    left=("$R"/tmp/*)
    ((${#left[@]} == 0)) || fail "$what: left behind: ${left[*]}"
}
mapfile -t walk <<<"stream.*:0
$listed"
steps "${walk[@]}"
at_once grid_step "${walk[@]}"
echo "$runs runs"
exit 0
