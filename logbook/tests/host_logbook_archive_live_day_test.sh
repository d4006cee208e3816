#!/usr/bin/env bash
# chart-host logbook archive DAY --delete while another process records DAY:
# the day's files are held by the recorder, so the archive cannot take them
# (it fails and deletes nothing) and every record the recorder takes, before
# and after, is in the day.  Once the recorder has stopped, the same command
# packs and deletes the day.
set -euo pipefail
HOST="$1"
WORK="$(mktemp -d)"
export ZL_REGISTRY="$WORK/registry"
recorder=""
cleanup() {
    exec 3>&- 2> /dev/null || true
    [[ -n "$recorder" ]] && wait "$recorder" 2> /dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

line() { printf '4|0|29|2024-06-03 08:%02d:%02d|2024-06-03 10:%02d:%02d|%d|0|0|0|live %d\n' \
    $(($1 / 60)) $(($1 % 60)) $(($1 / 60)) $(($1 % 60)) "$1" "$1"; }
mkdir -p "$WORK/log"
mkfifo "$WORK/feed"
"$HOST" logbook --folder "$WORK/log" record < "$WORK/feed" > "$WORK/record.out" 2>&1 &
recorder=$!
exec 3> "$WORK/feed"
for i in $(seq 0 9); do line "$i" >&3; done
# The recorder has the day open once its first records are on the file
# (the opening record and the ten lines).
records="$WORK/log/20240603.lbk"
for _ in $(seq 1 1000); do
    [[ -f "$records" && $(stat -c %s "$records") -ge $((11 * 64)) ]] && break
    kill -0 "$recorder" 2> /dev/null || fail "the recorder ended: $(cat "$WORK/record.out")"
    sleep 0.01
done
[[ $(stat -c %s "$records") -ge $((11 * 64)) ]] || fail "the recorder did not store its first records"

set +e
err=$("$HOST" logbook --folder "$WORK/log" archive "$WORK/days.arc" 20240603 --delete 2>&1 >/dev/null)
rc=$?
set -e
[[ $rc -eq 1 ]] || fail "archive --delete of a day being recorded exits $rc"
# The refusal says that another program holds the day, naming its lock
# file, rather than blaming the day's files.
grep -qF "day 20240603: another program holds the lock file $WORK/log/.zl-lock" <<<"$err" || fail "archive: $err"
[[ -f "$WORK/log/20240603.lbk" && -f "$WORK/log/20240603.lbt" ]] || fail "the live day's files were deleted"

for i in $(seq 10 50); do line "$i" >&3; done
exec 3>&-
wait "$recorder" || fail "the recorder: $(cat "$WORK/record.out")"
recorder=""
grep -q "^51 records recorded" "$WORK/record.out" || fail "the recorder: $(cat "$WORK/record.out")"
"$HOST" logbook --folder "$WORK/log" dump 20240603 > "$WORK/dump.txt" || fail "dump of the recorded day"
n=$(awk -F'|' '$3 == 29 && $10 == "live " int($6)' "$WORK/dump.txt" | sort -u | wc -l)
[[ $n -eq 51 ]] || fail "$n of 51 records in the day"

"$HOST" logbook --folder "$WORK/log" archive "$WORK/days.arc" 20240603 --delete > /dev/null \
    || fail "archive --delete of a day no one records"
[[ ! -e "$WORK/log/20240603.lbk" && ! -e "$WORK/log/20240603.lbt" ]] || fail "the archived day's files stay"
echo "ok"
