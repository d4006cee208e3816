#!/usr/bin/env bash
# The read roads write nothing they need not.  Every command that reads a
# folder, an archive, a cell, a volume or a file, given one that does not
# exist or holds no store, is refused and leaves every folder as it was (no
# lock file, no folder, no work folder) and the registry store as it was:
# each refusal's folders are listed before and after.  And every read
# command on what it reads, run again, writes nothing to the registry (its
# deliverables and its raster database are registered already): beside
# another registry writer stopped inside its commit it neither waits (a
# wait fails it at once: ZL_FAULTS) nor fails, and the store is as before.
set -euo pipefail
HOST="$1"
CELL="$2"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"
export TMPDIR="$WORK/tmp"
mkdir -p tmp empty out arch2
echo "not an archive" >junk.arc
# What every command registers on its first run, registered first.
"$HOST" regsvr Journal Tessel Almanac ChartEngine Warden Graticule Marl Bathyscope Radome Protractor zltextserver \
    >/dev/null
mkdir book arch
echo "1|0|25|2024-06-01 10:00:00|2024-06-01 12:00:00|0|0|0|0|x" | "$HOST" logbook --folder book record >/dev/null
"$HOST" logbook --folder book archive arch/a.arc 20240601 >/dev/null
"$HOST" hcrf-gen hcrf --georef >/dev/null
"$HOST" tide-gen tides >/dev/null <<'JSON'
[{"name": "Alpha", "latitude": 50.5, "longitude": -1.25, "zone": 0,
  "constituents": [{"number": 0, "amplitude_m": 2.5, "phase_deg": 0}, {"number": 29, "amplitude_m": 1.2, "phase_deg": 35}]}]
JSON
mkdir texts
printf 'S;1;Ahoy\r\n' >texts/T.csv
echo "54.5 10.2" >points
ZONE="-32.34,60.94;-32.34,60.96;-32.36,60.96;-32.36,60.94"

