#!/usr/bin/env bash
# What the README and docs/ say chart-host does, tried as a newcomer tries
# it: a name holding a NUL is refused, never stored cut short; a folder
# registered earlier is named by its real name, never by the code page's
# alias; a log book lock file that cannot be used is named, with why, by
# every log book command it stops; a second import of a file files nothing;
# a raster drawing leaves no registration naming its work folder, which is
# gone.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"

# --- a name holding a NUL: refused, naming the line or the port; nothing stored
mkdir book
printf '4|0|29|2024-06-01 21:59:30|2024-06-01 23:59:30|0|0|0|0|Anchored\0 off Gedser\n' >nul.txt
printf '[{"name": "Gedser\\u0000Havn", "latitude": 54.6, "longitude": 11.9, "zone": -1,
  "constituents": [{"number": 0, "amplitude_m": 1, "phase_deg": 0}]}]' >ports.json
STDIN=nul.txt expect 1 "standard input is no text (line 1 holds a NUL byte" logbook --folder book record
expect 1 "nul.txt is no text (line 1 holds a NUL byte" logbook --folder book import nul.txt
STDIN=ports.json expect 1 '"name" of port 1 holds a NUL character' tide-gen tides
[[ -z "$(ls book)" && ! -e tides ]] || fail "a refused name was stored: $(ls -R book tides 2>&1)"

# --- a folder registered earlier, whose name the code page cannot hold ------
mkdir Göteborg Bergen
printf 'not read' >Göteborg/A.000
printf 'not read' >Bergen/A.000
"$HOST" stowage --name HARBOUR --folder Göteborg >/dev/null || fail "stowage of Göteborg"
expect 1 "a database named HARBOUR is registered already (its folder: $WORK/Göteborg)" \
    stowage --name HARBOUR --folder Bergen
err=$("$HOST" stowage --name HARBOUR --folder Bergen 2>&1 >/dev/null || true)
! grep -q "~" <<<"$err" || fail "the registered folder is named by its alias: $err"

# --- a lock file that cannot be used: named, with why, by each command ------
mkdir days
echo "1|0|1|2024-06-01 09:00:00|2024-06-01 11:00:00|10.25|54.5|90|12|" | "$HOST" logbook --folder days record >/dev/null \
    || fail "record into days"
"$HOST" logbook --folder days export 20240601 day.txt >/dev/null || fail "export of a day"
for kind in link folder; do
    rm -rf days/.zl-lock
    case $kind in
        link) ln -s "$WORK/day.txt" days/.zl-lock; why="is a symbolic link" ;;
        folder) mkdir days/.zl-lock; why="is a folder" ;;
    esac
    said="the lock file $WORK/days/.zl-lock $why"
    expect 1 "$said" logbook --folder days dump 20240601
    expect 1 "$said" logbook --folder days export 20240601 again.txt
    expect 1 "$said" logbook --folder days import day.txt
    STDIN=day.txt expect 1 "$said" logbook --folder days record
    expect 1 "$said" logbook-grid --folder days --day 20240601 --out grid.png
done
[[ ! -e again.txt && ! -e grid.png ]] || fail "an export or a grid picture refused by the lock file was written"
# A second import of one file files none of its records again and starts no
# recorder, whose own records would come again: the folder stays as it was.
mkdir twice
"$HOST" logbook --folder twice import day.txt >/dev/null || fail "an import"
before=$(cd twice && cat -- * | cksum)
out=$("$HOST" logbook --folder twice import day.txt) || fail "a second import: exit $?"
grep -q "^import: [1-9][0-9]* lines of $WORK/day.txt are in the log book already (an import before filed them); not filed again$" <<<"$out" ||
    fail "a second import: $out"
! grep -q "LOG BOOK" <<<"$out" || fail "a second import started the recorder: $out"
[[ "$(cd twice && cat -- * | cksum)" == "$before" ]] || fail "a second import changed the log book"
# The same for a route exchange file's folder.
mkdir routes exchange
ln -s "$WORK/day.txt" exchange/.zl-lock
"$HOST" route-db create routes/R.mdb >/dev/null || fail "route-db create"
expect 1 "IXMarlin::Export failed: the lock file $WORK/exchange/.zl-lock is a symbolic link" \
    route-demo --db routes/R.mdb --out exchange

# --- the raster database's work folder: gone, and nothing names it ---------
"$HOST" hcrf-gen volumes --georef >/dev/null || fail "hcrf-gen --georef"
"$HOST" raster-draw --volumes volumes/A1 volumes/B --chart GB1234A --out raster.png >/dev/null || fail "raster-draw"
"$HOST" inspect --volumes volumes/A1 volumes/B --chart GB1234A --out plan.png >/dev/null || fail "inspect --volumes"
! grep -aq "chart-host-raster-" "$ZL_REGISTRY/HKLM.hive" || fail "the registry store names a raster work folder that is gone"
exit 0
