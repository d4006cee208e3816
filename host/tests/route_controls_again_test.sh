#!/usr/bin/env bash
# route-controls run a second time on its database: it refuses before
# anything in the database changes, naming the route of the earlier run,
# and leaves nothing it made; the first run's database is as it was.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"

"$HOST" route-controls --db "$WORK/r.mdb" --out "$WORK/first" >"$WORK/first.txt" 2>&1 ||
    fail "the first route-controls run: $(cat "$WORK/first.txt")"
grep -q "^routes-list: 2 rows" "$WORK/first.txt" || fail "the first run does not list two routes"
cp "$WORK/r.mdb" "$WORK/after-first.mdb"
expect 1 "chart-host route-controls: the route database $WORK/r.mdb already holds a route \"North Sea passage (summer)\"" \
    route-controls --db "$WORK/r.mdb" --out "$WORK/second"
cmp -s "$WORK/r.mdb" "$WORK/after-first.mdb" || fail "the second run changed the database"
[[ ! -e "$WORK/second" ]] || fail "the second run left $(ls "$WORK/second")"
echo "route-controls again: ok"
