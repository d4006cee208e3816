#!/usr/bin/env bash
# The route roads' take-back, swept as processes: each road (route-demo,
# route-demo-ex, route-controls) meets, at sampled steps, a stop (SIGINT), a
# second stop signal after it, a kill, a failed step (the database layer's,
# its files', the lock files'), or a disk that fills for real, on each of
# four databases: an empty one, one holding 1,500 routes of the user's, one
# another program stores routes into through the route administrator's COM
# interface beside the road, and one another road uses through a hard link
# in another folder.  After each run:
# - its last line says what the database holds of the run, read back: the
#   road's routes that stay, by name, or none; a run that died (a kill, a
#   second signal) has its record of what it stored beside the database;
# - every route another program stored (the user's, the COM program's as it
#   answered them, the other road's as its own last line or clean end says)
#   is there as that program left it;
# - the same command run again first takes back exactly what the run left
#   (and says so), then ends as a clean run of it does on the database the
#   others left: the same routes, the same folder, no journal beside the
#   database, no record left.
# The steps are sampled (seeded by ROUTE_TAKEBACK_SEED, said on stdout);
# ROUTE_TAKEBACK_SAMPLES sets how many of each kind (default 1), and SHARE
# (K/N, or the test's second argument) shares the cases out among tests.
set -euo pipefail
HOST="$1"
SAVER="$2"
SHARE="${3:-${SHARE:-1/1}}"
source "$(dirname "$0")/host_test_lib.sh"
shopt -s nullglob dotglob
cd "$WORK"
readonly SEED="${ROUTE_TAKEBACK_SEED:-$((RANDOM * 32768 + RANDOM))}"
readonly SAMPLES="${ROUTE_TAKEBACK_SAMPLES:-1}"
readonly FULL=80070070  # ERROR_DISK_FULL as an HRESULT
RANDOM=$SEED
echo "route take-back detector: seed $SEED, $SAMPLES samples of each kind, share $SHARE"

# --- what the stores hold -------------------------------------------------
# Every route with its ports and waypoints, without the numbers a database
# gives them nor the times an import or a creation takes from the clock.
listing() {
    sqlite3 "$1" "select r.NameRoute, r.FromPort, r.ToPort, w.IndexWP, w.Lat, w.Lon, w.Name, w.Speed,
        w.StopDuration, w.RhumbLine, w.Pass from Routes r left join WayPoints w on w.IDRoute = r.IDRoute order by 1, 4"
}
names() { sqlite3 "$1" "select NameRoute from Routes order by 1"; }
# A folder's files by their bytes (an exchange file's without its
# departure, which an export takes from the clock).
files() {
    [[ -d "$1" ]] || return 0
    (cd "$1" && for f in *; do
        [[ $f == .zl-lock ]] || echo "$f $(grep -av '^Departure=' "$f" | md5sum)"
    done)
}
# road_names ROAD: the names of the routes the road stores, as a pattern.
road_names() {
    case "$1" in
        route-demo) echo 'Kiel - Riga|Kiel - Riga \(spring\)|Riga - Kiel' ;;
        route-demo-ex) echo 'Kiel - Bornholm|Return voyage|.* \(copy\)' ;;
        route-controls) echo 'North Sea passage|North Sea passage \(summer\)|Harbour shuttle' ;;
    esac
}
# road_routes ROAD DB: the road's routes the database holds, a line each.
road_routes() { names "$2" | grep -xE "$(road_names "$1")" || true; }
# other_routes ROAD DB: the listing of every other route, sorted.
other_routes() { listing "$2" | grep -vE "^($(road_names "$1"))\|" | sort || true; }
# quoted TEXT: the names quoted in TEXT ("A", "B" and "C"), a line each.
quoted() { grep -o '"[^"]*"' <<<"$1" | tr -d '"' || true; }
sorted() { sort <<<"$1" | sed '/^$/d'; }

# The road another road runs beside, through a hard link: one whose routes
# are named otherwise.
beside_road() { [[ $1 == route-demo ]] && echo route-controls || echo route-demo; }

# --- the databases -----------------------------------------------------------
"$HOST" route-db create base-empty.mdb >/dev/null
"$HOST" route-db create base-user.mdb >/dev/null
sqlite3 base-user.mdb "
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500)
INSERT INTO Routes (NameRoute, FromPort, ToPort, IDRoute, StartTime)
    SELECT printf('User route %04d', i), 'From ' || i, 'To ' || i, i + 10, 45000.5 + i FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000)
