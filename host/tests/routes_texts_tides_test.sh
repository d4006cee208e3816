#!/usr/bin/env bash
# The route roads, texts, tides and scene3d as a user meets them: a failure
# is said on stderr with a non-zero exit, a route database that cannot serve
# is named with the reason in words, a failed road leaves nothing it made,
# route-demo-ex works on a new database and again on the same one, a text or
# a port is never changed or called damaged without a word.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"

# refused EXIT PATTERN ARG...: as expect, and nothing said on stdout.
refused() {
    local out
    out=$("$HOST" "${@:3}" 2>/dev/null </dev/null || true)
    [[ -z "$out" ]] || fail "${*:3}: printed on stdout: $out"
    expect "$@"
}

# Route databases that cannot serve, named in words; no output folder made.
mkdir -p folder
echo "not a database" >notdb.mdb
"$HOST" route-db create R.mdb >/dev/null
for road in route-demo route-demo-ex route-controls; do
    refused 1 "the route database folder cannot be used: it is a folder, not a route database" \
        "$road" --db folder --out "$WORK/out-$road"
    refused 1 "the route database notdb.mdb cannot be used: the file is not a route database" \
        "$road" --db notdb.mdb --out "$WORK/out-$road"
    [[ ! -e "$WORK/out-$road" ]] || fail "$road made its output folder: $(ls -a "$WORK/out-$road")"
done
for road in route-demo route-demo-ex; do
    refused 1 "the route database missing/R.mdb cannot be used: the file does not exist" \
        "$road" --db missing/R.mdb --out missing
    [[ ! -e missing ]] || fail "$road made the folder missing"
done
refused 1 "the route database missing/R.mdb cannot be made: the folder $WORK/missing does not exist" \
    route-controls --db missing/R.mdb --out missing
[[ ! -e missing ]] || fail "route-controls made the folder missing"
refused 1 "the route database R.mdb was not created: HRESULT 0x80070050 (The file exists.)" route-db create R.mdb

# route-demo-ex on a new database, as its usage suggests, and once more.
for run in 1 2; do
    out=$("$HOST" route-demo-ex --db R.mdb --out "$WORK/ex" 2>"$WORK/err.txt") \
        || fail "route-demo-ex run $run: $(cat "$WORK/err.txt") $out"
    [[ ! -s "$WORK/err.txt" ]] || fail "route-demo-ex run $run said: $(cat "$WORK/err.txt")"
    grep -q "IXMarlinEx::Import (reversed)  *hr=0x00000000" <<<"$out" || fail "run $run imported nothing: $out"
done
[[ -s "$WORK/ex/routes-ex.ini" ]] || fail "no exchange file"

# Each step of the simulator file's write failing (its failure points): the
# export goes on without it, and the road says so and fails; only the
# folder's flush after the file is in place leaves it written, and the road
# done.
steps=$(ZL_FAULTS="list:routes.simulator.*:0" "$HOST" route-demo-ex --db R.mdb --out "$WORK/sim" 2>&1 >/dev/null |
    grep -c "^ZL_FAULTS step" || true)
((steps >= 5)) || fail "the simulator file is written in $steps steps"
failed=0
for ((n = 0; n < steps; n++)); do
    rm -rf "$WORK/sim"
    set +e
    err=$(ZL_FAULTS="fail:routes.simulator.*:$n" "$HOST" route-demo-ex --db R.mdb --out "$WORK/sim" 2>&1 >/dev/null)
    rc=$?
    set -e
    if [[ $rc -eq 0 ]]; then
        [[ -z "$err" && -s "$WORK/sim/routes-ex.sim" ]] || fail "simulator step $n failing: exit 0: $err"
    else
        [[ $rc -eq 1 && "$err" == *"wrote the route exchange file but not its simulator file $WORK/sim/routes-ex.sim"* ]] ||
            fail "simulator step $n failing: exit $rc: $err"
        failed=$((failed + 1))
    fi
done
((failed == steps - 1)) || fail "of $steps failing simulator steps, $failed failed the road, not all but the last"

