#!/usr/bin/env bash
# The route database under every other holder.  Beside a route road stopped
# inside its save (Ctrl-Z: it holds the road's lock and the database's own),
# every other road on that database waits the bound (ten seconds) and no
# longer, then says that the database is in use, whatever name reached it:
# the same name, a symbolic link.  A database of several names (hard links,
# beside it or in other folders) is only read, by every user of it: a
# change cut short under one name leaves its journal where a change under
# another does not look, and every road is refused at once.  A
# lock file that cannot be used (a folder, a link) and a folder on a share
# refuse the road at once, naming the lock file; it never runs unlocked.  A
# lock file removed under a stopped road lets a second road in (one of
# another command: the same command meets the stopped run's record of what
# it stores, and is refused at once), and the stopped one, let go on, says
# that it did not have the database alone; every save it answered is in
# the database.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"

# timed NAME ARGS...: runs chart-host, leaving its exit status, stderr and
# wall seconds in NAME.rc, NAME.err and NAME.s.
timed() {
    local name="$1" start rc=0
    shift
    start=$(date +%s%N)
    env ${FAULTS:+ZL_FAULTS="$FAULTS"} "$HOST" "$@" >/dev/null 2>"$name.err" </dev/null || rc=$?
    echo "$rc" >"$name.rc"
    echo $((($(date +%s%N) - start) / 1000000000)) >"$name.s"
}
# within NAME EXIT PATTERN SECONDS
within() {
    local rc err s
    rc=$(<"$1.rc") err=$(<"$1.err") s=$(<"$1.s")
    [[ $rc -eq $2 ]] || fail "$1: exit $rc, not $2: $err"
    grep -qF -- "$3" <<<"$err" || fail "$1: stderr does not say \"$3\": $err"
    ((s <= $4)) || fail "$1: took $s s, more than $4"
}
routes_of() { sqlite3 "$1" "select NameRoute from Routes order by NameRoute" | tr '\n' ';'; }

mkdir db far far2 removed links
"$HOST" route-db create db/A.mdb >/dev/null
"$HOST" route-db create removed/A.mdb >/dev/null
ln -s A.mdb db/link.mdb
"$HOST" route-db create links/B.mdb >/dev/null
ln links/B.mdb links/hard.mdb
ln links/B.mdb far/far.mdb
ln links/B.mdb far2/far.mdb

# Two roads stopped inside their first save (the commit of the new route).
ZL_FAULTS="stop:ado.commit:0" "$HOST" route-demo --db db/A.mdb --out "$WORK/held" >/dev/null 2>held.err &
holder=$!
ZL_FAULTS="stop:ado.commit:0" "$HOST" route-demo --db removed/A.mdb --out "$WORK/held2" >/dev/null 2>held2.err &
holder2=$!
wait_stopped $holder
wait_stopped $holder2
rm removed/.zl-lock

timed same route-controls --db db/A.mdb --out "$WORK/o1" &
waits=($!)
timed symlink route-demo-ex --db db/link.mdb --out "$WORK/o2" &
waits+=($!)
timed afterremoval route-demo-ex --db removed/A.mdb --out "$WORK/o5" &
waits+=($!)
wait "${waits[@]}"
inuse="is in use: another program makes or uses it (another program holds the lock file $WORK/db/.zl-lock"
within same 1 "the route database db/A.mdb $inuse" 14
within symlink 1 "the route database db/link.mdb $inuse" 14
within afterremoval 1 "IXMarlinEx::CreateRoute (the database holds no route) failed: the route database removed/A.mdb is in use: another program holds it" 14
# The same command as the stopped one meets its record of what it stores,
# which that run holds: refused at once, never mixed into that run's.
timed samecommand route-demo --db removed/A.mdb --out "$WORK/o10"
within samecommand 1 "the route database removed/A.mdb is in use: another run of chart-host route-demo on it holds the record of the routes chart-host route-demo stores in it, $WORK/removed/.A.mdb.route-demo-routes" 3
! grep -q "Unspecified error" ./*.err || fail "a refusal says \"Unspecified error\": $(grep -h "Unspecified" ./*.err)"

kill -CONT $holder $holder2
wait $holder || fail "the stopped route-demo, let go on, failed: $(<held.err)"
rc=0
wait $holder2 || rc=$?
[[ $rc -eq 1 ]] || fail "the road whose lock file was removed: exit $rc, not 1: $(<held2.err)"
grep -qF "the route database removed/A.mdb was not this command's alone: " held2.err ||
    fail "the road whose lock file was removed does not say so: $(<held2.err)"
# What each stopped road said it saved is there.
want="Kiel - Riga (spring);Riga - Kiel;"
[[ $(routes_of db/A.mdb) == "$want" ]] || fail "db/A.mdb holds $(routes_of db/A.mdb), not $want"
[[ $(routes_of removed/A.mdb) == "$want" ]] || fail "removed/A.mdb holds $(routes_of removed/A.mdb), not $want"

# A database of several names, through each of them: refused at once, the
# database as it was.
names="names (hard links), and a change of it cut short under one name could not be taken back under another"
expect_table <<EOF
1|the route database links/B.mdb cannot be used: its file has 4 $names|route-demo --db links/B.mdb --out $WORK/o3
1|the route database links/hard.mdb cannot be used: its file has 4 $names|route-demo-ex --db links/hard.mdb --out $WORK/o4
1|the route database far2/far.mdb cannot be used: its file has 4 $names|route-controls --db far2/far.mdb --out $WORK/o9
EOF
[[ -z $(routes_of links/B.mdb) ]] || fail "a road changed a database of several names: $(routes_of links/B.mdb)"

# A lock file that cannot be used, a folder on a share: refused at once,
# the database as it was.
mkdir dir symlink share
mkdir dir/.zl-lock
"$HOST" route-db create symlink/A.mdb >/dev/null
"$HOST" route-db create share/A.mdb >/dev/null
rm symlink/.zl-lock
ln -s "$WORK/elsewhere" symlink/.zl-lock
expect_table <<EOF
1|the route database dir/A.mdb was not created: it cannot be locked: the lock file $WORK/dir/.zl-lock is a folder|route-db create dir/A.mdb
1|the route database symlink/A.mdb cannot be locked: the lock file $WORK/symlink/.zl-lock is a symbolic link|route-demo --db symlink/A.mdb --out $WORK/o6
1|the route database symlink/A.mdb cannot be locked: the lock file $WORK/symlink/.zl-lock is a symbolic link|route-controls --db symlink/A.mdb --out $WORK/o7
EOF
[[ ! -e dir/A.mdb ]] || fail "route-db create made a database beside a lock file that is a folder"
[[ -z $(routes_of symlink/A.mdb) ]] || fail "a road ran unlocked: symlink/A.mdb holds $(routes_of symlink/A.mdb)"
FAULTS="fail:locks.remote:0" timed shared route-demo-ex --db share/A.mdb --out "$WORK/o8"
within shared 1 "the route database share/A.mdb cannot be locked: the folder $WORK/share is on a network or user-space file system (NFS)" 3
[[ -z $(routes_of share/A.mdb) ]] || fail "a road changed a database on a share: $(routes_of share/A.mdb)"
