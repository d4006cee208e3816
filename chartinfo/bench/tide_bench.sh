#!/usr/bin/env bash
# Times one year of tide heights at 10-minute steps for a 37-constituent port
# through our engine and through the reference predictor, in the same run,
# and prints both throughputs and their ratio (the goal is 50 or more).
#   BUILD=build (default) names the build folder holding bench/chartinfo_bench.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${BUILD:-$ROOT/build}"
ORACLE="$ROOT/chartinfo/tests/oracle"
PORT="$ROOT/chartinfo/bench/port37.json"

"$ORACLE/install.sh"
cmake --build "$BUILD" --target chartinfo_bench >/dev/null
ours=$(TIDE_BENCH_PORT="$PORT" "$BUILD/bench/chartinfo_bench" --benchmark_format=json --benchmark_min_time=1 2>/dev/null |
       /usr/bin/python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print(b["items_per_second"])')
echo "engine:    $(printf '%.0f' "$ours") points/s"
if [[ ! -d "$ORACLE/node_modules/@neaps/tide-predictor" ]]; then
    echo "reference predictor unavailable (npm missing): no comparison"
    exit 0
fi
ref=$(node "$ROOT/chartinfo/bench/reference_bench.mjs" "$ORACLE" "$PORT" |
      /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["pointsPerSecond"])')
echo "reference: $(printf '%.0f' "$ref") points/s"
/usr/bin/python3 -c "import sys; r=$ours/$ref; print('ratio: %.1fx (goal 50x) %s' % (r, 'met' if r >= 50 else 'NOT met'))"