# A step of route-demo that fails is said on stderr: the database is held
# by another run of the road (the demo's routes exist).
"$HOST" route-demo --db R.mdb --out "$WORK/demo" >/dev/null
set +e
"$HOST" route-demo --db R.mdb --out "$WORK/demo2" >/dev/null 2>"$WORK/err.txt"; rc=$?
set -e
[[ $rc -eq 1 ]] || fail "route-demo on its own routes: exit $rc"
grep -qF 'holds the route "Kiel - Riga (spring)" already' "$WORK/err.txt" || fail "route-demo: $(cat "$WORK/err.txt")"
[[ ! -e "$WORK/demo2" ]] || fail "the failed route-demo left its output folder"

# texts: what it cannot do, said; a text the code page cannot hold is not
# shown changed; a text the table lacks is the default; a table that is no
# text (a binary file, a table saved as UTF-16) is said to be so, not
# answered with the default.
mkdir -p texts
printf 'S;1;Caf\xc3\xa9 \xc3\xbcber\r\nS;2;Путь\r\n' >texts/T.csv
printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR' >texts/P.csv
printf 'S;2;Путь\r\n' | iconv -f UTF-8 -t UTF-16 >texts/W.csv
refused 1 "the text folder nowhere cannot be read: it does not exist" texts nowhere T.csv M S 2 d
refused 1 "the text table X.csv is not in the folder texts" texts texts X.csv M S 2 d
refused 1 "the text table P.csv of the folder texts is no text (it holds a NUL byte, as a spreadsheet's workbook, a table saved as UTF-16 or another binary file does); the text server reads tables of UTF-8 text" texts texts P.csv M S 2 d
refused 1 "the text table W.csv of the folder texts is no text" texts texts W.csv M S 2 d
refused 2 "NUMBER '2x' cannot be read" texts texts T.csv M S 2x d
refused 1 "'Café über', has letters the code page (Windows-1251) cannot hold" texts texts T.csv M S 1 d
[[ "$("$HOST" texts texts T.csv M S 2 d)" == "Путь" ]] || fail "texts 2"
[[ "$("$HOST" texts texts T.csv M S 3 "Маршрут")" == "Маршрут" ]] || fail "texts default"
# texts with each step of its registry store and files failing in turn (one
# step of each run of steps of one kind, as a listing run names them), on a
# store of its own each time: a run that exits 0 printed the table's text
# and said nothing; one that fails says why.  A table that cannot be read
# is not taken for one that lacks the text.
texts_run() {  # texts_run FAULTS: $rc, $out, $err
    rm -rf "$WORK/texts-registry"
    set +e
    out=$(ZL_REGISTRY="$WORK/texts-registry" ZL_FAULTS="$1" "$HOST" texts texts T.csv M S 2 d 2>"$WORK/err.txt")
    rc=$?
    set -e
    err=$(cat "$WORK/err.txt")
}
texts_run "list:registry.*:0;list:files.*:0"
[[ $rc -eq 0 && "$out" == "Путь" ]] || fail "texts, listing its steps: exit $rc, $out"
texts_steps=$(grep '^ZL_FAULTS step ' <<<"$err") || fail "texts listed no step: $err"
for group in registry files; do
    for n in $(awk -v g="$group." 'index($4, g) == 1 { if ($4 != last) print $3; last = $4 }' <<<"$texts_steps"); do
        texts_run "fail:$group.*:$n"
        if [[ $rc -eq 0 ]]; then
            [[ "$out" == "Путь" && -z "$err" ]] || fail "texts, $group.* step $n failing: exit 0, printed '$out', said: $err"
        else
            [[ "$err" == "chart-host texts: "* && -z "$out" ]] || fail "texts, $group.* step $n failing: exit $rc: $err"
        fi
    done
done

