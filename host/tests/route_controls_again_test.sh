#!/usr/bin/env bash
# route-controls run a second time on its database, or on a database that
# holds the user's routes: it refuses before anything in the database
# changes (the earlier run's route, or the user's routes, named or
# counted), and leaves nothing it made; the database is as it was, byte for
# byte.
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

# The user's routes, made through the route administrator (route-demo's
# road leaves two), and route-controls on their database.
"$HOST" route-db create "$WORK/user.mdb" >/dev/null
"$HOST" route-demo --db "$WORK/user.mdb" --out "$WORK/user-out" >"$WORK/user.txt" 2>&1 ||
    fail "route-demo: $(cat "$WORK/user.txt")"
cp "$WORK/user.mdb" "$WORK/user-before.mdb"
expect 1 "chart-host route-controls: the route database $WORK/user.mdb holds 2 routes already" \
    route-controls --db "$WORK/user.mdb" --out "$WORK/third"
cmp -s "$WORK/user.mdb" "$WORK/user-before.mdb" || fail "route-controls changed the user's routes"
[[ ! -e "$WORK/third" ]] || fail "the refused run left $(ls "$WORK/third")"
echo "route-controls again: ok"
