#!/usr/bin/env bash
# Commands that cannot do their work: each says why on stderr, in words,
# exits non-zero and leaves nothing it made; a library or registry store
# that is not what a registration needs is named with what is wrong; values
# that cannot work are refused by name; and a command registers what it
# needs in a fresh registry store.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"
touch file
echo "not a picture" >not.png
cat >badlat.json <<'JSON'
[{"name": "North", "latitude": 95, "longitude": 0, "zone": 0, "constituents": []}]
JSON
"$HOST" hcrf-gen "$WORK/vols" >/dev/null

# Commands read their stdin from a port list with a latitude out of range.
STDIN="$WORK/badlat.json"

# Failures into a folder that is not there yet ($WORK/new): the folder is
# not left behind.  Exit, what stderr says, the command line.
while IFS='|' read -r want pattern line; do
    [[ -n "$want" ]] || continue
    eval "args=($line)"
    expect "$want" "$pattern" "${args[@]}"
    [[ ! -e "$WORK/new" ]] || fail "$line left $(find "$WORK/new")"
done <<TABLE
1|chart-host tide-gen: bad port list: "latitude" of port 1 ("North") is 95; it takes -90 to 90 degrees|tide-gen $WORK/new/tides
1|chart-host hcrf-gen: cannot read the picture $WORK/none.png: it does not exist|hcrf-gen $WORK/new/v --image $WORK/none.png --bounds 1,1,2,2
1|chart-host hcrf-gen: cannot read the picture $WORK/not.png: it is no PNG file|hcrf-gen $WORK/new/v --bounds 1,1,2,2 --image $WORK/not.png
2|chart-host hcrf-gen: --bounds '2,1,1,2' cannot be read|hcrf-gen $WORK/new/v --image $WORK/not.png --bounds 2,1,1,2
1|chart-host tide-curve: the tide data folder $WORK/none cannot be read: it does not exist|tide-curve --data $WORK/none --port 0 --date 2024-06-01 --out $WORK/new/c.png
1|chart-host tide-ports: the tide data folder $WORK/none cannot be read: it does not exist|tide-ports --data $WORK/none --out $WORK/new/p.png
1|cannot open the volume $WORK/none: it does not exist|raster-draw --volumes $WORK/none --chart GB1234A --out $WORK/new/r.png
1|the volumes given hold no chart NOSUCH|raster-draw --volumes $WORK/vols/A1 --chart NOSUCH --out $WORK/new/r.png
1|cannot write $WORK/file/v: $WORK/file is not a folder|hcrf-gen $WORK/file/v
1|cannot write $WORK/file/x: $WORK/file is not a folder|toolkit-demo --out $WORK/file/x
2|chart-host safety-contours: --contours '30,10,2' cannot be read; it takes SHALLOW,SAFETY,DEEP|safety-contours --contours 30,10,2 --out $WORK/new/s.png
2|chart-host safety-contours: --contours '2,10,x' cannot be read|safety-contours --contours 2,10,x --out $WORK/new/s.png
TABLE
echo '[{"name": "North", "latitude": 50, "longitude": 0, "zone": 0, "constituents": []}]' >goodlat.json
STDIN="$WORK/goodlat.json" expect 1 "cannot write $WORK/file/t: $WORK/file is not a folder" tide-gen "$WORK/file/t"
expect 1 "the library nothere cannot be loaded: it was looked for in" regsvr nothere
expect 1 "(as libStowage.so)" regsvr libStowage.so
echo "text" >README.md
expect 1 "the library README.md cannot be loaded: $WORK/README.md is there but is no library" regsvr README.md
expect 1 "the library README.md cannot be loaded: $WORK/README.md is there but is no library" regsvr ./README.md
! "$HOST" regsvr libStowage.so 2>&1 | grep -q "liblibStowage" || fail "regsvr looks for liblibStowage.so.so"

