#!/usr/bin/env bash
# chart-host met with the usual mistakes: a missing or wrong value, a file
# or folder that is not there, an output that cannot be written, a second
# run.  Each is refused with a message naming what is wrong and a non-zero
# exit, writes nothing, and ends without an uncaught exception.
set -euo pipefail
HOST="$1"
CELL="$2"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"
mkdir -p ro
touch file
"$HOST" hcrf-gen "$WORK/hcrf" --georef >/dev/null
echo "not a picture" >"$WORK/x.tif"
ZONE="-32.34,60.94;-32.34,60.96;-32.36,60.96;-32.36,60.94"
A1="$WORK/hcrf/A1"
# Exit, what stderr says, the command line.
expect_table <<TABLE
1|cannot write $WORK/file/a.png: $WORK/file is not a folder|raster-draw --volumes $A1 --chart GB1234A --out $WORK/file/a.png
1|cannot open the volume $WORK/none: it does not exist|raster-draw --volumes $WORK/none --chart GB1234A --out $WORK/n.png
1|cannot open the volume $WORK/none: it does not exist|inspect --volumes $WORK/none --chart GB1234A --out $WORK/n.png
1|the volumes given hold no chart NOSUCH|raster-draw --volumes $A1 --chart NOSUCH --out $WORK/n.png
1|no chart of the volumes given covers the position 10.000000,10.000000|raster-draw --volumes $A1 --position 10,10 --out $WORK/n.png
2|--position '91,0' cannot be read; it takes LAT,LON|raster-draw --volumes $A1 --position 91,0 --out $WORK/n.png
2|--scale '0/1' cannot be read; it takes M/D|raster-draw --volumes $A1 --chart GB1234A --scale 0/1 --out $WORK/n.png
2|--size '10' cannot be read; it takes WxH|raster-draw --volumes $A1 --chart GB1234A --size 10 --out $WORK/n.png
2|--outside 'x' cannot be read; it takes a whole number|raster-draw --volumes $A1 --chart GB1234A --outside x --out $WORK/n.png
2|--position 'north' cannot be read; it takes LAT,LON|legend --enc $CELL --position north
2|--zone '1,1;2' cannot be read; it takes LAT,LON;LAT,LON;...|dangers --enc $CELL --zone '1,1;2'
2|--frames '0' cannot be read; it takes a number of frames|radar --frames 0 --out $WORK/n.png
2|--palette-set '9' cannot be read; it takes a palette set from 0 to 4|radar --frames 1 --palette-set 9 --out $WORK/n.png
2|--markers 'east' cannot be read; it takes one to three angles|ruler --boundaries -90,90 --visir 0 --markers east --out $WORK/n.png
2|--size '1x1' cannot be read; it takes WxH|scene3d --enc $CELL --size 1x1 --out $WORK/n.png
2|--scale '5' cannot be read; it takes a scale denominator|present --enc $CELL --scale 5 --safety-contour 10 --out $WORK/n.png
2|--zoom '-5' cannot be read; it takes a percentage|picture $WORK/x.tif --zoom -5 --out $WORK/p.png
1|the cell $WORK/none.000 does not exist|dangers --enc $WORK/none.000 --zone '$ZONE'
1|no cell file and no registered chart database is named NoSuchDb|dangers --enc NoSuchDb --zone '$ZONE'
1|picture: cannot read $WORK/none.tif: it does not exist|picture $WORK/none.tif --out $WORK/p.png
1|picture: cannot read $WORK/x.tif: the picture view cannot load it|picture $WORK/x.tif --out $WORK/p.png
1|hcrf-info: cannot open the volume $WORK/none: it does not exist|hcrf-info $WORK/none
1|hcrf-info: cannot open the volume $WORK/file: it is not a folder|hcrf-info $WORK/file
1|the library nothere cannot be loaded: it was looked for in|regsvr nothere
1|the tide data folder $WORK/none cannot be read: it does not exist|tide-curve --data $WORK/none --port 0 --date 2024-06-01 --out $WORK/c.png
1|the tide data folder $WORK/none cannot be read: it does not exist|tides --data $WORK/none --list
1|wizard: cannot install from $WORK/none: it does not exist|wizard --install $WORK/none
1|cannot write $WORK/file/out: |route-demo --db $WORK/r.mdb --out $WORK/file/out
1|cannot write $WORK/file/v: |hcrf-gen $WORK/file/v
1|cannot write $WORK/file/s.png: $WORK/file is not a folder|screen $WORK/file/s.png
TABLE
for f in n.png p.png c.png; do [[ ! -e "$WORK/$f" ]] || fail "a failed command wrote $f"; done

