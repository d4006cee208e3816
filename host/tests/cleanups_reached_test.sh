#!/usr/bin/env bash
# A clean-up takes back only the file the run's write reached, found by the
# file system, never a link's end read as text: every command that writes
# an output, given it through a folder that is a link and a relative link
# inside it (W -> disk/deep, disk/deep/o.png -> ../D/o.png: the kernel
# writes disk/D/o.png, while W/../D/o.png read as text is the user's
# D/o.png), is stopped as its output is put in place, and ended at once by
# a second signal there; every command that writes into an output folder is
# given it through such a link (disk/deep/out -> ../D/out, a folder not
# there yet, which is made at the link's end) and fails at its last file.
# The user's D stays as it was, and the run's own file is where the kernel
# put it when the run kept it, gone when it did not.
set -euo pipefail
HOST="$1"
CELL="$2"                 # the cell AA400002
CELLDIR="$(dirname "$3")"  # the cell AA400012 with its pictures
# "K/N": only the K-th of every N rows below, so that N tests share them out
# among the lanes; all of them without it.
SHARE="${4:-1/1}"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"
mkdir -p tmp L D disk/deep disk/D
export TMPDIR="$WORK/tmp"
cat >ports.json <<'JSON'
[{"name": "Alpha", "latitude": 50.5, "longitude": -1.25, "zone": 0,
  "constituents": [{"number": 0, "amplitude_m": 2.5, "phase_deg": 0}]}]
JSON
"$HOST" tide-gen tides <ports.json >/dev/null
"$HOST" hcrf-gen hcrf >/dev/null
printf '1|0|1|2024-06-01 09:00:00|2024-06-01 11:00:00|10|54|90|12|one\n' | "$HOST" logbook --folder L record >/dev/null
python3 -c "
import random
random.seed(2)
for i in range(500): print('%.6f %.6f %.1f' % (60 + random.random() * 0.05, 10 + random.random() * 0.1, 5 + random.random() * 50))
" >soundings.txt
"$HOST" route-db create R0.mdb >/dev/null
mkdir cells && head -c 100000 /dev/urandom >cells/CELL1.000
"$HOST" wizard --install cells --keypath "$WORK/keys" >/dev/null 2>&1 || fail "the first installation"
# The two layouts: a folder link by its absolute path and by a relative one.
ln -s "$WORK/disk/deep" W
ln -s disk/deep V

# The user's files, as they were.
users() { (cd D && find . -printf '%p %s\n' -type f -exec md5sum {} + | sort); }

