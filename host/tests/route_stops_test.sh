#!/usr/bin/env bash
# The route roads (route-demo, route-demo-ex, route-controls) stopped by
# SIGINT or SIGTERM at a file step of their run, or failing at a database
# step after their route is stored: the last line says that the routes they
# stored are removed from the database again and what they made in their
# folder with them, and so it is (the database holds what it held before,
# no folder is left, no exchange file without its ports); the same command
# run again ends as a clean run does, its database and folder byte for byte.
# A kill inside a commit leaves no journal past the next run, whose rerun
# takes back what the kill left; a database another program holds whole is
# waited for within the bound, then said in use.  The parts are shared out
# (SHARE K/N, the second argument) among tests.
set -euo pipefail
HOST="$1"
SHARE="${2:-1/1}"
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
    grep -q "the route database $WORK/R.mdb holds no route of this run\(: .* removed again\)\?; what it made in $WORK/out is removed; run the same command again" <<<"$err" ||
        fail "$1 $2 does not say that it took back what it stored: $err"
    [[ "$(routes R.mdb)" == "$(routes "${base[$1]}")" ]] || fail "$1 $2 left the database changed: $(routes R.mdb)"
    [[ ! -e out ]] || fail "$1 $2 left $(ls -A out)"
}

# hold SECONDS: the database R.mdb held by another program, in an exclusive
# transaction of its own, that long, in the background ($holder).
hold() {
    rm -f held
    python3 - "$1" <<'PY' &
import sqlite3, sys, time
c = sqlite3.connect("R.mdb", isolation_level=None)
c.execute("BEGIN EXCLUSIVE")
open("held", "w").close()
time.sleep(float(sys.argv[1]))
c.execute("COMMIT")
PY
    holder=$!
    for ((i = 0; i < 200; i++)); do [[ ! -e held ]] || break; nap 0.05; done
}

if in_share 1; then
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
        grep -q "the route database $WORK/R.mdb holds no route of this run\(: .* removed again\)\?; what it made in $WORK/own is removed" <<<"$err" ||
            fail "route-demo with database step $step failing does not say that it took back what it stored: $err"
        [[ "$(routes R.mdb)" == "$(routes empty.mdb)" ]] || fail "route-demo with database step $step failing left routes"
        [[ "$(ls -A own)" == "$before" ]] || fail "route-demo with database step $step failing left $(ls -A own)"
        [[ $(grep -c '^\[' own/routes.ini) -eq $(grep -c '^FromPort=' own/routes.ini) ]] ||
            fail "route-demo with database step $step failing left a route section without its FromPort line"
    done
    ((failed > 3)) || fail "of route-demo's $total database steps, $failed failed it"
    # The last that failed it, once more, and the same command after it.
    cp empty.mdb R.mdb
    ZL_FAULTS="fail:ado.*:$last" "$HOST" route-demo --db R.mdb --out own >/dev/null 2>&1 && fail "step $last failed it once"
    rm -rf out
    again route-demo "with database step $last failing"

fi