# The log book's words: what is missing, or one too many, named with the
# command's form; days as words or joined by '|', never by commas; a folder
# named where a file is read.  A soundings file that is a picture or a
# folder is said to be so, no byte of it quoted.
mkdir "$WORK/log"
echo "1|0|1|2024-06-01 09:00:00|2024-06-01 11:00:00|10.25|54.5|90|12|" | "$HOST" logbook --folder "$WORK/log" record >/dev/null
echo "1|0|1|2024-06-02 09:00:00|2024-06-02 11:00:00|10.25|54.5|90|12|" | "$HOST" logbook --folder "$WORK/log" record >/dev/null
PNG_FILE=$(realpath "$(dirname "$CELL")/../../AA400012/AA400012/ENC_ROOT/AABRIDGE.PNG")
expect_table <<TABLE
2|logbook: export: missing: the file to write (FILE); it takes export YYYYMMDD FILE [--replace]|logbook --folder $WORK/log export 20240601
2|logbook: export: missing: the day (YYYYMMDD) and the file to write (FILE); it takes export|logbook --folder $WORK/log export
2|logbook: dump: missing: the day (YYYYMMDD); it takes dump YYYYMMDD [SQL]|logbook --folder $WORK/log dump
2|logbook: archive: missing: the days (NAMES); it takes archive FILE NAMES [--delete], NAMES as words or joined by|logbook --folder $WORK/log archive $WORK/a.arc
2|logbook: import: missing: the file to read (FILE); it takes import FILE|logbook --folder $WORK/log import
2|logbook: list: 'b' is one word more than it takes; it takes list FILE|logbook --folder $WORK/log list a b
2|logbook: record: 'now' is one word more than it takes; it takes record < LINES|logbook --folder $WORK/log record now
2|logbook: 'pack' is no log book command; it takes record, dump, archive, extract, list, export or import|logbook --folder $WORK/log pack a.arc
2|logbook: archive: '20240601,20240602': days are given as words or joined by|logbook --folder $WORK/log archive $WORK/a.arc 20240601,20240602
2|logbook: extract: '20240601,20240602': days are given as words|logbook --folder $WORK/log extract $WORK/a.arc 20240601,20240602
1|logbook: cannot read $WORK/log: it is a folder; name a log book text export|logbook --folder $WORK/log import $WORK/log
1|scene3d: cannot read soundings: $WORK/log is a folder; name a text of soundings|scene3d --soundings $WORK/log --out $WORK/n.png
1|scene3d: cannot read soundings: $PNG_FILE, it is no text (it holds NUL bytes|scene3d --soundings $PNG_FILE --out $WORK/n.png
TABLE
[[ ! -e "$WORK/a.arc" && ! -e "$WORK/n.png" ]] || fail "a refused log book or scene3d command wrote"
out=$("$HOST" logbook --folder "$WORK/log" archive "$WORK/a.arc" 20240601 20240602) || fail "archive of two days as words"
[[ "$out" == "archive holds: 20240601|20240602" ]] || fail "archive of two days as words: $out"
mkdir "$WORK/log2"
# A name that is no day is refused by every command that takes a day, in
# words showing the form, never taken for the day of its first eight
# characters nor written under its own name; one such name among days
# refuses them all.
for name in 2024060199 2024060 20240631 2024-06-01 x; do
    expect_table <<TABLE
2|logbook: extract: the day '$name' cannot be read; a day takes the form YYYYMMDD (a date, such as 20240601)|logbook --folder $WORK/log2 extract $WORK/a.arc $name
2|logbook: extract: the day '$name' cannot be read|logbook --folder $WORK/log2 extract $WORK/a.arc '20240601|$name' --delete
2|logbook: archive: the day '$name' cannot be read; a day takes the form YYYYMMDD|logbook --folder $WORK/log archive $WORK/a.arc $name
2|logbook: archive: the day '$name' cannot be read|logbook --folder $WORK/log archive $WORK/b.arc 20240601 $name --delete
2|logbook: dump: the day '$name' cannot be read; a day takes the form YYYYMMDD|logbook --folder $WORK/log dump $name
2|logbook: export: the day '$name' cannot be read; a day takes the form YYYYMMDD|logbook --folder $WORK/log export $name $WORK/b.txt
2|logbook-grid: the day '$name' cannot be read; --day takes the form YYYYMMDD|logbook-grid --folder $WORK/log --day $name --out $WORK/b.png
TABLE
done
[[ -z "$(ls "$WORK/log2")" && ! -e "$WORK/b.arc" && ! -e "$WORK/b.txt" && ! -e "$WORK/b.png" ]] ||
    fail "a day name refused wrote: $(ls "$WORK/log2" "$WORK")"
[[ "$("$HOST" logbook --folder "$WORK/log" list "$WORK/a.arc")" == "archive holds: 20240601|20240602" ]] ||
    fail "a day name refused changed the archive"
"$HOST" logbook --folder "$WORK/log2" extract "$WORK/a.arc" 20240601 20240602 --delete >/dev/null ||
    fail "extract of two days as words, then an option"
[[ -e "$WORK/log2/20240601.lbk" && -e "$WORK/log2/20240602.lbk" ]] || fail "extract of two days as words: $(ls "$WORK/log2")"

# An input that is no text (a picture) is refused at its first NUL byte in
# one line that names it and what the command takes, whoever reads it;
# nothing of it is answered or written.  Lines of another kind are said a
# few at a time, the rest counted in one line.
# The line's end, the command line (stdin: the picture).
mkdir "$WORK/log3"
while IFS='|' read -r said line; do
    eval "args=($line)"
    set +e
    err=$(exec "$HOST" "${args[@]}" 2>&1 >"$WORK/answers" <"$PNG_FILE"); rc=$?
    set -e
    [[ $rc -eq 1 ]] || fail "$line, a picture on stdin: exit $rc: $err"
    grep -q "is no text (line 3 holds a NUL byte, as a picture, another binary file or a text saved as UTF-16 does); it takes " <<<"$err" &&
        [[ $(wc -l <<<"$err") -le 2 && "$(tail -1 <<<"$err")" == *"$said" ]] || fail "$line, a picture on stdin: $err"
    [[ ! -s "$WORK/answers" ]] || fail "$line answered a picture: $(head -3 "$WORK/answers")"
done <<TABLE
no line is answered|geodesy inverse
no line is answered|geodesy direct
no line is answered|project
no line is answered|project --inverse
no line is answered|project --lines
nothing written|tide-gen $WORK/pt
no records recorded|logbook --folder $WORK/log3 record
refused; nothing written|logbook --folder $WORK/log3 import $PNG_FILE
TABLE
[[ ! -e "$WORK/pt" && -z "$(ls "$WORK/log3")" ]] || fail "an input that is no text wrote: $(ls "$WORK" "$WORK/log3")"
for line in "geodesy rhumb" "project --lines"; do
    set +e
    err=$( (echo "0 0 1 1"; seq 1 500; echo "1 1 2 2") | "$HOST" $line 2>&1 >"$WORK/answers"); rc=$?
    set -e
    [[ $rc -eq 1 && $(wc -l <<<"$err") -eq 4 ]] || fail "$line of 500 lines of another kind: exit $rc: $err"
    [[ "$(tail -1 <<<"$err")" == *": 500 lines are refused in all (the first 3 said above, the others not said); the other lines are answered above" ]] ||
        fail "$line of 500 lines of another kind: $err"
    grep -q "^chart-host ${line% *}: line 2: expected" <<<"$err" || fail "$line of 500 lines of another kind: $err"
done

# A folder the user cannot write (root writes anywhere: the check runs as
# nobody then).
chmod 555 "$WORK/ro"
as_user=()
if [[ $(id -u) -eq 0 ]]; then
    chmod 755 "$WORK"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env ZL_REGISTRY="$WORK/ro/registry")