INSERT INTO WayPoints (IDRoute, IndexWP, Lat, Lon, Pass, Rturn, Dev, Name, Speed, StopDuration, RhumbLine)
    SELECT (i - 1) / 4 + 11, (i - 1) % 4, 10.0 + i * 0.001, 54.0 + (i % 4) * 0.1, 1, 200, 50, 'wp ' || i, 12, 0, 0
    FROM n;"
base_name() { [[ $1 == user ]] && echo user || echo empty; }
base_of() { echo "base-$(base_name "$1").mdb"; }

# --- one case ------------------------------------------------------------------
# Each case keeps to a folder of its own (cases run side by side): db/R.mdb
# the database, far/R.mdb a hard link of it, out the road's folder.

# hold_and_signal DIR FAULT SIGNALS...: the road (its command line in
# DIR/cmd) held at the ZL_FAULTS stop entry FAULT, sent the signals there,
# the later ones 0-30 ms after the first, and let go on; one that ends
# before the step comes is left to end.  DIR/rc, DIR/err.
hold_and_signal() {
    local dir="$1" fault="$2" pid i rc=0 s
    shift 2
    local -a cmd
    mapfile -t cmd <"$dir/cmd"
    ZL_FAULTS="stop:$fault" "$HOST" "${cmd[@]}" >"$dir/o" 2>"$dir/err" &
    pid=$!
    for ((i = 0; i < 600; ++i)); do
        in_state $pid RSDtWPI || break
        nap 0.02
    done
    if in_state $pid T; then
        kill -"$1" $pid 2>/dev/null || true
        kill -CONT $pid 2>/dev/null || true
        for s in "${@:2}"; do
            nap "0.0$((RANDOM % 4))"
            kill -"$s" $pid 2>/dev/null || true
        done
    fi
    { wait $pid || rc=$?; } 2>/dev/null
    echo $rc >"$dir/rc"
}

# run_event DIR EVENT ARG: the road of DIR/cmd meets the event (plain: none).
run_event() {
    local dir="$1" event="$2" arg="$3" rc=0 cmd
    case "$event" in
        plain)
            mapfile -t cmd <"$dir/cmd"
            "$HOST" "${cmd[@]}" >"$dir/o" 2>"$dir/err" || rc=$?
            echo $rc >"$dir/rc"
            ;;
        stop) hold_and_signal "$dir" "$arg" INT ;;
        second) hold_and_signal "$dir" "$arg" INT "$([[ $((RANDOM % 2)) == 0 ]] && echo INT || echo TERM)" ;;
        kill | fail)
            mapfile -t cmd <"$dir/cmd"
            # (The shell's own word of a killed process goes nowhere.)
            { ZL_FAULTS="$event:$arg" "$HOST" "${cmd[@]}" >"$dir/o" 2>"$dir/err" || rc=$?; } 2>/dev/null
            echo $rc >"$dir/rc"
            ;;
    esac
}

# start_beside DIR CTX ROAD DB FAR: the program beside the road, in the
# background ($beside, 0 for none): the COM program on DB, the other road
# through the hard link FAR.
start_beside() {
    local dir="$1" ctx="$2" road="$3" db="$4" far="$5"
    beside=0
    case "$ctx" in
        saver)
            "$SAVER" "$db" 10 Other 2 >"$dir/saver.out" 2>"$dir/saver.err" &
            beside=$!
            ;;
        hardlink)
            "$HOST" "$(beside_road "$road")" --db "$far" --out "$dir/far-out" \
                >"$dir/other.out" 2>"$dir/other.err" &
            beside=$!
            ;;
    esac
}
end_beside() {
    local rc=0
    ((beside == 0)) || wait $beside || rc=$?
    echo $rc >"$1/beside.rc"
}

