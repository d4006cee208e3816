#!/usr/bin/env bash
# Values that cannot work are refused before anything is made, each naming
# the option (or the port list's member) and what it takes; the values at
# the ends of each range are taken.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"

# --- options out of their ranges: exit 2, the option and its range named -------
expect_table <<TABLE
2|--range '1000000' cannot be read; it takes metres from 463 to 29632|radar --frames 1 --out $WORK/r.png --range 1000000
2|--range '200' cannot be read; it takes metres from 463 to 29632|radar --frames 1 --out $WORK/r.png --range 200
2|--range '1' cannot be read; it takes metres from 463 to 29632|radar --frames 1 --out $WORK/r.png --range 1
2|--range '5000000' cannot be read; it takes metres from 463 to 29632|radar --frames 1 --out $WORK/r.png --range 5000000
2|--range 'far' cannot be read; it takes a number of metres|radar --frames 1 --out $WORK/r.png --range far
2|--dpm '0,0' cannot be read; it takes X,Y in whole dots per metre, each from 1|project --dpm 0,0
2|--dpm '5000,-1' cannot be read; it takes X,Y in whole dots per metre|project --dpm 5000,-1
2|--size-mm '0,0' cannot be read; it takes W,H in whole millimetres, each from 1|project --size-mm 0,0
2|--centre '90,0' cannot be read; it takes LAT,LON in degrees, LAT above -90 and below 90|project --centre 90,0
2|--centre '0,181' cannot be read|project --centre 0,181
2|--scale '0' cannot be read; it takes a vertical scale from 0.1 to 10|scene3d --soundings $WORK/s.txt --size 64x64 --scale 0 --out $WORK/s.png
2|--scale '10.5' cannot be read; it takes a vertical scale from 0.1 to 10|scene3d --soundings $WORK/s.txt --size 64x64 --scale 10.5 --out $WORK/s.png
2|--betta '90' cannot be read; it takes an elevation in degrees from 0 to 85|scene3d --soundings $WORK/s.txt --size 64x64 --betta 90 --out $WORK/s.png
2|--visir '180' cannot be read; it takes an angle within the range shown, east from -90 to 90 degrees|ruler --visir 180 --out $WORK/r.png
2|--visir '100' cannot be read; it takes an angle within the range shown, east from 300 to 60 degrees|ruler --boundaries 300,60 --visir 100 --out $WORK/r.png
2|--boundaries '300,6000' cannot be read; it takes A,B, two different angles in degrees from -360 to 360|ruler --boundaries 300,6000 --out $WORK/r.png
2|--boundaries '10,370' cannot be read; it takes A,B, two different angles|ruler --boundaries 10,370 --out $WORK/r.png
2|--markers '400' cannot be read; it takes one to three angles in degrees from -360 to 360|ruler --markers 400 --out $WORK/r.png
2|--zoom '100000' cannot be read; it takes a percentage, a whole number from 1 to 1000|picture $WORK/p.tif --zoom 100000 --out $WORK/p.png
2|--zoom '0.5' cannot be read; it takes a percentage, a whole number from 1 to 1000|picture $WORK/p.tif --zoom 0.5 --out $WORK/p.png
2|--date '9999-06-21' cannot be read; it takes a date YYYY-MM-DD from 1970-01-02 to 2038-01-17|tides --data $WORK --port 0 --date 9999-06-21 --step 1
2|--date '1969-12-31' cannot be read; it takes a date YYYY-MM-DD from 1970-01-02 to 2038-01-17|tide-curve --data $WORK --port 0 --date 1969-12-31 --out $WORK/c.png
TABLE
[[ -z "$(ls "$WORK" | grep -v registry || true)" ]] || fail "refused commands left $(ls "$WORK")"

# The ends of the ranges are taken.
echo "0 0" >"$WORK/s.txt"
echo "1 1" >>"$WORK/s.txt"
echo "1 0 5" >>"$WORK/s.txt"
"$HOST" ruler --boundaries 300,60 --visir 60 --markers -360,360 --out "$WORK/r.png" >/dev/null || fail "ruler at the range's end"
"$HOST" ruler --boundaries 300,60 --visir -60 --out "$WORK/r.png" >/dev/null || fail "ruler with the visir at the range's start"
out=$(printf '89.9 0\n-89.9 10\n' | "$HOST" project --dpm 1,1 --size-mm 1,1 --centre 89.9,180 2>&1) || fail "project near the poles: $out"

