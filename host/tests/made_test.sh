#!/usr/bin/env bash
# What a command writes into a folder, and what it takes away again: a
# command that writes into an output folder and fails removes only what it
# made there, by identity, so that a file another program saved into that
# folder meanwhile stays, with the folder the run made that holds it; and a
# generator writes only into a folder of its own (new, empty, or one it
# made before), never merging into a folder of the user's.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"
cat >ports.json <<'JSON'
[{"name": "Alpha", "latitude": 50.5, "longitude": -1.25, "zone": 0,
  "constituents": [{"number": 0, "amplitude_m": 2.5, "phase_deg": 0}]}]
JSON
"$HOST" route-db create R.mdb >/dev/null
cp R.mdb R-clean.mdb

# Each run starts alike: no output folder, the route database without routes.
fresh() {
    rm -rf "$1" RC.mdb
    cp R-clean.mdb R.mdb
}

# held_failure NAME OUT BACK COMMAND...: the command is run once listing its
# file steps (ZL_FAULTS list), then again held (ZL_FAULTS stop) at the
# closing of the BACK-th file from the end that it puts in place (1: the
# last), while another program saves "other.txt"
# into OUT and into the newest folder the run made in it, and failed at
# that file's putting in place: it must exit 1 and leave OUT holding
# nothing but the other program's files and the folder that holds one (OUT
# itself is new: the run made it).  With OWN set, the other program also
# takes the name of the file the run is putting in place (OWN, in OUT)
# meanwhile: the run's failure must leave that file, the other program's.
held_failure() {
    local name="$1" out="$2" back="$3" steps points stop last pid rc sub left want i p
    shift 3
    # A first run registers what the command drives, so that the listed run
    # and the held one take the same steps.
    fresh "$out"
    "$HOST" "$@" >/dev/null 2>&1 <ports.json || fail "$name: exit $?"
    fresh "$out"
    steps=$(ZL_FAULTS="list:files.*:0" "$HOST" "$@" 2>&1 >/dev/null <ports.json | grep '^ZL_FAULTS step ') ||
        fail "$name: no file steps listed"
    fresh "$out"
    # Each step's number among the steps of its own point: the last rename's,
    # and that of the last closing before it.
    points=$(awk -v back="$back" '{ n[$4]++ } $4 == "files.close" { closing = n[$4] - 1 }
        $4 == "files.rename" { r = n[$4] - 1; renames[r] = r; before[r] = closing }
        END { r = n["files.rename"] - back; if (r >= 0) print before[r], renames[r] }' <<<"$steps")
    read -r stop last <<<"$points"
    [[ -n "$last" && -n "$stop" ]] || fail "$name: no file is put in place: $steps"
    ZL_FAULTS="stop:files.close:$stop;fail:files.rename:$last" "$HOST" "$@" >/dev/null 2>"$WORK/err" <ports.json &
    pid=$!
    until_stopped $pid || fail "$name: the run was not held at its closing $stop"
    [[ -d "$out" ]] || fail "$name: the held run has not made $out"
    echo other >"$out/other.txt"
    [[ -z "${OWN:-}" ]] || echo other >"$out/$OWN"
    sub=$(find "$out" -mindepth 1 -type d -printf '%T@ %p\n' | sort -n | tail -1 | cut -d' ' -f2-)
    [[ -z "$sub" ]] || echo other >"$sub/other.txt"
    kill -CONT $pid
    set +e
    wait $pid
    rc=$?
    set -e
    [[ $rc -eq 1 ]] || fail "$name failing at its renaming $last: exit $rc: $(cat "$WORK/err")"
    left=$(cd "$out" && find . -mindepth 1 | sort | tr '\n' ' ')
    # The other program's files, and the folders that hold one.
    want=./other.txt
    [[ -z "${OWN:-}" ]] || want+=$'\n'"./$OWN"
    if [[ -n "$sub" ]]; then
        want+=$'\n'"./${sub#"$out"/}/other.txt"
        p="${sub#"$out"/}"
        while [[ "$p" != . ]]; do want+=$'\n'"./$p"; p=$(dirname "$p"); done
    fi
    want=$(sort <<<"$want" | tr '\n' ' ')
    [[ "$left" == "$want" ]] || fail "$name failing at its renaming $last left \"$left\", not \"$want\""
    [[ -z "${OWN:-}" || "$(cat "$out/$OWN")" == other ]] || fail "$name took the other program's $OWN for its own"
    rm -rf "$out"
    echo "$name: held at its closing $stop, failed at its renaming $last: the other program's files stay"
}

held_failure hcrf-gen vols 1 hcrf-gen vols
held_failure tide-gen tides 1 tide-gen tides
held_failure toolkit-demo toolkit 1 toolkit-demo --out toolkit
held_failure toolkit-controls-demo controls 1 toolkit-controls-demo --out controls
held_failure route-demo ex 1 route-demo --db R.mdb --out ex
OWN=routes.ini held_failure route-demo ex 1 route-demo --db R.mdb --out ex
# (Its last file, the simulator file, is written after its export succeeded.)
held_failure route-demo-ex ex2 2 route-demo-ex --db R.mdb --out ex2
held_failure route-controls ctl 1 route-controls --db RC.mdb --out ctl

# The road's exchange file, taken meanwhile by another program (saved under
# the name while the road was putting its own in place, which then failed),
# is that program's: the road, killed before its end, leaves it in its
# record for the next run to take back only as long as it is the road's own.
fresh ex
read -r stop last <<<"$(ZL_FAULTS="list:files.*:0" "$HOST" route-demo --db R.mdb --out ex 2>&1 >/dev/null |
    awk '$1 == "ZL_FAULTS" { n[$4]++ } $4 == "files.close" { c = n[$4] - 1 }
         $4 == "files.rename" { r = n[$4] - 1; b = c } END { print b, r }')"
fresh ex
commits=$(ZL_FAULTS="fail:files.rename:$last;list:ado.commit:0" "$HOST" route-demo --db R.mdb --out ex 2>&1 >/dev/null |
    grep -c ' ado.commit$' || true)
((commits > 0)) || fail "route-demo failing at its exchange file commits nothing while it takes back"
fresh ex
ZL_FAULTS="stop:files.close:$stop;fail:files.rename:$last;stop:ado.commit:$((commits - 1))" \
    "$HOST" route-demo --db R.mdb --out ex >/dev/null 2>&1 &
pid=$!
until_stopped $pid || fail "route-demo was not held before putting its exchange file in place"
echo other >ex/routes.ini
let_go $pid
until_stopped $pid || fail "route-demo was not held as it took back what it stored"
kill -KILL $pid
wait $pid 2>/dev/null || true
"$HOST" route-demo --db R.mdb --out ex >"$WORK/out" 2>&1 || fail "route-demo after a killed run: $(cat "$WORK/out")"
! grep -q "made .*routes.ini" "$WORK/out" ||
    fail "the next run took another program's exchange file for the killed run's: $(cat "$WORK/out")"
# Killed before its exchange file took the name, the road left nothing
# there: what another program saves there afterwards is that program's.
fresh ex
ZL_FAULTS="stop:files.close:$stop" "$HOST" route-demo --db R.mdb --out ex >/dev/null 2>&1 &
pid=$!
until_stopped $pid || fail "route-demo was not held before putting its exchange file in place"
kill -KILL $pid
wait $pid 2>/dev/null || true
echo other >ex/routes.ini
"$HOST" route-demo --db R.mdb --out ex >"$WORK/out" 2>&1 || fail "route-demo after a killed run: $(cat "$WORK/out")"
! grep -q "made .*routes.ini" "$WORK/out" ||
    fail "the next run took a file saved after the kill for the killed run's: $(cat "$WORK/out")"
# Killed once its exchange file took the name (at the folder's flush right
# after), the file is known as its own and the next run takes it back.
fresh ex
flush=$(ZL_FAULTS="list:files.flush:0" "$HOST" route-demo --db R.mdb --out ex 2>&1 >/dev/null | grep -c ' files.flush$' || true)
fresh ex
ZL_FAULTS="stop:files.flush:$((flush - 1))" "$HOST" route-demo --db R.mdb --out ex >/dev/null 2>&1 &
pid=$!
until_stopped $pid || fail "route-demo was not held after putting its exchange file in place"
[[ -s ex/routes.ini ]] || fail "route-demo held at its last flush has not put its exchange file in place"
kill -KILL $pid
wait $pid 2>/dev/null || true
"$HOST" route-demo --db R.mdb --out ex >"$WORK/out" 2>&1 || fail "route-demo after a killed run: $(cat "$WORK/out")"
grep -q "made $WORK/ex/routes.ini and did not end whole: removed" "$WORK/out" ||
    fail "the next run did not take back the killed run's exchange file: $(cat "$WORK/out")"
rm -rf ex
echo "route-demo: a run killed before or after its exchange file took the name leaves the next run only its own to take back"

# --- generators and the user's folders ------------------------------------------
# A folder of the user's is refused, named, with how to go on, and left as
# it was; an empty one, and one the generator made before, are taken.
mkdir -p Docs/Z Ex Sims
echo "the user's" >Docs/Z/Readme.cdv
echo "[My route]" >Ex/routes.ini
echo "the user's" >Sims/routes-ex.sim
"$HOST" route-db create R2.mdb >/dev/null
"$HOST" screen pic.png >/dev/null
before=$(find Docs Ex Sims -type f -exec md5sum {} + | sort)
STDIN=ports.json expect_table <<TABLE
1|cannot write $WORK/Docs: it is a folder of yours (chart-host hcrf-gen did not make it)|hcrf-gen Docs
1|name a new folder (it is made), an empty one, or one chart-host hcrf-gen made before|hcrf-gen Docs --georef
1|cannot write $WORK/Docs: it is a folder of yours|hcrf-gen Docs --image pic.png --bounds 1,1,2,2
1|cannot write $WORK/Docs: it is a folder of yours (chart-host tide-gen did not make it)|tide-gen Docs
1|cannot write Ex: it is a folder of yours (chart-host route-demo did not make it)|route-demo --db R2.mdb --out Ex
1|cannot write Sims: it is a folder of yours (chart-host route-demo-ex did not make it)|route-demo-ex --db R2.mdb --out Sims
TABLE
[[ "$(find Docs Ex Sims -type f -exec md5sum {} + | sort)" == "$before" ]] || fail "a refused generator changed the user's folder"
# One generator's folder is not another's.
"$HOST" tide-gen tides-own >/dev/null <ports.json
expect 1 "it is the folder of chart-host tide-gen (its mark .chart-host says so)" hcrf-gen tides-own
mkdir empty
"$HOST" hcrf-gen empty >/dev/null || fail "hcrf-gen into an empty folder"
"$HOST" hcrf-gen empty --georef >/dev/null || fail "hcrf-gen again into the folder it made"
"$HOST" tide-gen tides-own >/dev/null <ports.json || fail "tide-gen again into the folder it made"
"$HOST" route-demo --db R2.mdb --out ex-own >/dev/null || fail "route-demo into a new folder"
[[ -s ex-own/routes.ini ]] || fail "route-demo wrote no exchange file"
# A failing run into the folder it made before takes only what it made: the
# user's file saved there since stays, and the generator's earlier files.
echo mine >empty/notes.txt
full=$(ZL_FAULTS="list:files.*:0" "$HOST" hcrf-gen empty 2>&1 >/dev/null | grep -c '^ZL_FAULTS step [0-9]* files.write$')
ZL_FAULTS="fail:files.write:$((full - 1))" expect 1 "the volumes cannot be written there" hcrf-gen empty
[[ "$(cat empty/notes.txt)" == mine && -s empty/A1/Readme.cdv ]] || fail "the failed rerun took what was not its own: $(ls empty)"

# A generator killed at any step of writing its folder's mark (a new folder,
# an empty one) leaves the folder its own: the same command then writes it
# whole.
while read -r name input made; do
    [[ -n "$name" ]] || continue
    steps=$(ZL_FAULTS="list:files.*:0" "$HOST" $name "mark-$name" 2>&1 >/dev/null <"$input" | grep -c '^ZL_FAULTS step') ||
        true
    rm -rf "mark-$name"
    for ((k = 0; k < 5 && k < steps; ++k)); do
        rm -rf "mark-$name" && mkdir -p "mark-$name"
        [[ $made == new ]] && rmdir "mark-$name"
        set +e
        (ZL_FAULTS="kill:files.*:$k" "$HOST" $name "mark-$name" <"$input"; true) >/dev/null 2>&1
        set -e
        STDIN=$input expect 0 "" $name "mark-$name"
        [[ -s "mark-$name/.chart-host" && -z "$(find "mark-$name" -name '*.zlpart')" ]] ||
            fail "$name killed at its mark's step $k, then run again: $(ls -A "mark-$name")"
    done
    rm -rf "mark-$name"
done <<ROWS
tide-gen ports.json new
tide-gen ports.json empty
hcrf-gen /dev/null new
ROWS
# Two generators started into one new folder at once take turns: the same
# command both write it whole; of two commands, the second finds the
# first's folder and names it (never "a folder of yours").
for pair in "hcrf-gen hcrf-gen" "tide-gen tide-gen" "tide-gen hcrf-gen"; do
    read -r first second <<<"$pair"
    for round in 1 2; do
        rm -rf both
        "$HOST" $first both <ports.json >/dev/null 2>e1 &
        p1=$!
        "$HOST" $second both <ports.json >/dev/null 2>e2 &
        p2=$!
        set +e; wait $p1; r1=$?; wait $p2; r2=$?; set -e
        if [[ $first == "$second" ]]; then
            ((r1 == 0 && r2 == 0)) || fail "$pair into one new folder: exit $r1 and $r2: $(cat e1 e2)"
        else
            ((r1 + r2 == 1)) && grep -q "it is the folder of chart-host \(hcrf\|tide\)-gen (its mark" e1 e2 ||
                fail "$pair into one new folder: exit $r1 and $r2: $(cat e1 e2)"
        fi
        [[ -z "$(find both -name '*.zlpart')" ]] || fail "$pair into one new folder left $(find both -name '*.zlpart')"
    done
done
rm -rf both
# An output folder named by a link that leads nowhere yet is made at the
# link's end, the link kept, as an output file is written through one.
"$HOST" route-db create R3.mdb >/dev/null
for line in "hcrf-gen @" "tide-gen @" "toolkit-demo --out @" "route-demo --db R3.mdb --out @"; do
    rm -rf ends && ln -sfn ends/deeper/out dangling
    eval "args=(${line//@/dangling})"
    STDIN=ports.json expect 0 "" "${args[@]}"
    [[ -L dangling && -d ends/deeper/out && -n "$(ls ends/deeper/out)" ]] || fail "${args[*]}: $(ls -lR ends)"
done
rm -rf ends dangling

# hcrf-gen says what it writes: eleven volumes, seven of them damaged.
help=$("$HOST" hcrf-gen --help)
grep -q "eleven volumes" <<<"$help" && grep -q "seven copies of A1 each deliberately damaged" <<<"$help" ||
    fail "hcrf-gen's help does not say what it writes: $help"
exit 0