fi
set +e
err=$("${as_user[@]}" "$HOST" hcrf-gen "$WORK/ro/v" 2>&1 >/dev/null); rc=$?
set -e
[[ $rc -eq 1 ]] || fail "hcrf-gen into a read-only folder: exit $rc: $err"
grep -q "cannot write $WORK/ro/v: Permission denied" <<<"$err" || fail "hcrf-gen into a read-only folder: $err"

# The Glyphwork and Procset plug-ins need no registration, and are no failure.
out=$("$HOST" regsvr Glyphwork Procset) || fail "regsvr of the plug-ins: exit $?"
[[ $(grep -c "a presentation plug-in, loaded by its path; it needs no registration" <<<"$out") -eq 2 ]] ||
    fail "regsvr of the plug-ins: $out"

# raster-draw uses only the volumes given: what an earlier run registered
# is not drawn from.
"$HOST" raster-draw --volumes "$A1" --chart GB1234A --out "$WORK/d/first.png" >/dev/null
set +e
"$HOST" raster-draw --volumes "$WORK/hcrf/Z" --chart GB1234A --out "$WORK/d/second.png" >/dev/null 2>&1; rc=$?
set -e
[[ $rc -eq 1 ]] || fail "a chart of an earlier run's volume was drawn: exit $rc"
[[ ! -e "$WORK/d/second.png" ]] || fail "a chart of an earlier run's volume was drawn"