# last_rename ARGS...: $last, the number of the run's last rename (its
# output's putting in place), as a listing run counts it (after a first run,
# which registers in the registry store what the command drives).
last_rename() {
    local line
    "$HOST" "$@" <ports.json >/dev/null 2>&1 || true
    rm -rf N.mdb disk/D/out && cp R0.mdb R.mdb
    last=""
    while IFS= read -r line; do
        [[ $line == "ZL_FAULTS step "* ]] && last=${line#ZL_FAULTS step } && last=${last%% *}
    done < <(ZL_FAULTS="list:files.rename:0" "$HOST" "$@" <ports.json 2>&1 >/dev/null)
    [[ -n "$last" ]] || fail "$* puts nothing in place"
}

# --- an output file through the links ----------------------------------------
# held_at_rename SIGNALS OUT ARGS...: held as the output is put in place (its
# last rename), sent the signals there, let go.
held_at_rename() {
    local signals="$1" out="$2" pid s
    shift 2
    rm -f disk/D/"$out" && ln -sfn "../D/$out" "disk/deep/$out"
    ZL_FAULTS="stop:files.rename:$last" "$HOST" "$@" <ports.json >/dev/null 2>e &
    pid=$!
    until_stopped $pid || fail "$* was not held at its last rename"
    for s in $signals; do kill -"$s" $pid; done
    kill -CONT $pid
    set +e; wait $pid; rc=$?; set -e
    slurp err e
}
row=0
while read -r out line; do
    [[ -n "$out" ]] || continue
    row=$((row + 1))
    in_share $row || continue
    echo "the user's $out" >"D/$out"
    before=$(users)
    # Each layout with one of the stops: a stop alone, and a second signal.
    for layout in "W INT" "V INT TERM"; do
        link=${layout%% *} signals=${layout#* }
        eval "args=(${line//@OUT@/$link/$out})"
        [[ $link == V ]] || last_rename "${args[@]}"
        held_at_rename "$signals" "$out" "${args[@]}"
        what="${args[*]} sent $signals as its output was put in place"
        [[ "$(users)" == "$before" ]] || fail "$what changed the user's D: $(users) (exit $rc): $err"
        # Kept, at the link's end the kernel found, or taken back there.
        if ((rc == 0)) || [[ "$err" == *" stays so"* ]]; then
            [[ -s "disk/D/$out" ]] || fail "$what: exit $rc, its output kept, but not there: $err"
        else
            ((rc == 130 || rc == 143)) || fail "$what: exit $rc: $err"
            [[ ! -e "disk/D/$out" || "$err" == *"disk/D/$out"*stays* ]] ||
                fail "$what left disk/D/$out, and its last line does not say so: $err"
        fi
    done
done <<TABLE
o.png screen @OUT@
o.png picture $CELLDIR/AA400B.TIF --out @OUT@
o.png safety-contours --contours 5,10,20 --out @OUT@
o.png inspect --enc $CELLDIR/AA400012.000 --object 071200000E090001 --out @OUT@
o.png present --enc $CELL --scale 50000 --safety-contour 10 --out @OUT@
t.txt present --enc $CELL --scale 50000 --safety-contour 10 --trace @OUT@ --out p.png
o.png radar --frames 1 --out @OUT@
o.png raster-draw --volumes hcrf/A1 hcrf/B --chart GB1234A --size 60x40 --out @OUT@
o.png ruler --boundaries 0,90 --visir 45 --out @OUT@
o.png scene3d --soundings soundings.txt --size 32x24 --out @OUT@
o.png tide-curve --data tides --port 0 --date 2024-06-21 --out @OUT@
o.png tide-ports --data tides --out @OUT@
o.png logbook-grid --folder L --day 20240601 --out @OUT@
e.txt logbook --folder L export 20240601 @OUT@
TABLE
rm -f p.png

# --- an output folder through the links --------------------------------------
# failed_at_last FOLDER ARGS...: the run fails at its last file's putting in
# place; the user's D/FOLDER, where the links read as text lead, stays.
mkdir D/out
echo "the user's own" >D/out/mine.txt
while read -r line; do
    [[ -n "$line" ]] || continue
    row=$((row + 1))
    in_share $row || continue
    for link in W V; do
        rm -rf disk/D/out N.mdb && cp R0.mdb R.mdb && ln -sfn ../D/out disk/deep/out
        before=$(users)
        eval "args=(${line//@OUT@/$link/out})"
        [[ $link == V ]] || last_rename "${args[@]}"
        rm -rf disk/D/out N.mdb && cp R0.mdb R.mdb
        # A folder named by a link that leads nowhere yet is made at its end.
        set +e
        ZL_FAULTS="fail:files.rename:$last" "$HOST" "${args[@]}" <ports.json >/dev/null 2>e
        rc=$?
        set -e
        slurp err e
        [[ $rc -eq 1 ]] || fail "${args[*]} failing at its last rename: exit $rc: $err"
        [[ "$err" != *"File exists"* ]] || fail "${args[*]}: $err"
        [[ "$(users)" == "$before" ]] || fail "${args[*]} failing changed the user's D: $(users): $err"
        [[ ! -e disk/D/out ]] || fail "${args[*]} failing left $(find disk/D/out): $err"
        [[ -L disk/deep/out ]] || fail "${args[*]} took the user's link"
    done
done <<TABLE
hcrf-gen @OUT@
tide-gen @OUT@
toolkit-demo --out @OUT@
toolkit-controls-demo --out @OUT@
route-demo --db R.mdb --out @OUT@
route-controls --db N.mdb --out @OUT@
wizard --install cells --copy copy --keypath $WORK/keys --out @OUT@
TABLE
echo "clean-ups reached: ok"