# A command that fails after writing part of its work removes what it
# wrote: the port list of a folder with a damaged port is not left behind.
cat >"$WORK/tides.json" <<'JSON'
[{"name": "Alpha", "latitude": 50.5, "longitude": -1.25, "zone": 0,
  "constituents": [{"number": 0, "amplitude_m": 2.5, "phase_deg": 0}]},
 {"name": "Bravo", "latitude": 51.5, "longitude": -1.25, "zone": 0,
  "constituents": [{"number": 0, "amplitude_m": 2.5, "phase_deg": 0}]}]
JSON
"$HOST" tide-gen "$WORK/tides" >/dev/null <"$WORK/tides.json"
# Each port's data: a 40-byte name, its position, zone and count (6 bytes)
# and 6 bytes a constituent; the second port's is cut off.
truncate -s 52 "$WORK/tides/td_pnt.dat"
expect 1 "cannot be shown: its data is damaged or missing" tide-ports --data "$WORK/tides" --out "$WORK/ports.png"
[[ ! -e "$WORK/ports.png" ]] || fail "tide-ports that failed left its picture"
# The same in an output folder that was there (one tide-gen made before):
# what the failed command wrote into it goes, what it held stays.
"$HOST" tide-gen "$WORK/kept" >/dev/null <"$WORK/tides.json"
rm "$WORK/kept/td_num.ntx" "$WORK/kept/td_crd.ntx"
mkdir -p "$WORK/kept/td_crd.ntx"
touch "$WORK/kept/notes.txt"
STDIN="$WORK/tides.json" expect 1 "cannot write $WORK/kept/td_crd.ntx" tide-gen "$WORK/kept"
[[ "$(ls "$WORK/kept")" == "$(printf 'notes.txt\ntd_crd.ntx\ntd_pnt.dat')" ]] || fail "a failed tide-gen left $(ls "$WORK/kept")"
# A port without a name is a port: listed and shown, not called damaged.
"$HOST" tide-gen "$WORK/unnamed" >/dev/null <<'JSON'
[{"name": "", "latitude": 50.5, "longitude": -1.25, "zone": 0,
  "constituents": [{"number": 0, "amplitude_m": 2.5, "phase_deg": 0}]}]
JSON
out=$("$HOST" tide-ports --data "$WORK/unnamed" --out "$WORK/unnamed.png" 2>&1) || fail "tide-ports of an unnamed port: $out"
grep -qx "row 0: " <<<"$out" || fail "the unnamed port is not shown: $out"

# The projection is registered when the registry does not know it yet.
out=$(echo "0 0" | ZL_REGISTRY="$WORK/fresh" "$HOST" project 2>&1) || fail "project in a fresh registry: $out"
grep -qx "0 0" <<<"$out" || fail "project in a fresh registry: $out"

# A registry store that cannot take a registration is named, with what is
# wrong with it: a damaged hive file, and a store of another user.
mkdir -p "$WORK/damaged"
echo "not a hive" >"$WORK/damaged/HKLM.hive"
for cmd in "regsvr Marl" "project"; do
    set +e
    err=$(echo "0 0" | ZL_REGISTRY="$WORK/damaged" "$HOST" $cmd 2>&1 >/dev/null); rc=$?
    set -e
    [[ $rc -ne 0 ]] || fail "$cmd on a damaged store exits 0"
    grep -qF "the registry store $WORK/damaged" <<<"$err" || fail "$cmd does not name the store: $err"
    grep -q "its file HKLM.hive is damaged" <<<"$err" || fail "$cmd does not say what is wrong: $err"
done
"$HOST" regsvr Marl >/dev/null
as_other=(env)
if [[ $(id -u) -eq 0 ]]; then
    chmod 755 "$WORK"
    as_other=(setpriv --reuid=65534 --regid=65534 --clear-groups env)
else
    chmod 555 "$WORK/registry"
fi
set +e
err=$("${as_other[@]}" ZL_REGISTRY="$WORK/registry" "$HOST" regsvr Marl 2>&1 >/dev/null); rc=$?
set -e
[[ $rc -ne 0 ]] || fail "regsvr into a store this user cannot write exits 0"
grep -q "the registry store $WORK/registry cannot take it: .*this user cannot write it" <<<"$err" ||
    fail "regsvr does not name the store it cannot write: $err"
exit 0
