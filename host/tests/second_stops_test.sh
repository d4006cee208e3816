#!/usr/bin/env bash
# The second stop detector: every command that makes files or folders and
# takes them back (outputs, output folders, copies, work folders in the
# temporary folder) is held at a sampled file step of its run and sent
# SIGINT there, then SIGTERM (or the other way round) after a sampled gap
# of 0 to 500 ms; whichever of its ends the second signal meets (its work,
# its own stop line, the removal of what it made), what the run made is
# gone afterwards or named in its last line as staying, no aside file or
# work folder is left, and the folder is otherwise as it was (the stores a
# command changes by design aside: the registry store, log book days, route
# databases).  A run whose work was done keeps it, and says so, or exits 0.
# ${SECOND_STOPS_SAMPLES:-1} runs of each command; the seed is said when
# one fails.
set -euo pipefail
HOST="$1"
CELL="$2"                 # the cell AA400002
CELLDIR="$(dirname "$3")"  # the cell AA400012 with its pictures
# "K/N": only the K-th of every N commands below, so that N tests share
# them out among the lanes; all of them without it.
SHARE="${4:-1/1}"
source "$(dirname "$0")/host_test_lib.sh"
readonly RUN="$WORK/run" START="$WORK/start/run"
seed=${SECOND_STOPS_SEED:-$RANDOM}
RANDOM=$seed
readonly GAPS=(0 0 0.001 0.005 0.02 0.05 0.1 0.2 0.35 0.5)

# --- the start of every run --------------------------------------------------
mkdir -p "$START/tmp" "$START/L" "$START/cells" "$START/kdrive"
cd "$START"
# The installation's data root is on a drive of the run's folder (each run
# maps K: to its own), so what is made there is the run's to list.
export ZL_REGISTRY="$START/registry" TMPDIR="$START/tmp" ZL_DRIVE_K="$START/kdrive"
cat >ports.json <<'JSON'
[{"name": "Alpha", "latitude": 50.5, "longitude": -1.25, "zone": 0,
  "constituents": [{"number": 0, "amplitude_m": 2.5, "phase_deg": 0},
                   {"number": 29, "amplitude_m": 1.35, "phase_deg": 315.0}]}]
JSON
"$HOST" tide-gen tides <ports.json >/dev/null
"$HOST" hcrf-gen hcrf >/dev/null
# Two volumes are enough to draw from; the rest would only be copied.
(cd hcrf && rm -rf A1-* A2 Z .chart-host)
printf '1|0|1|2024-06-0%d 09:00:00|2024-06-0%d 11:00:00|10|54|90|12|rec %d\n' 1 1 1 1 1 2 5 5 5 | "$HOST" logbook --folder L record >/dev/null
python3 -c "
import random
random.seed(2)
for i in range(3000): print('%.6f %.6f %.1f' % (60 + random.random() * 0.05, 10 + random.random() * 0.1, 5 + random.random() * 50))
" >soundings.txt
"$HOST" logbook --folder L archive A.arc 20240601 >/dev/null
for ((i = 0; i < 300; ++i)); do
    printf '1|0|25|2024-07-0%d %02d:%02d:00|2024-07-0%d %02d:%02d:00|0|0|0|0|line %d\n' $((1 + i / 100)) $((i % 24)) \
        $((i % 60)) $((1 + i / 100)) $((i % 24)) $((i % 60)) $i
done >lines.txt
"$HOST" route-db create R.mdb >/dev/null
for i in 1 2 3 4; do head -c 3000000 /dev/urandom >cells/CELL$i.000; done
"$HOST" screen old.png >/dev/null
echo "the user's notes" >notes.txt
# The installation's data root is set once, by a first installation.
mkdir first && echo x >first/CELL9.000
"$HOST" wizard --install first --keypath 'K:\keys' >/dev/null 2>&1 || fail "the first installation"

