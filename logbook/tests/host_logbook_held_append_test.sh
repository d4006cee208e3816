#!/usr/bin/env bash
# chart-host logbook beside a recorder stopped inside its first append of a
# day (Ctrl-Z there, a debugger): an archive of that day says the day is in
# use and names the append lock's file, not "Cannot open logbook file."; an
# import into that day, refused after its wait, names the same lock and
# says who holds it, not a bare timeout code, and leaves nothing behind.  And where the lock file
# cannot be made (no free inode), record and import say so and how to go on.
set -euo pipefail
HOST="$1"
. "$(dirname "$0")/../../host/tests/host_test_lib.sh"
WORK="$(mktemp -d)"
export ZL_REGISTRY="$WORK/registry"
holder=""
cleanup() {
    [[ -n "$holder" ]] && { kill -KILL "$holder" 2>/dev/null; wait "$holder" 2>/dev/null; } || true
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$WORK/log"
echo "1|0|1|2024-06-01 09:00:00|2024-06-01 11:00:00|10.25|54.5|90|12|" >"$WORK/line.txt"
ZL_FAULTS='stop:files.write:0' "$HOST" logbook --folder "$WORK/log" record <"$WORK/line.txt" >/dev/null 2>&1 &
holder=$!
for _ in $(seq 1 500); do
    [[ "$(ps -o stat= -p "$holder" 2>/dev/null)" == T* ]] && break
    sleep 0.01
done
[[ "$(ps -o stat= -p "$holder")" == T* ]] || fail "the recorder did not stop inside its append"
held="another program holds the append lock of day 20240601 (its record file $WORK/log/20240601.lbk)"

set +e
err=$("$HOST" logbook --folder "$WORK/log" archive "$WORK/days.arc" 20240601 2>&1 >/dev/null)
rc=$?
set -e
[[ $rc -eq 1 ]] || fail "archive of the day in use exits $rc"
grep -qF "day 20240601: it is in use: $held" <<<"$err" || fail "archive: $err"
! grep -qF "Cannot open logbook file." <<<"$err" || fail "archive blames the day's files: $err"

# The import waits for the append lock (its bound, ten seconds), then says
# who holds what; the recorder's own records go again with its day.
set +e
err=$("$HOST" logbook --folder "$WORK/log" import "$WORK/line.txt" 2>&1 >/dev/null)
rc=$?
set -e
[[ $rc -eq 1 ]] || fail "import into the day in use exits $rc"
grep -qF "day 20240601: 1 of 1 records not stored: $held" <<<"$err" || fail "import: $err"
# Nothing of the refused import stays: not the recorder's lone opening record in today's day.
today=$(date -u +%Y%m%d)
[[ ! -e "$WORK/log/$today.lbk" ]] || fail "the refused import left day $today: $("$HOST" logbook --folder "$WORK/log" dump "$today")"

kill -KILL "$holder"
wait "$holder" 2>/dev/null || true
holder=""

# No free inode: the lock file cannot be made, and a change says so.
mkdir "$WORK/inodes"
cat >"$WORK/inodes.sh" <<EOS
mount -t tmpfs -o size=4m,nr_inodes=8 tmpfs "$WORK/inodes" || exit 77
mkdir "$WORK/inodes/log"
i=0; while touch "$WORK/inodes/fill\$i" 2>/dev/null; do i=\$((i + 1)); done
"$HOST" logbook --folder "$WORK/inodes/log" record <"$WORK/line.txt" >/dev/null 2>"$WORK/record-err"; echo \$? >"$WORK/record-rc"
"$HOST" logbook --folder "$WORK/inodes/log" import "$WORK/line.txt" >/dev/null 2>"$WORK/import-err"; echo \$? >"$WORK/import-rc"
EOS
on_a_small_disk "$WORK/inodes.sh" "$WORK/import-rc" || exit 0
for run in record import; do
    [[ $(cat "$WORK/$run-rc") -eq 1 ]] || fail "$run without room for the lock file exits $(cat "$WORK/$run-rc")"
    grep -qF "the lock file $WORK/inodes/log/.zl-lock cannot be made: No space left on device (the disk holds no room for one more file: free some, then try again" \
        "$WORK/$run-err" || fail "$run does not say the lock file has no room: $(cat "$WORK/$run-err")"
done
echo "ok"