# route-demo a second time on its database: the routes are there already.
"$HOST" route-db create "$WORK/r.mdb" >/dev/null
"$HOST" route-demo --db "$WORK/r.mdb" --out "$WORK/routes" >/dev/null
expect 1 "holds the route \"Kiel - Riga (spring)\" already" route-demo --db "$WORK/r.mdb" --out "$WORK/routes"

# stowage registers the folder whole, so the database opens by name anywhere.
mkdir -p "$WORK/db/Charts"
cp "$CELL" "$WORK/db/Charts/"
(cd "$WORK/db" && "$HOST" stowage --name Rel --folder Charts) >"$WORK/stowage.txt" 2>&1 ||
    fail "stowage: $(cat "$WORK/stowage.txt")"
grep -q "^folder: $WORK/db/Charts$" "$WORK/stowage.txt" || fail "stowage: the folder is not absolute: $(cat "$WORK/stowage.txt")"
grep -qF "\\Rel\\Path = \"$WORK/db/Charts\"" "$WORK/stowage.txt" ||
    fail "stowage registered no absolute folder: $(cat "$WORK/stowage.txt")"
out=$(cd / && "$HOST" dangers --enc Rel --position -32.35,60.95 --zone "$ZONE") ||
    fail "the database registered from a relative folder does not open by name elsewhere"

# dangers: the columns are named, and only dangers count as dangers.
grep -qx "ACRONYM LNAM DISTANCE_NM COURSE_DEG SECTORS_DEG" <<<"$(head -1 <<<"$out")" || fail "dangers: no column header: $out"
dangers=$(sed -n '2,/^dangers: /p' <<<"$out")
! grep -qE "^(M_[A-Z]+|SOUNDG|LOCMAG) " <<<"$dangers" || fail "meta objects or soundings counted as dangers: $out"
count=$(sed -n 's/^dangers: //p' <<<"$out")
[[ $count -eq $(grep -cE "^[A-Z]{6} " <<<"$dangers") ]] || fail "the count is not that of the dangers listed: $out"
grep -q "^M_COVR " <<<"$out" || fail "the meta objects are not listed apart: $out"

# tides: heights in metres, with their unit, as tide-curve gives them.
"$HOST" tide-gen "$WORK/tides" >/dev/null <<'JSON'
[{"name": "Alpha", "latitude": 50.5, "longitude": -1.25, "zone": 0,
  "constituents": [{"number": 0, "amplitude_m": 2.5, "phase_deg": 0}, {"number": 29, "amplitude_m": 1.2, "phase_deg": 35}]}]
JSON
out=$("$HOST" tides --data "$WORK/tides" --port 0 --date 2024-06-01 --step 6)
grep -qx "00:00 [0-9]\.[0-9][0-9][0-9] m" <<<"$out" || fail "tides prints no metres: $out"
curve=$("$HOST" tide-curve --data "$WORK/tides" --port 0 --date 2024-06-01 --step 6 --out "$WORK/c.png")
low=$(sed -n 's/^heights \([0-9.]*\) .*/\1/p' <<<"$curve")
least=$(awk '$3 == "m" && (min == "" || $2 < min) { min = $2 } END { printf "%.2f", min }' <<<"$out")
[[ "$least" == "$low" ]] || fail "tides and tide-curve give other heights: $least m against $low m"
exit 0