# Every file and folder of the test's folder (the registry store's hives
# by their bytes), as they stand.
snapshot() {
    find "$WORK" -mindepth 1 ! -path "$WORK/registry/*" -printf '%P %y %m\n' | sort
    md5sum "$WORK"/registry/*.hive
}

# Each refusal: its command line.  `empty` holds nothing, `gone` is not
# there, junk.arc is no archive, arch/a.arc holds day 20240601 only.  Every
# row is run, and every one that changed something is named.
n=0
found=()
while IFS= read -r line; do
    [[ -n $line && $line != \#* ]] || continue
    n=$((n + 1))
    eval "args=($line)"
    before=$(snapshot)
    set +e
    err=$("$HOST" "${args[@]}" 2>&1 >/dev/null </dev/null)
    rc=$?
    set -e
    [[ $rc -ne 0 ]] || fail "$line: exit 0"
    grep -q "^chart-host ${args[0]}: " <<<"$err" || fail "$line: no word: $err"
    after=$(snapshot)
    [[ "$after" == "$before" ]] ||
        found+=("$line: the refusal changed $( (diff <(echo "$before") <(echo "$after") || true) | grep '^[<>]' | tr '\n' ' ')")
    # What a refusal made goes, so that each row starts from the same folders.
    [[ "$after" == "$before" ]] || rm -rf empty/.zl-lock gone arch2/.zl-lock out/* registry-raster
done <<'TABLE'
logbook --folder empty list empty/none.arc
logbook --folder empty list gone/none.arc
logbook --folder empty list junk.arc
logbook --folder empty dump 20240601
logbook --folder gone dump 20240601
logbook --folder book dump 20240602
logbook --folder empty export 20240601 out/day.txt
logbook --folder gone export 20240601 out/day.txt
logbook-grid --folder empty --day 20240601 --out out/g.png
logbook-grid --folder gone --day 20240601 --out out/g.png
logbook --folder empty extract empty/none.arc 20240601
logbook --folder empty extract gone/none.arc 20240601
logbook --folder empty extract arch/a.arc 20240602
logbook --folder empty extract arch/a.arc '20240601|20240602'
logbook --folder empty extract junk.arc 20240601
logbook --folder empty archive arch2/new.arc 20240601
logbook --folder empty import gone.txt
tides --data empty --list
tides --data gone --list
tide-curve --data empty --port 0 --date 2024-06-01 --out out/c.png
tide-ports --data gone --out out/p.png
hcrf-info empty
hcrf-info gone
raster-draw --volumes empty --chart GB1234A --out out/r.png
raster-draw --volumes gone --chart GB1234A --out out/r.png
inspect --volumes empty --chart GB1234A
picture empty/none.tif --out out/p.png
dangers --enc empty/none.000 --zone '-32.34,60.94;-32.34,60.96;-32.36,60.96'
legend --enc empty/none.000 --position -32.35,60.95
inspect --enc empty/none.000 --object 0000000000000001
present --enc empty/none.000 --scale 22000 --safety-contour 10 --out out/p.png
scene3d --enc empty/none.000 --size 40x40 --out out/s.png
scene3d --soundings gone.txt --size 40x40 --out out/s.png
route-demo --db gone/R.mdb --out out/rd
route-demo-ex --db gone/R.mdb --out out/rx
route-controls --db gone/R.mdb --out out/rc
TABLE
((${#found[@]} == 0)) || fail "$(printf '%s\n' "${found[@]}")"
echo "refusals: $n, none changed a folder or the store"

# The read commands on what they read, each run once, then again beside a
# registry writer stopped inside its commit: no wait (one would fail the
# run at once) and no write.
reads=(
    "logbook --folder book dump 20240601"
    "logbook --folder book export 20240601 out/e.txt --replace"
    "logbook --folder book list arch/a.arc"
    "logbook-grid --folder book --day 20240601 --out out/g.png --replace"
    "raster-draw --volumes hcrf/A1 hcrf/B --chart GB1234A --out out/r.png --replace"
    "inspect --volumes hcrf/A1 hcrf/B --chart GB1234A"
    "hcrf-info hcrf/A1"
    "tides --data tides --list"
    "tide-curve --data tides --port 0 --date 2024-06-01 --out out/c.png --replace"
    "tide-ports --data tides --out out/tp.png --replace"
    "project"
    "legend --enc $CELL --position -32.35,60.95"
    "dangers --enc $CELL --position -32.35,60.95 --zone '$ZONE'"
    "present --enc $CELL --scale 22000 --safety-contour 10 --out out/pr.png --replace"
    "ruler --boundaries 10,20 --visir 15 --out out/ru.png --replace"
    "safety-contours --contours 5,10,20 --out out/sc.png --replace"
    "screen out/screen.png --replace"
    "radar --frames 1 --out out/ra.png --replace"
    "texts texts T.csv M S 1 d"
)
for line in "${reads[@]}"; do
    eval "args=($line)"
    "$HOST" "${args[@]}" <points >/dev/null 2>err || fail "$line: $(<err)"
done
ZL_FAULTS="stop:registry.open:0" "$HOST" regsvr Steward >/dev/null 2>holder.err &
holder=$!
wait_stopped $holder
for line in "${reads[@]}"; do
    eval "args=($line)"
    before=$(md5sum registry/*.hive)
    ZL_FAULTS="fail:registry.wait:0" "$HOST" "${args[@]}" <points >/dev/null 2>err ||
        found+=("$line, beside a stopped registry writer: $(<err)")
    [[ "$(md5sum registry/*.hive)" == "$before" ]] || found+=("$line, run again, wrote the registry")
done
kill -CONT $holder
wait $holder || fail "the stopped registration, let go on, failed: $(<holder.err)"
((${#found[@]} == 0)) || fail "$(printf '%s\n' "${found[@]}")"
echo "reads: ${#reads[@]}, none waited for or wrote the registry"
exit 0