# Positions on the poles have no place on the map: the line is named.
set +e
err=$(printf '0 0\n90 0\n-90 5\n' | "$HOST" project 2>&1 >"$WORK/xy"); rc=$?
set -e
[[ $rc -eq 1 ]] || fail "project of the poles: exit $rc"
grep -qF "line 2: expected \"lat lon\" in degrees, lat above -90 and below 90" <<<"$err" || fail "project of a pole: $err"
grep -qF "line 3:" <<<"$err" || fail "project of the south pole: $err"
[[ "$(cat "$WORK/xy")" == "0 0" ]] || fail "project printed a pole: $(cat "$WORK/xy")"
rm -f "$WORK"/*.png "$WORK/xy" "$WORK/s.txt"

# --- tide-gen: the port list's values named, never the JSON library's words ----
# Exit, what stderr says, the port list.
port() { echo "[{\"name\": \"North\", \"latitude\": 50, \"longitude\": 1, $1}]"; }
while IFS='|' read -r want pattern json; do
    [[ -n "$want" ]] || continue
    echo "$json" >"$WORK/ports.json"
    STDIN="$WORK/ports.json" expect "$want" "$pattern" tide-gen "$WORK/tides"
    ! grep -q "json.exception" <<<"$("$HOST" tide-gen "$WORK/tides" 2>&1 <"$WORK/ports.json")" ||
        fail "tide-gen shows the JSON library's text for $json"
    [[ ! -e "$WORK/tides" ]] || fail "a refused port list left $(ls "$WORK/tides")"
done <<TABLE
1|"number" of constituent 1 of port 1 ("North") is 999; it takes 0 to 68|$(port '"zone": 0, "constituents": [{"number": 999, "amplitude_m": 1, "phase_deg": 0}]')
1|"number" of constituent 2 of port 1 ("North") is 200; it takes 0 to 68|$(port '"zone": 0, "constituents": [{"number": 0, "amplitude_m": 1, "phase_deg": 0}, {"number": 200, "amplitude_m": 1, "phase_deg": 0}]')
1|"number" of constituent 1 of port 1 ("North") is -1; it takes 0 to 68|$(port '"zone": 0, "constituents": [{"number": -1, "amplitude_m": 1, "phase_deg": 0}]')
1|"number" of constituent 1 of port 1 ("North") is no whole number|$(port '"zone": 0, "constituents": [{"number": 2.5, "amplitude_m": 1, "phase_deg": 0}]')
1|port 1 ("North") has no "zone"|$(port '"constituents": []')
1|constituent 1 of port 1 ("North") has no "amplitude_m"|$(port '"zone": 0, "constituents": [{"number": 1, "phase_deg": 0}]')
1|"latitude" of port 1 ("North") is no number|[{"name": "North", "latitude": "50N", "longitude": 1, "zone": 0, "constituents": []}]
1|port 1 has no "name"|[{"latitude": 50, "longitude": 1, "zone": 0, "constituents": []}]
1|"zone" of port 1 ("North") is 300; it takes -14 to 12|$(port '"zone": 300, "constituents": []')
1|"zone" of port 1 ("North") is 30; it takes -14 to 12|$(port '"zone": 30, "constituents": []')
1|"zone" of port 1 ("North") is -15; it takes -14 to 12|$(port '"zone": -15, "constituents": []')
1|"latitude" of port 1 ("South") is -90.5; it takes -90 to 90 degrees|[{"name": "South", "latitude": -90.5, "longitude": 1, "zone": 0, "constituents": []}]
1|"longitude" of port 2 ("East") is 200; it takes -180 to 180 degrees|[{"name": "W", "latitude": 1, "longitude": -180, "zone": 12, "constituents": []}, {"name": "East", "latitude": 1, "longitude": 200, "zone": -14, "constituents": []}]
1|bad port list: it is no JSON text|[{"name": "North",
1|bad port list: the port list has no "ports"|{"harbours": []}
TABLE
# The ends of each range are a port: positions at the poles and the
# antimeridian, the zones of the world's first and last clocks.
cat >"$WORK/ports.json" <<'JSON'
[{"name": "N", "latitude": 90, "longitude": 180, "zone": -14, "constituents": []},
 {"name": "S", "latitude": -90, "longitude": -180, "zone": 12, "constituents": []}]
JSON
"$HOST" tide-gen "$WORK/tides" <"$WORK/ports.json" >/dev/null || fail "tide-gen of the ranges' ends"
rm -rf "$WORK/tides"
# The constituent numbers at the ends, 0 (the mean level) and 68, are a port.
port '"zone": 0, "constituents": [{"number": 0, "amplitude_m": 1, "phase_deg": 0}, {"number": 68, "amplitude_m": 0.5, "phase_deg": 90}]' >"$WORK/ports.json"
"$HOST" tide-gen "$WORK/tides" <"$WORK/ports.json" >/dev/null || fail "tide-gen of constituents 0 and 68"
"$HOST" tides --data "$WORK/tides" --port 0 --date 2038-01-17 --step 24 >"$WORK/day" || fail "tides of constituents 0 and 68"
grep -q "^00:00 " "$WORK/day" || fail "tides of constituents 0 and 68 gave $(cat "$WORK/day")"
echo "ranges: ok"