# said_holds WHO ERRFILE RC ROAD DB: the last line of a road's run against
# the database: the routes of the run it says stay are those there, and
# none when it says none; a run that said nothing of them died (a kill, a
# second signal) or was refused before it stored anything.
said_holds() {
    local who="$1" err="$2" rc="$3" road="$4" db="$5" last there said
    there=$(sorted "$(road_routes "$road" "$db")")
    last=$(tail -n 1 "$err" 2>/dev/null || true)
    if [[ $rc -eq 0 ]]; then
        return 0
    elif [[ "$last" == *" holds no route of this run"* ]]; then
        [[ -z "$there" ]] || fail "$who says the database holds no route of this run, but it holds: $there ($last)"
    elif [[ "$last" == *" still holds "*" of this run"* ]]; then
        said=${last#* still holds }
        said=$(sorted "$(quoted "${said%% of this run*}")")
        [[ "$said" == "$there" ]] || fail "$who says the database still holds $said of this run, but it holds: $there"
    elif grep -q "^chart-host $road: stopped (" "$err" || [[ "$last" == *"of this run"* ]]; then
        fail "$who's last line does not say what stays of the run: $last"
    else
        # Died, or refused before its first store: what it left is in its
        # record (checked by the next run's take-back).
        [[ -z "$there" || $rc -eq 137 || $rc -eq 130 || $rc -eq 143 ]] ||
            fail "$who exits $rc leaving $there, without saying so: $(<"$err")"
    fi
}

# check_after DIR CTX ROAD WHAT DB BEFORE: the road's run (DIR/rc, DIR/err) and its
# database DIR/db/R.mdb (or the copy the disk case made, $db) against the
# rules above, up to the rerun, which check_again does.
check_after() {
    local dir="$1" ctx="$2" road="$3" what="$4" db="$5" before="$6" rc line name
    rc=$(<"$dir/rc")
    said_holds "$what" "$dir/err" "$rc" "$road" "$db"
    # The reasons are the real ones (an armed failure's own aside): a
    # take-back's never a refusal made of a step it failed.
    ! grep -q "terminate called" "$dir/err" || fail "$what: $(<"$dir/err")"
    ! grep "of this run" "$dir/err" | grep -q "The parameter is incorrect\|Access is denied" ||
        fail "$what: $(<"$dir/err")"
    [[ "$what" == *", fail at "*:[0-9]* && "$what" != *":$FULL" ]] || ! grep -q "Unspecified error" "$dir/err" ||
        fail "$what: $(<"$dir/err")"
    # A run that left routes of its own keeps the record of them.
    if [[ -n "$(road_routes "$road" "$db")" && $rc -ne 0 ]]; then
        [[ -s "$dir/record" ]] || fail "$what left $(road_routes "$road" "$db") with no record of them"
    fi
    # The others' routes stay.
    other_routes "$road" "$db" >"$dir/others-now"
    line=$(comm -23 "$before" "$dir/others-now" | head -n 3)
    [[ -z "$line" ]] || fail "$what: another's route is gone or changed: $line"
    case "$ctx" in
        saver)
            while read -r word name; do
                case "$word" in
                    created) names "$db" | grep -qxF "$name" || fail "$what: the COM program's $name is gone" ;;
                    saved)
                        [[ $(sqlite3 "$db" "select count(*) from WayPoints w join Routes r using (IDRoute)
                              where r.NameRoute = '$name'") -eq 3 ]] || fail "$what: the COM program's $name lost its points"
                        ;;
                esac
            done <"$dir/saver.out"
            ;;
        hardlink)
            local other
            other=$(beside_road "$road")
            said_holds "$what: the other road ($other)" "$dir/other.err" "$(<"$dir/beside.rc")" "$other" "$db"
            if [[ $(<"$dir/beside.rc") -eq 0 ]]; then
                [[ -n "$(road_routes "$other" "$db")" ]] || fail "$what: the other road's routes are gone"
            fi
            ;;
    esac
}

# check_again DIR ROAD WHAT BASE AFTER DB: the same command run again (its
# stdout, stderr and exit in DIR/again.*, its database DB, its folder
# DIR/out) after the run that left the database AFTER: it took back what
# the run left as the run left it, and said so, naming the rest, which it
# says another program changed (and which a clean run from BASE indeed
# does not leave so); and it ended as a clean run of it (ref/) does on the
# database the others left.
check_again() {
    local dir="$1" road="$2" what="$3" base="$4" after="$5" db="$6" rc ref said left changed name
    left=$(sorted "$(road_routes "$road" "$after")")
    said=$(grep "^an earlier run of this command stored .* and did not end whole: taken back" "$dir/again.out" || true)
    said=$(sorted "$(quoted "${said%% in the route database*}")")
    changed=$(grep "which an earlier run of this command stored in the route database .*: another program changed" \
        "$dir/again.out" || true)
    changed=$(sorted "$(quoted "${changed%%, which an earlier run*}")")
    [[ "$(sorted "$said"$'\n'"$changed")" == "$left" ]] ||
        fail "$what, run again: took back \"$said\" and left \"$changed\" as another's, where the run left $left"
    while IFS= read -r name; do
        [[ -n "$name" ]] || continue
        [[ "$(listing "$after" | awk -F'|' -v n="$name" '$1 == n')" != \
            "$(awk -F'|' -v n="$name" '$1 == n' "$WORK/clean-$road-$base")" ]] ||
            fail "$what, run again: says another program changed $name, which is as a clean run leaves it"
    done <<<"$changed"
    # Where no other program was, a clean run from the database as it was
    # (the probe's); else one from the database as the others left it.
    if [[ -e "$dir/alone" && -z "$changed" ]]; then
        cp "$WORK/clean-$road-$base.rc" "$dir/ref.rc"
        cp "$WORK/clean-$road-$base" "$dir/ref.listing"
        cp "$WORK/clean-$road-$base.files" "$dir/ref.files"
    else
        reference "$dir" "$road" "$after" "$(comm -23 <(echo "$left") <(echo "$changed"))"
        listing "$dir/ref/R.mdb" >"$dir/ref.listing"
        files "$dir/ref/out" >"$dir/ref.files"
    fi
    rc=$(<"$dir/again.rc") ref=$(<"$dir/ref.rc")
    [[ $rc -eq $ref ]] || fail "$what, run again: exit $rc where a clean run exits $ref: $(<"$dir/again.err")"
    [[ "$(listing "$db")" == "$(<"$dir/ref.listing")" ]] ||
        fail "$what, run again: the database is not a clean run's: $(diff "$dir/ref.listing" <(listing "$db") | head)"
    # (A clean run that is refused, as route-controls is beside another's
    # routes, leaves no folder; what a killed run made stays in its.)
    [[ $ref -ne 0 || "$(files "$dir/out")" == "$(<"$dir/ref.files")" ]] ||
        fail "$what, run again: its folder is not a clean run's: $(diff "$dir/ref.files" <(files "$dir/out"))"
    [[ ! -e "$dir/journal" ]] || fail "$what, run again: a journal is left beside the database"
    [[ ! -e "$dir/record-again" ]] || fail "$what, run again: its record is left beside the database"
}

# reference DIR ROAD DB LEFT: a clean run of the road on a copy of the
# database with the run's leftovers LEFT taken out (and, as the database
# had, a second name in another folder): what the same command must end as.
reference() {
    local dir="$1" road="$2" db="$3" left="$4" name rc=0
    mkdir -p "$dir/ref"
    cp "$db" "$dir/ref/R.mdb"
    [[ ! -e "$dir/hardlink" ]] || { mkdir -p "$dir/ref-far" && ln "$dir/ref/R.mdb" "$dir/ref-far/R.mdb"; }
    while IFS= read -r name; do
        [[ -n "$name" ]] || continue
        sqlite3 "$dir/ref/R.mdb" "delete from WayPoints where IDRoute in (select IDRoute from Routes where NameRoute = '$name');
            delete from CriticalPoints where IDRoute in (select IDRoute from Routes where NameRoute = '$name');
            delete from Routes where NameRoute = '$name';"
    done <<<"$left"
    "$HOST" "$road" --db "$dir/ref/R.mdb" --out "$dir/ref/out" >/dev/null 2>"$dir/ref.err" || rc=$?
    echo $rc >"$dir/ref.rc"
}

# one_case ID ROAD CTX EVENT ARG: a case on a disk of ordinary size.
one_case() {
    local id="$1" road="$2" ctx="$3" event="$4" arg="$5"
    local dir="$WORK/c/$id" what="$road on the $ctx database, $event at $arg" rc
    mkdir -p "$dir/db"
    cp "$(base_of "$ctx")" "$dir/db/R.mdb"
    [[ $ctx == saver || $ctx == hardlink ]] || touch "$dir/alone"
    if [[ $ctx == hardlink ]]; then mkdir "$dir/far" && ln "$dir/db/R.mdb" "$dir/far/R.mdb" && touch "$dir/hardlink"; fi
    other_routes "$road" "$dir/db/R.mdb" >"$dir/others-before"
    printf '%s\n' "$road" --db "$dir/db/R.mdb" --out "$dir/out" >"$dir/cmd"
    start_beside "$dir" "$ctx" "$road" "$dir/db/R.mdb" "$dir/far/R.mdb"
    run_event "$dir" "$event" "$arg"
    end_beside "$dir"
    [[ ! -e "$dir/db/.R.mdb.$road-routes" ]] || cp "$dir/db/.R.mdb.$road-routes" "$dir/record"
    check_after "$dir" "$ctx" "$road" "$what" "$dir/db/R.mdb" "$dir/others-before"
    rc=$(<"$dir/rc")
    # A run that ended whole has nothing to finish.
    if [[ $rc -ne 0 ]]; then
        cp "$dir/db/R.mdb" "$dir/after.mdb"
        rc=0
        "$HOST" "$road" --db "$dir/db/R.mdb" --out "$dir/out" >"$dir/again.out" 2>"$dir/again.err" || rc=$?
        echo $rc >"$dir/again.rc"
        [[ ! -e "$dir/db/R.mdb-journal" ]] || touch "$dir/journal"
        [[ ! -e "$dir/db/.R.mdb.$road-routes" ]] || touch "$dir/record-again"
        check_again "$dir" "$road" "$what" "$(base_name "$ctx")" "$dir/after.mdb" "$dir/db/R.mdb"
    fi
    rm -rf "$dir"
}

# disk_case ID ROAD CTX KIB: the database (and the hard link beside it) on
# a disk of KIB KiB of its own (a mount namespace of the case's), which the
# run fills; the same command runs again once there is room.
disk_case() {
    local id="$1" road="$2" ctx="$3" kib="$4"
    local dir="$WORK/c/$id" what="$road on the $ctx database on a disk of $4 KiB" rc
    mkdir -p "$dir/db"
    [[ $ctx != hardlink ]] || touch "$dir/hardlink"
    [[ $ctx == saver || $ctx == hardlink ]] || touch "$dir/alone"
    other_routes "$road" "$(base_of "$ctx")" >"$dir/others-before"
    printf '%s\n' "$road" --db "$dir/db/R.mdb" --out "$dir/out" >"$dir/cmd"
    {
        echo "set -u"
        declare -p HOST SAVER
        declare -f start_beside end_beside beside_road run_event
        cat <<EOS
mount -t tmpfs -o size=${kib}k tmpfs "$dir/db" || exit 77
if ! cp "$(base_of "$ctx")" "$dir/db/R.mdb" 2>/dev/null; then touch "$dir/nofit"; echo 0 >"$dir/again.rc"; exit 0; fi
$([[ $ctx != hardlink ]] || echo "mkdir \"$dir/db/far\" && ln \"$dir/db/R.mdb\" \"$dir/db/far/R.mdb\"")
start_beside "$dir" "$ctx" "$road" "$dir/db/R.mdb" "$dir/db/far/R.mdb"
run_event "$dir" plain ""
end_beside "$dir"
cp "$dir/db/R.mdb" "$dir/after.mdb"
[[ ! -e "$dir/db/.R.mdb.$road-routes" ]] || cp "$dir/db/.R.mdb.$road-routes" "$dir/record"
mount -o remount,size=64m "$dir/db"
rc=0
"$HOST" "$road" --db "$dir/db/R.mdb" --out "$dir/out" >"$dir/again.out" 2>"$dir/again.err" || rc=\$?
echo \$rc >"$dir/again.rc"
cp "$dir/db/R.mdb" "$dir/again.mdb"
[[ ! -e "$dir/db/R.mdb-journal" ]] || touch "$dir/journal"
[[ ! -e "$dir/db/.R.mdb.$road-routes" ]] || touch "$dir/record-again"
EOS
    } >"$dir/ns.sh"
    on_a_small_disk "$dir/ns.sh" "$dir/again.rc" || return 0
    [[ ! -e "$dir/nofit" ]] || return 0
    check_after "$dir" "$ctx" "$road" "$what" "$dir/after.mdb" "$dir/others-before"
    rc=$(<"$dir/rc")
    [[ $rc -eq 0 ]] ||
        check_again "$dir" "$road" "$what" "$(base_name "$ctx")" "$dir/after.mdb" "$dir/again.mdb"
    rm -rf "$dir"
}

# --- the sweep ---------------------------------------------------------------
# One clean run of each road on each database, listing its steps: the
# database (clean-ROAD-BASE), folder (.files) and exit (.rc) every rerun
# where no other program was must end as, and how many steps of each
# kind it takes (.steps: "GROUP COUNT" lines).
probe() {
    local road="$1" base="$2" dir="$WORK/probe-$1-$2" rc=0
    mkdir -p "$dir"
    cp "$(base_of "$base")" "$dir/R.mdb"
    ZL_FAULTS="list:ado.*:0;list:dbfile.*:0;list:locks.*:0" "$HOST" "$road" --db "$dir/R.mdb" --out "$dir/out" \
        >/dev/null 2>"$dir/err" || rc=$?
    echo $rc >"clean-$road-$base.rc"
    listing "$dir/R.mdb" >"clean-$road-$base"
    files "$dir/out" >"clean-$road-$base.files"
    for group in ado. dbfile. dbfile.write locks.; do
        echo "$group $(awk -v g="$group" '$1 == "ZL_FAULTS" && index($4, g) == 1' "$dir/err" | wc -l)"
    done >"clean-$road-$base.steps"
    rm -rf "$dir"
}
steps() { awk -v g="$3" '$1 == g { print $2 }' "clean-$1-$2.steps"; }
# SAMPLES steps of 0..N-1, one at a random place in each of as many
# stretches.
sample() {
    local n="$1" k lo hi
    for ((k = 0; k < SAMPLES && n > 0; ++k)); do
        lo=$((k * n / SAMPLES)) hi=$(((k + 1) * n / SAMPLES))
        echo $((lo + RANDOM % (hi > lo ? hi - lo : 1)))
    done | sort -nu
}
cases=()
part=0
add() {
    part=$((part + 1))
    in_share $part || return 0
    [[ -z "${ROUTE_TAKEBACK_ONLY:-}" || " $ROUTE_TAKEBACK_ONLY " == *" $part "* ]] || return 0
    cases+=("$part $*")
}
for road in route-demo route-demo-ex route-controls; do
    for base in empty user; do probe "$road" "$base"; done
    for ctx in empty user saver hardlink; do
        base=$(base_name "$ctx")
        ado=$(steps "$road" "$base" ado.) dbfile=$(steps "$road" "$base" dbfile.)
        for n in $(sample "$ado"); do add "$road" "$ctx" stop "ado.*:$n"; done
        for n in $(sample "$ado"); do add "$road" "$ctx" second "ado.*:$n"; done
        for n in $(sample "$ado"); do add "$road" "$ctx" kill "ado.*:$n"; done
        for n in $(sample "$dbfile"); do add "$road" "$ctx" kill "dbfile.*:$n"; done
        for n in $(sample "$ado"); do add "$road" "$ctx" fail "ado.*:$n"; done
        for n in $(sample "$(steps "$road" "$base" dbfile.write)"); do add "$road" "$ctx" fail "dbfile.write:$n:$FULL"; done
        for n in $(sample "$(steps "$road" "$base" locks.)"); do add "$road" "$ctx" fail "locks.*:$n"; done
        # A disk a little larger than the database: the run fills it.
        size=$((($(stat -c %s "$(base_of "$ctx")") + 1023) / 1024))
        for ((k = 0; k < SAMPLES; ++k)); do add "$road" "$ctx" disk $((size + 4 * (RANDOM % 10))); done
    done
done
run_case() {
    local id road ctx event arg
    read -r id road ctx event arg <<<"$1"
    if [[ $event == disk ]]; then disk_case "$id" "$road" "$ctx" "$arg"; else one_case "$id" "$road" "$ctx" "$event" "$arg"; fi
}
start=$SECONDS
HOST_TEST_LANES=${HOST_TEST_LANES:-4} at_once run_case "${cases[@]}"
echo "route take-back: ${#cases[@]} cases: ok ($((SECONDS - start)) s)"
