#!/usr/bin/env bash
# Paths as a user types them, taken by every command as the platform's path
# rule takes them: a drive letter mapped by ZL_DRIVE_C, backslashes, names
# found without regard to case.  A new file or folder name the code page
# cannot hold is refused by every command that would make one, by name, and
# nothing is made; a folder the code page knows by an alias is printed by
# its real name.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
CELL="$2"
export ZL_DRIVE_C="$WORK/c"
mkdir -p "$WORK/c/S58C" "$WORK/c/texts" "$WORK/cwd"
printf 'S;2;Route\r\n' >"$WORK/c/texts/T.csv"
cp "$CELL" "$WORK/c/S58C/"
cd "$WORK/cwd"
cat >"$WORK/ports.json" <<'JSON'
[{"name": "Alpha", "latitude": 50.5, "longitude": -1.25, "zone": 0,
  "constituents": [{"number": 0, "amplitude_m": 2.5, "phase_deg": 0}, {"number": 29, "amplitude_m": 1.2, "phase_deg": 35}]}]
JSON
cell=$(basename "$CELL")

# What each command makes below the drive's folder ("-": nothing), and the
# command line, its paths on drive C:.  Run in this order: later lines read
# what earlier ones made.
while IFS='|' read -r made line; do
    [[ -n "$made" ]] || continue
    eval "args=($line)"
    out=$("$HOST" "${args[@]}" <"$WORK/ports.json" 2>&1) || fail "$line: exit $?: $out"
    [[ "$made" == - || -e "$WORK/c/$made" ]] || fail "$line made no $made: $out"
done <<TABLE
vols/A1|hcrf-gen 'C:\\vols' --georef
-|hcrf-info 'c:/VOLS/a1'
out/raster.png|raster-draw --volumes 'C:\\vols\\A1' --chart GB1234A --out 'C:\\out\\raster.png'
-|stowage --name S58C --folder 'C:\\S58C'
-|dangers --enc 'C:\\S58C\\$cell' --zone '-32.34,60.94;-32.34,60.96;-32.36,60.96;-32.36,60.94'
-|legend --enc 'C:\\S58C\\$cell' --position -32.35,60.95
-|wizard --install 'C:\\S58C' --keypath 'C:\\keys'
out/screen.png|screen 'C:\\out\\screen.png'
tides/td_pnt.dat|tide-gen 'C:\\tides'
out/curve.png|tide-curve --data 'C:\\tides' --port 0 --date 2024-06-01 --out 'C:\\out\\curve.png'
toolkit/toolkit-1-initial.png|toolkit-demo --out 'C:\\toolkit'
R.mdb|route-db create 'C:\\R.mdb'
routes/routes.ini|route-demo --db 'c:\\r.mdb' --out 'C:\\routes'
ctl/schedule.png|route-controls --db 'C:\\R2.mdb' --out 'C:\\ctl'
-|texts 'C:\\TEXTS' T.csv M S 2 d
-|tides --data 'C:\\tides' --list
TABLE
out=$(cd / && "$HOST" dangers --enc S58C --zone '-32.34,60.94;-32.34,60.96;-32.36,60.96;-32.36,60.94') ||
    fail "the database registered from C:\\S58C does not open: $out"
[[ -z "$(ls -A "$WORK/cwd")" ]] || fail "a drive path was taken as a name in the current folder: $(ls -A "$WORK/cwd")"

# A new name the code page cannot hold, made by no command: each names it,
# exits 1 and makes nothing.  (An existing folder of such a name is used.)
mkdir -p "$WORK/Göteborg"
new="$WORK/Göteborg/Ängelholm"
while IFS='|' read -r line; do
    [[ -n "$line" ]] || continue
    eval "args=($line)"
    set +e
    err=$("$HOST" "${args[@]}" <"$WORK/ports.json" 2>&1 >/dev/null); rc=$?
    set -e
    [[ $rc -eq 1 ]] || fail "$line: exit $rc: $err"
    grep -qF "$new" <<<"$err" || fail "$line does not name the path: $err"
    grep -q "a name in it has letters the code page (Windows-1251) cannot hold and does not exist, and this program cannot make such a name: choose one of Latin or Cyrillic letters" <<<"$err" ||
        fail "$line: no reason: $err"
    [[ -z "$(ls -A "$WORK/Göteborg")" ]] || fail "$line made $(ls -A "$WORK/Göteborg")"
done <<TABLE
hcrf-gen '$new'
tide-gen '$new'
screen '$new.png'
tide-curve --data '$WORK/c/tides' --port 0 --date 2024-06-01 --out '$new.png'
tide-ports --data '$WORK/c/tides' --out '$new/ports.png'
toolkit-demo --out '$new'
toolkit-controls-demo --out '$new'
safety-contours --contours 2,10,30 --out '$new.png'
ruler --boundaries -90,90 --visir 0 --out '$new.png'
raster-draw --volumes '$WORK/c/vols/A1' --chart GB1234A --out '$new/raster.png'
present --enc '$CELL' --scale 10000 --safety-contour 10 --out '$new.png'
hcrf-gen '$WORK/vols' --image '$new.png' --bounds 1,1,2,2
TABLE
out=$("$HOST" screen "$WORK/Göteborg/screen.png") || fail "screen into Göteborg: $out"
[[ -s "$WORK/Göteborg/screen.png" ]] || fail "screen wrote nothing into Göteborg"

# A folder known to the code page by its alias is printed by its real name.
cp "$CELL" "$WORK/Göteborg/"
out=$("$HOST" inspect --enc "$WORK/Göteborg/$cell" --object 0712151671F802C1) || fail "inspect in Göteborg: $out"
grep -qF "DataSet ${cell%.000}   $WORK/Göteborg/$cell" <<<"$out" || fail "inspect lists no real path: $out"
out=$(ZL_REGISTRY="$WORK/registry2" "$HOST" wizard --install "$WORK/Göteborg" --keypath "$WORK/Göteborg/keys" 2>&1) ||
    fail "wizard in Göteborg: $out"
grep -qF "KeyPath set to $WORK/Göteborg/keys/" <<<"$out" || fail "the wizard's data root is not named as typed: $out"
set +e
err=$(echo "2|0|10|2024-06-01 21:50:00|2024-06-01 23:50:00|0|0|0|0|x" | "$HOST" logbook --folder "$WORK/Göteborg/log" record 2>&1 >/dev/null)
set -e
grep -qF "the log book folder $WORK/Göteborg/log does not exist" <<<"$err" || fail "the log book names no real folder: $err"
! grep -q "~" <<<"$out$err" || fail "an alias printed: $out $err"
out=$("$HOST" regsvr Glyphwork) || fail "regsvr Glyphwork: $out"
grep -q "(/[^)]*/libGlyphwork.so)$" <<<"$out" || fail "regsvr prints no native path: $out"
! grep -q "~" <<<"$out" || fail "an alias printed: $out"
exit 0
