#!/usr/bin/env bash
# The route roads (route-demo, route-demo-ex, route-controls) stopped by
# SIGINT or SIGTERM at a file step of their run, or failing at a database
# step after their route is stored: the last line says that the routes they
# stored are removed from the database again and what they made in their
# folder with them, and so it is (the database holds what it held before,
# no folder is left, no exchange file without its ports); the same command
# run again ends as a clean run does, its database and folder byte for byte.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
shopt -s dotglob nullglob
cd "$WORK"

# held SIGNAL STEP ARGS...: chart-host held at its files.* step STEP, sent
# SIGNAL there and let go on: $rc and $err.
held() { held_at "$1" "files.*:$2" "${@:3}"; }
# The routes of a database with their ports and waypoints, without the
# numbers a database gives them, nor the start time an import takes from
# the clock.
routes() {
    sqlite3 "$1" "select r.NameRoute, r.FromPort, r.ToPort, w.IndexWP, w.Lat, w.Lon, w.Name, w.Speed,
        w.StopDuration, w.RhumbLine from Routes r left join WayPoints w on w.IDRoute = r.IDRoute order by 1, 4"
}
# A folder's files by their bytes (an exchange file's without its departure,
# which an export takes from the clock).
files() {
    (cd "$1" && for f in *; do
        [[ $f == .zl-lock ]] || echo "$f $(grep -av '^Departure=' "$f" | md5sum)"
    done)
}

# Each road's clean run, on a new database (route-demo-ex's with a route of
# the user's in it, which it works on and leaves).
"$HOST" route-db create empty.mdb >/dev/null
"$HOST" route-db create user.mdb >/dev/null
"$HOST" route-demo --db user.mdb --out user-out >/dev/null
roads=(route-demo route-demo-ex route-controls)
declare -A base=([route-demo]=empty.mdb [route-demo-ex]=user.mdb [route-controls]=empty.mdb)
for road in "${roads[@]}"; do
    cp "${base[$road]}" clean-$road.mdb
    "$HOST" $road --db clean-$road.mdb --out clean-$road >/dev/null 2>e || fail "$road's clean run: $(<e)"
done

# again ROAD WHAT: the same command once more ends as the clean run did.
again() {
    "$HOST" $1 --db R.mdb --out out >/dev/null 2>e || fail "$1 $2, run again: $(<e)"
    [[ "$(routes R.mdb)" == "$(routes clean-$1.mdb)" ]] || fail "$1 $2 and run again: the database differs from a clean run's"
    [[ "$(files out)" == "$(files clean-$1)" ]] || fail "$1 $2 and run again: out differs from a clean run's"
}
# took_back ROAD WHAT: the line says what the stores show: the database as
# it was, and nothing of the run's in its folder.
took_back() {
    grep -q "\(are removed from the route database\|the route database\) $WORK/R.mdb \(again\|holds nothing of this run\); what it made in $WORK/out is removed; run the same command again" <<<"$err" ||
        fail "$1 $2 does not say that it took back what it stored: $err"
    [[ "$(routes R.mdb)" == "$(routes "${base[$1]}")" ]] || fail "$1 $2 left the database changed: $(routes R.mdb)"
    [[ ! -e out ]] || fail "$1 $2 left $(ls -A out)"
}

# Stopped at a file step early, midway and late in the run.
for road in "${roads[@]}"; do
    cp "${base[$road]}" R.mdb
    total=$(ZL_FAULTS="list:files.*:0" "$HOST" $road --db R.mdb --out probe 2>&1 >/dev/null | grep -c "^ZL_FAULTS step")
    rm -rf probe
    signal=INT
    steps=(1 $((total - 3)))
    [[ $road != route-demo ]] || steps+=($((total / 2)))
    for step in "${steps[@]}"; do
        rm -rf out && cp "${base[$road]}" R.mdb
        held $signal $step $road --db R.mdb --out out
        [[ $rc -eq 130 && $(grep -c "^chart-host $road: stopped (SIG$signal): " <<<"$err") -eq 1 ]] ||
            fail "$road held at step $step of $total: exit $rc: $err"
        took_back $road "stopped at step $step of $total"
        again $road "stopped at step $step of $total"
        signal=$([[ $signal == INT ]] && echo TERM || echo INT)
    done
done

# route-demo failing at a database step after its route was created (its
# export among them), into the folder of an earlier run: the same, with
# exit 1, and the exchange file there keeps no section without its ports.
"$HOST" route-db create other.mdb >/dev/null
"$HOST" route-demo --db other.mdb --out own >/dev/null
before=$(ls -A own)
total=$(cp empty.mdb R.mdb && ZL_FAULTS="list:ado.*:0" "$HOST" route-demo --db R.mdb --out probe 2>&1 >/dev/null |
    grep -c "^ZL_FAULTS step")
rm -rf probe
failed=0
for ((step = 2; step < total; step += 5)); do
    cp empty.mdb R.mdb
    set +e
    err=$(ZL_FAULTS="fail:ado.*:$step" "$HOST" route-demo --db R.mdb --out own 2>&1 >/dev/null); rc=$?
    set -e
    [[ $rc -ne 0 ]] || continue
    failed=$((failed + 1)) last=$step
    [[ $rc -eq 1 ]] || fail "route-demo with database step $step failing: exit $rc: $err"
    grep -q "route database $WORK/R.mdb \(again\|holds nothing of this run\); what it made in $WORK/own is removed" <<<"$err" ||
        fail "route-demo with database step $step failing does not say that it took back what it stored: $err"
    [[ "$(routes R.mdb)" == "$(routes empty.mdb)" ]] || fail "route-demo with database step $step failing left routes"
    [[ "$(ls -A own)" == "$before" ]] || fail "route-demo with database step $step failing left $(ls -A own)"
    [[ $(grep -c '^\[' own/routes.ini) -eq $(grep -c '^FromPort=' own/routes.ini) ]] ||
        fail "route-demo with database step $step failing left a route section without its FromPort line"
done
((failed > 3)) || fail "of route-demo's $total database steps, $failed failed it"
rm -rf out
again route-demo "with database step $last failing"
echo "route stops: ok"