# Every command that makes what it may take back; @RUN@ is the run's folder.
COMMANDS=$(cat <<TABLE
screen @RUN@/o.png
picture $CELLDIR/AA400B.TIF --out @RUN@/o.png
safety-contours --contours 5,10,20 --out @RUN@/o.png
inspect --enc $CELLDIR/AA400012.000 --object 071200000E090001 --out @RUN@/o.png
inspect --volumes @RUN@/hcrf/A1 @RUN@/hcrf/B --chart GB1234A --out @RUN@/o.png
present --enc $CELL --scale 50000 --safety-contour 10 --trace @RUN@/o.txt --out @RUN@/o.png
radar --frames 2 --out @RUN@/o.png
raster-draw --volumes @RUN@/hcrf/A1 @RUN@/hcrf/B --chart GB1234A --size 120x80 --out @RUN@/o.png
ruler --boundaries 0,90 --visir 45 --out @RUN@/o.png
scene3d --soundings @RUN@/soundings.txt --size 96x64 --out @RUN@/o.png
tide-curve --data @RUN@/tides --port 0 --date 2024-06-21 --out @RUN@/o.png
tide-ports --data @RUN@/tides --out @RUN@/o.png
logbook-grid --folder @RUN@/L --day 20240601 --out @RUN@/o.png
logbook --folder @RUN@/L export 20240601 @RUN@/o.txt
logbook --folder @RUN@/L archive @RUN@/o.arc 20240601
logbook --folder @RUN@/L archive @RUN@/o.arc 20240605 --delete
logbook --folder @RUN@/L import @RUN@/lines.txt
logbook --folder @RUN@/L extract @RUN@/A.arc 20240601
toolkit-demo --out @RUN@/out/pages
toolkit-controls-demo --out @RUN@/out/pages
route-demo --db @RUN@/R.mdb --out @RUN@/out/ex
route-demo-ex --db @RUN@/R.mdb --out @RUN@/out/ex
route-controls --db @RUN@/N.mdb --out @RUN@/out/ex
route-db create @RUN@/N.mdb
tide-gen @RUN@/out/tides
hcrf-gen @RUN@/out/vols
hcrf-gen @RUN@/out/vols --image @RUN@/old.png --bounds 50,0,51,1
wizard --install @RUN@/cells --copy @RUN@/out/copy --out @RUN@/out/pages
stowage --name Cells --folder $(dirname "$CELL") --cache --replace
TABLE
)

# A first run of each, as the runs below start: what a command registers
# in the registry store the first time is there before they run.  (Each in
# a copy of the start, whose registry store alone it changes.)
row=0
while read -r line; do
    row=$((row + 1))
    in_share $row || continue
    rm -rf "$RUN" && cp -a "$START" "$RUN"
    eval "args=(${line//@RUN@/$RUN})"
    (cd "$RUN" && TMPDIR="$RUN/tmp" ZL_DRIVE_K="$RUN/kdrive" "$HOST" "${args[@]}" <ports.json >/dev/null 2>"$WORK/e") ||
        fail "the first run of $line: $(<"$WORK/e")"
    [[ -z "$(ls -A "$RUN/tmp")" ]] || fail "the first run of $line left $(ls -A "$RUN/tmp") in the temporary folder"
    "$HOST" wizard --uninstall copy >/dev/null 2>&1 || true
done <<<"$COMMANDS"
cd "$WORK"

# What a run may change by design: the registry store, the stores' lock
# files, log book days and archives' days, route databases, and the
# installation's diagnostic logs (a step the end cut short is logged there).
LISTING_SKIP='@(./registry|./registry/*|*/.zl-lock|*.lbk|*.lbt|*.LBX|*.lbx|*.mdb|*.mdb-journal|*/error.log|*/tessel.log)'