# tides --list: a port without a name whose data loads is listed; one whose
# position the coordinate file lacks is named as damaged.
ports() {  # ports NAME2 LATITUDE2: Alpha and a second port
    printf '[{"name": "Alpha", "latitude": 50.5, "longitude": -1.25, "zone": 0, "constituents": [{"number": 0, "amplitude_m": 2.5, "phase_deg": 0}]},
 {"name": "%s", "latitude": %s, "longitude": -2.25, "zone": 0, "constituents": [{"number": 0, "amplitude_m": 1.5, "phase_deg": 0}]}]' "$1" "$2"
}
ports "" 51.5 | "$HOST" tide-gen tides >/dev/null
out=$("$HOST" tides --data tides --list 2>"$WORK/err.txt") || fail "tides --list: $(cat "$WORK/err.txt")"
grep -qx "1 51.5000 -2.2500 (no name)" <<<"$out" || fail "the port without a name: $out"
ports "Beta" 51.75 | "$HOST" tide-gen other >/dev/null
cp other/td_crd.ntx tides/td_crd.ntx
set +e
out=$("$HOST" tides --data tides --list 2>"$WORK/err.txt"); rc=$?
set -e
[[ $rc -eq 1 ]] || fail "a damaged port: exit $rc"
grep -q "port 1 at 51.5000 -2.2500 cannot be loaded: its data is damaged or missing" "$WORK/err.txt" \
    || fail "the damaged port: $(cat "$WORK/err.txt")"

# scene3d leaves nothing beside the program, nor in the user's home: the 3D
# view's diagnostic file, empty, is in a work folder of its own, which goes
# with the view, and one a killed run left goes with the next run; the GL
# library keeps no shader cache in ~/.cache.  A copy of the program in a
# folder of its own, so that no other run's file is seen.
mkdir -p prog/bin
cp "$HOST" prog/bin/chart-host
ln -s "$(cd "$(dirname "$HOST")" && pwd)/libsp.so" prog/bin/libsp.so
ln -s "$(cd "$(dirname "$HOST")/../lib" && pwd)" prog/lib
awk 'BEGIN { for (r = 0; r < 10; r++) for (c = 0; c < 10; c++)
                printf "%.6f %.6f %.3f\n", 54.0 - r * 0.001, 10.0 + c * 0.0015, 5 + (r + c) * 2 }' >soundings.txt
mkdir home tmp
# Killed at its last file step, the saving of the frame, while the view
# lives (after a first run, which registers the view, as the listed one).
HOME="$WORK/home" TMPDIR="$WORK/tmp" prog/bin/chart-host scene3d --soundings soundings.txt --size 160x120 \
    --out frame.png >/dev/null || fail "scene3d: exit $?"
# Listed as the killed run goes: a new frame (one written over another
# takes a step more, the old file's removal).
rm -f frame.png
last=$(HOME="$WORK/home" TMPDIR="$WORK/tmp" ZL_FAULTS="list:files.*:0" prog/bin/chart-host scene3d \
    --soundings soundings.txt --size 160x120 --out frame.png 2>&1 >/dev/null | grep -c '^ZL_FAULTS step ')
rm -f frame.png
set +e
(HOME="$WORK/home" TMPDIR="$WORK/tmp" ZL_FAULTS="kill:files.*:$((last - 1))" exec prog/bin/chart-host scene3d \
    --soundings soundings.txt --size 160x120 --out frame.png >/dev/null 2>&1)
rc=$?
set -e
[[ $rc -eq 137 ]] || fail "scene3d killed at its last file step: exit $rc"
[[ -n "$(ls -d tmp/bathyscope-log-* 2>/dev/null)" ]] || fail "the killed scene3d had no log folder: $(ls -A tmp)"
HOME="$WORK/home" TMPDIR="$WORK/tmp" prog/bin/chart-host scene3d --soundings soundings.txt --size 160x120 \
    --out frame.png >/dev/null || fail "scene3d: exit $?"
[[ -s frame.png ]] || fail "scene3d drew nothing"
left=$(ls -A prog/bin | tr '\n' ' ')
[[ "$left" == "chart-host libsp.so " ]] || fail "scene3d left beside the program: $left"
[[ -z "$(ls -A tmp)" ]] || fail "scene3d left in the temporary folder: $(ls -A tmp)"
[[ -z "$(ls -A home)" ]] || fail "scene3d wrote into the user's home: $(find home)"
echo ok