if in_share 2; then
    # The other two roads with their database steps failing in turn (every
    # fifth as a listing run names them, and the last few; route-demo-ex on a
    # new database too, where it makes its first route: its first save and its
    # final deletions among them): a run that fails once it stored ends saying,
    # read back, that the database holds no route of it, with no reason a
    # refusal made of a step it failed (one that failed before its first store
    # says only that), and the database is as it was.
    for pair in route-demo-ex:empty.mdb route-demo-ex:user.mdb route-controls:empty.mdb; do
        road=${pair%%:*} db=${pair#*:}
        rm -rf out
        total=$(cp "$db" R.mdb && ZL_FAULTS="list:ado.*:0" "$HOST" $road --db R.mdb --out probe 2>&1 >/dev/null |
            grep -c "^ZL_FAULTS step")
        rm -rf probe
        failed=0
        for step in $( (seq 1 5 "$total"; seq $((total - 1)) -3 $((total - 10))) | sort -nu); do
            ((step > 0 && step < total)) || continue
            cp "$db" R.mdb
            rm -rf out
            set +e
            err=$(ZL_FAULTS="fail:ado.*:$step" "$HOST" $road --db R.mdb --out out 2>&1 >/dev/null); rc=$?
            set -e
            [[ $rc -ne 0 ]] || continue
            failed=$((failed + 1))
            last_line=$(tail -n 1 <<<"$err")
            [[ $rc -eq 1 && ("$last_line" == *"the route database $WORK/R.mdb holds no route of this run"* ||
                "$err" != *"of this run"*) ]] || fail "$road on $db with database step $step failing: exit $rc: $err"
            [[ "$last_line" != *"Access is denied"* && "$last_line" != *"The parameter is incorrect"* ]] ||
                fail "$road on $db with database step $step failing: $last_line"
            [[ "$(routes R.mdb)" == "$(routes "$db")" ]] ||
                fail "$road on $db with database step $step failing left the database changed: $(routes R.mdb)"
            [[ ! -e out ]] || fail "$road on $db with database step $step failing left $(ls -A out)"
        done
        ((failed > 3)) || fail "of $road's $total database steps on $db, $failed failed it"
    done

    # A kill inside a commit of route-demo's on its disk (the database's journal
    # beside it, hot), then route-controls refused on that database (it holds a
    # route of the user's): no journal is left beside the database, and
    # route-demo run again takes back what the killed run left, says so, and
    # ends as a clean run.
    cp empty.mdb mine.mdb
    sqlite3 mine.mdb "insert into Routes (NameRoute, FromPort, ToPort, IDRoute) values ('Mine', 'A', 'B', 5)"
    cp mine.mdb clean-mine.mdb
    "$HOST" route-demo --db clean-mine.mdb --out clean-mine >/dev/null
    for step in 0 2 4; do
        cp mine.mdb R.mdb
        rm -rf out
        { ZL_FAULTS="kill:dbfile.sync:$step" "$HOST" route-demo --db R.mdb --out out >/dev/null 2>&1 && rc=0 || rc=$?; } 2>/dev/null
        [[ $rc -eq 137 ]] || fail "route-demo killed at its file sync $step: exit $rc"
        set +e
        err=$("$HOST" route-controls --db R.mdb --out ctl 2>&1 >/dev/null); rc=$?
        set -e
        [[ $rc -eq 1 && "$err" == *" already"* ]] || fail "route-controls beside the killed run: exit $rc: $err"
        [[ ! -e R.mdb-journal ]] || fail "a journal is left beside the database after route-controls was refused"
        left=$(sqlite3 R.mdb "select NameRoute from Routes where NameRoute <> 'Mine' order by 1")
        "$HOST" route-demo --db R.mdb --out out >again.out 2>e || fail "route-demo after its kill at sync $step: $(<e)"
        said=$(grep "^an earlier run of this command stored" again.out || true)
        [[ "$(grep -o '"[^"]*"' <<<"$said" | tr -d '"' | sort)" == "$left" ]] ||
            fail "route-demo after its kill at sync $step took back \"$said\", where the run left $left"
        [[ "$(routes R.mdb)" == "$(routes clean-mine.mdb)" ]] ||
            fail "route-demo after its kill at sync $step: not a clean run's database: $(routes R.mdb)"
    done

    # A database another program holds whole (its exclusive transaction keeps
    # readers out too): a road waits for it, and goes on once it ends; held
    # past the bound, the road says that the database is in use, never that it
    # is no route database.
    cp empty.mdb R.mdb
    rm -rf out
    hold 2
    "$HOST" route-demo --db R.mdb --out out >/dev/null 2>e || fail "route-demo beside a holder of 2 s: $(<e)"
    wait $holder
    cp empty.mdb R.mdb
    rm -rf out
    hold 60
    start=$SECONDS
    set +e
    err=$("$HOST" route-demo --db R.mdb --out out 2>&1 >/dev/null); rc=$?
    set -e
    kill $holder
    wait $holder || true
    [[ $rc -eq 1 && "$err" == *"the route database R.mdb is in use: another program holds it"* ]] ||
        fail "route-demo beside a holder past the bound: exit $rc: $err"
    # One wait of the bound (ten seconds), not one per look at the database.
    ((SECONDS - start <= 16)) || fail "route-demo beside a holder waited $((SECONDS - start)) s"
    [[ "$(routes R.mdb)" == "$(routes empty.mdb)" ]] || fail "route-demo beside a holder changed the database"
fi
echo "route stops: ok"