# The paths a line names as staying ("stays at P (why), Q (why)").
staying() {
    local text="$1" item
    stays=()
    [[ $text == *"stays at "* ]] || return 0
    text=${text#*stays at }
    while [[ $text =~ ^([^ ]+)\ \([^\)]*\)(, )?(.*)$ ]]; do
        stays+=("${BASH_REMATCH[1]}")
        text=${BASH_REMATCH[3]}
    done
}

# detect LINE: the command line held at a sampled file step, two signals.
detect() {
    local line="$1" total step k gap first second before after path new missing lastline at kept
    eval "args=(${line//@RUN@/$RUN})"
    rm -rf "$RUN" && cp -a "$START" "$RUN"
    cd "$RUN"
    export ZL_REGISTRY="$RUN/registry" TMPDIR="$RUN/tmp" ZL_DRIVE_K="$RUN/kdrive"
    total=$(ZL_FAULTS="list:files.*:0" "$HOST" "${args[@]}" <ports.json 2>&1 >/dev/null | grep -c "^ZL_FAULTS step" || true)
    ((total > 0)) || fail "$line takes no file step"
    for ((k = 0; k < ${SECOND_STOPS_SAMPLES:-1}; ++k)); do
        rm -rf "$RUN" && cp -a "$START" "$RUN"
        listing before "$RUN" || fail "the start cannot be listed: $before"
        step=$((RANDOM % total))
        gap=${GAPS[RANDOM % ${#GAPS[@]}]}
        first=INT second=TERM
        ((RANDOM % 2)) || first=TERM second=INT
        STDIN=ports.json two_stops $first $second "$gap" "files.*:$step" "${args[@]}"
        at="$line (seed $seed): SIG$first at file step $step of $total, SIG$second ${gap}s later"
        ((took < 20000)) || fail "$at: ended $took ms after the second signal"
        [[ "$err" != *"terminate called"* && "$err" != *"filesystem error"* ]] || fail "$at: $err"
        ((rc == 0 || rc == 130 || rc == 143)) || fail "$at: exit $rc: $err"
        lastline=${err%$'\n'}
        lastline=${lastline##*$'\n'}
        staying "$lastline"
        # Kept whole: a run that ended its work, or was stopped after it.
        kept=0
        [[ $rc -eq 0 || "$lastline" == *" stays so"* ]] && kept=1
        listing after "$RUN" || true
        new=$(comm -13 <(sort <<<"$before") <(sort <<<"$after"))
        missing=$(comm -23 <(sort <<<"$before") <(sort <<<"$after"))
        [[ -z "$missing" ]] || fail "$at took or changed what was there: $missing
$err"
        while IFS= read -r path; do
            [[ -n "$path" ]] || continue
            path=${path#* }
            path=${path# }
            path="$RUN/${path#./}"
            # A log book day's change cut short at once is the day's, as after
            # a kill: its next reader finishes it (committed) or sweeps it.
            if [[ $path == */[0-9]*.lb[ktx].zlpart ]]; then
                local day=${path##*/}
                day=${day%%.*}
                "$HOST" logbook --folder "${path%/*}" dump "$day" >/dev/null 2>&1 ||
                    fail "$at left $path, and the day cannot be read: $err"
                [[ ! -e $path ]] || fail "$at left $path, which the day's next reader does not take: $err"
                continue
            fi
            # Never a file written aside, nor a work folder, whatever stays.
            [[ "$path" != *.zlpart && "$path" != "$RUN/tmp/"* ]] || fail "$at left $path: $err"
            ((kept)) && continue
            local named=0 s
            for s in "${stays[@]+"${stays[@]}"}"; do
                [[ "$path" == "$s" || "$path" == "$s/"* ]] && named=1
            done
            ((named)) || fail "$at left $path, which its last line does not name: $err"
        done <<<"$new"
    done
    cd "$WORK"
}

row=0
while read -r line; do
    row=$((row + 1))
    in_share $row || continue
    detect "$line"
done <<<"$COMMANDS"
echo "second stops: ok (seed $seed)"
