#!/usr/bin/env bash
# chart-host project and geodesy end to end: the library registered in a
# private store, positions through the projection made by its ProgID compared
# with PROJ's proj program (within one dot), and the geodesy subcommand with
# GeographicLib's GeodSolve and RhumbSolve.
set -euo pipefail
HOST="$1"
export ZL_REGISTRY="$(mktemp -d)"
trap 'rm -rf "$ZL_REGISTRY"' EXIT
"$HOST" regsvr Graticule >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
points=$'54 10\n54.1 10.3\n53.8 9.7\n54.2 9.9'
ours=$(printf '%s\n' "$points" | "$HOST" project --scale 50000 --centre 54,10 --dpm 5000,4000)
n0=$(echo "10 54" | proj +proj=merc +ellps=WGS84 +lat_ts=54 +lon_0=10 -f %.6f | awk '{print $2}')
ref=$(printf '%s\n' "$points" | awk '{print $2, $1}' | proj +proj=merc +ellps=WGS84 +lat_ts=54 +lon_0=10 -f %.6f |
      awk -v n0="$n0" '{printf "%.3f %.3f\n", $1 * 5000 / 50000, ($2 - n0) * 4000 / 50000}')
paste <(echo "$ours") <(echo "$ref") | awk '{ if ($1 - $3 > 1 || $3 - $1 > 1 || $2 - $4 > 1 || $4 - $2 > 1) { print "dots", $0; bad = 1 } } END { exit bad }' ||
    fail "map dots differ from PROJ by more than one dot"

# Back from dots: within about two nrm of where the dots came from.
back=$(echo "$ours" | "$HOST" project --inverse --scale 50000 --centre 54,10 --dpm 5000,4000)
paste <(printf '%s\n' "$points") <(echo "$back") |
    awk '{ if ($1 - $3 > 2e-4 || $3 - $1 > 2e-4 || $2 - $4 > 2e-4 || $4 - $2 > 2e-4) { print "back", $0; bad = 1 } } END { exit bad }' ||
    fail "inverse does not come back within a dot"

# A line that cannot be read is reported and skipped; the others still convert.
set +e
out=$(printf '54 10\nnot a point\n' | "$HOST" project --scale 50000 --centre 54,10 2>/dev/null)
rc=$?
set -e
[[ $rc -eq 1 && "$out" == "0 0" ]] || fail "bad input line not reported ($rc, $out)"

if command -v GeodSolve >/dev/null; then
    leg="40.6 -73.8 49.0166 2.55"
    read -r d c < <(echo "$leg" | "$HOST" geodesy inverse)
    read -r a1 a2 s < <(echo "$leg" | GeodSolve -i -p 9)
    awk -v d="$d" -v s="$s" -v c="$c" -v a="$a1" 'BEGIN { exit !((d - s / 1852) ^ 2 < 1e-6 && (c - a) ^ 2 < 1e-10) }' ||
        fail "geodesic $d $c vs $s $a1"
    read -r d c < <(echo "$leg" | "$HOST" geodesy rhumb)
    read -r a s area < <(echo "$leg" | RhumbSolve -i -p 9)
    awk -v d="$d" -v s="$s" -v c="$c" -v a="$a" 'BEGIN { exit !((d - s / 1852) ^ 2 < 1e-6 && (c - a) ^ 2 < 1e-10) }' ||
        fail "rhumb line $d $c vs $s $a"
fi
echo "chart-host project and geodesy agree with PROJ and GeographicLib"
