#!/usr/bin/env bash
# Route roads and tide-gen on a full disk say which disk is full and to free
# room on it, never "Unspecified error" or "The file exists": a road ends at
# the step the database refused (the steps after it would fail too), and
# leaves the database as it was; tide-gen leaves no folder it made.  The
# disk fills at a chosen step (ZL_FAULTS), and for real on a small file
# system where one can be mounted.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"
readonly FULL=80070070  # ERROR_DISK_FULL as an HRESULT

# full FAULTS PATTERN COMMAND...: exit 1, stderr says PATTERN, and nothing
# in it is "Unspecified error", "The file exists" or a later step's failure.
full() {
    local faults="$1" pattern="$2" rc=0 err
    shift 2
    ZL_FAULTS="$faults" "$HOST" "$@" >/dev/null 2>err <"${STDIN:-/dev/null}" || rc=$?
    err=$(<err)
    [[ $rc -eq 1 ]] || fail "$* with $faults: exit $rc, not 1: $err"
    grep -qF -- "$pattern" <<<"$err" || fail "$* with $faults: stderr does not say \"$pattern\": $err"
    ! grep -q "Unspecified error\|The file exists" <<<"$err" || fail "$* with $faults: $err"
    [[ $(grep -c "failed" <<<"$err") -le 1 ]] || fail "$* with $faults goes on past the full disk: $err"
}
routes_of() { sqlite3 "$1" "select NameRoute from Routes order by NameRoute" | tr '\n' ';'; }

"$HOST" route-db create A.mdb >/dev/null
full "fail:dbfile.write:0:$FULL" \
    "IXMarlin::CreateRoute failed: the disk of the route database A.mdb is full: free room on it and run the same command again" \
    route-demo --db A.mdb --out "$WORK/o1"
full "fail:dbfile.write:0:$FULL" \
    "IXMarlinEx::CreateRoute (the database holds no route) failed: the disk of the route database A.mdb is full: free room on it and run the same command again" \
    route-demo-ex --db A.mdb --out "$WORK/o2"
[[ -z $(routes_of A.mdb) ]] || fail "a road on a full disk left $(routes_of A.mdb)"
# The export's own copy of the exchange file: either disk may be the full one.
full "fail:files.write:2:$FULL" \
    "IXMarlin::Export failed: a disk is full: that of the route exchange file $WORK/o3/routes.ini, of the temporary folder" \
    route-demo --db A.mdb --out "$WORK/o3"
[[ ! -e "$WORK/o3/routes.ini" ]] || fail "an export on a full disk left its file"

echo '[{"name":"Riga","latitude":57,"longitude":24,"zone":2,"constituents":[{"number":1,"amplitude_m":0.1,"phase_deg":0}]}]' >ports.json
for nth in 1 2 3; do
    STDIN=ports.json full "fail:files.write:$nth:$FULL" \
        "the disk of $WORK/t$nth is full: free room on it and run the same command again" tide-gen "$WORK/t$nth"
    [[ ! -e "$WORK/t$nth" ]] || fail "tide-gen on a full disk (write $nth) left $WORK/t$nth"
done

# A database that does not fit the disk at all.
mkdir small
cat >small.sh <<EOS
mount -t tmpfs -o size=16k tmpfs "$WORK/small" || exit 77
"$HOST" route-db create "$WORK/small/R.mdb" >/dev/null 2>"$WORK/small-err"
echo \$? >"$WORK/small-rc"
ls -A "$WORK/small" >"$WORK/small-ls"
EOS
on_a_small_disk small.sh small-rc || exit 0
[[ $(<small-rc) -eq 1 ]] || fail "route-db create on a full disk: exit $(<small-rc): $(<small-err)"
grep -qF "the route database $WORK/small/R.mdb was not created: the disk of its folder is full: free room on it and run the same command again" small-err ||
    fail "route-db create on a full disk says: $(<small-err)"
! grep -q "R.mdb" small-ls || fail "route-db create on a full disk left $(<small-ls)"
