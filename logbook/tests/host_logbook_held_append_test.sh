#!/usr/bin/env bash
# chart-host logbook beside a recorder stopped inside its first append of a
# day (Ctrl-Z there, a debugger): an archive of that day says the day is in
# use and names the append lock's file, not "Cannot open logbook file."; an
# import into that day, refused after its wait, names the same lock and
# says who holds it, not a bare timeout code, and leaves nothing behind.  A
# record or an import refused its append while such a holder then wrote its
# own records to the day answers failure, with its lines not stored counted.
# And where the lock file cannot be made (no free inode), record and import
# say so and how to go on.
set -euo pipefail
HOST="$1"
. "$(dirname "$0")/../../host/tests/host_test_lib.sh"
WORK="$(mktemp -d)"
export ZL_REGISTRY="$WORK/registry"
holder=""
beside=()
cleanup() {
    [[ -n "$holder" ]] && { kill -KILL "$holder" 2>/dev/null; wait "$holder" 2>/dev/null; } || true
    for pid in "${beside[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$WORK/log"
echo "1|0|1|2024-06-01 09:00:00|2024-06-01 11:00:00|10.25|54.5|90|12|" >"$WORK/line.txt"
ZL_FAULTS='stop:files.write:0' "$HOST" logbook --folder "$WORK/log" record <"$WORK/line.txt" >/dev/null 2>&1 &
holder=$!
until_stopped "$holder" || fail "the recorder did not stop inside its append"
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

# stopped PID WHO: waits until the process has stopped at its step.
stopped() {
    until_stopped "$1" || fail "$2 did not stop at its step"
}
dayline() { printf '1|0|1|2024-06-01 09:00:00|2024-06-01 11:00:00|10.25|54.5|90|12|%s\n' "$1"; }
# start_writer: the writer of the case below, in the background ($a).
start_writer() {
    if [[ $kind == record ]]; then
        ZL_FAULTS="$refused" "$HOST" logbook --folder "$dir/log" record <"$dir/A.txt" >"$dir/A.out" 2>"$dir/A.err" &
    else
        ZL_FAULTS="$refused" "$HOST" logbook --folder "$dir/log" import "$dir/A.txt" </dev/null >"$dir/A.out" \
            2>"$dir/A.err" &
    fi
    a=$!
    beside+=("$a")
}
# The writer (record or import of its lines) finds the day's append lock
# held by a recorder stopped inside its first append, and stops there; the
# holder goes on and writes its own records, which outnumber the writer's,
# and ends; another recorder holds the lock alike, and the writer then has
# its wait answered as past its bound, so its appends are refused.  Its
# lines are looked for by their values among the records the day gained
# during its run: a line given twice wants two of them, and a record like
# one of its lines that another recorder wrote before its run began (while
# it stood between reading the day for the lines filed already and its own
# count, "before") is not taken for its own.  Those the holder writes during
# its run cannot be told from its own ("twice": one of its two is found).
# The cases mostly wait (each writer's wait for the append lock runs to its
# ten-second bound): they run three at a time, each in a folder of its own
# (all six at once added to the load under which the lost-update test beside
# this one once overran a timed bound on two loaded processors).
mkdir "$WORK/seeded"
dayline seed | "$HOST" logbook --folder "$WORK/seeded" record >/dev/null
# beside_case "KIND|CASE|the writer's lines|the holder's lines|what the writer says"
beside_case() {
    local kind case lines others said dir refused a g h rc
    IFS='|' read -r kind case lines others said <<<"$1"
    beside=()
    trap 'for pid in "${beside[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done' EXIT
    dir="$WORK/beside-$kind-$case"
    mkdir -p "$dir"
    cp -a "$WORK/seeded" "$dir/log"
    for l in $lines; do dayline "$l"; done >"$dir/A.txt"
    for l in $others; do dayline "$l"; done >"$dir/G.txt"
    refused="stop:logbook.append.*:0;fail:logbook.append.wait:0"
    [[ $case == before && $kind == record ]] && refused="stop:files.open:2;$refused"
    [[ $case == before && $kind == import ]] && refused="stop:files.rename:0;$refused"
    if [[ $case == before ]]; then
        start_writer
        stopped "$a" "$kind $case: the writer, before its count"
        dayline "${lines%% *}" | "$HOST" logbook --folder "$dir/log" record >/dev/null
    fi
    ZL_FAULTS='stop:files.write:0' "$HOST" logbook --folder "$dir/log" record <"$dir/G.txt" >/dev/null 2>&1 &
    g=$!
    beside+=("$g")
    stopped "$g" "$kind $case: the holder"
    if [[ $case == before ]]; then kill -CONT "$a"; else start_writer; fi
    stopped "$a" "$kind $case: the writer, at the held append lock"
    kill -CONT "$g"
    wait "$g" || fail "$kind $case: the holder failed"
    dayline H | ZL_FAULTS='stop:files.write:0' "$HOST" logbook --folder "$dir/log" record >/dev/null 2>&1 &
    h=$!
    beside+=("$h")
    stopped "$h" "$kind $case: the second holder"
    kill -CONT "$a"
    rc=0
    wait "$a" || rc=$?
    kill -CONT "$h"
    wait "$h" || fail "$kind $case: the second holder failed"
    [[ $rc -eq 1 ]] || fail "$kind $case: the writer exits $rc, its lines refused: $(cat "$dir/A.out" "$dir/A.err")"
    grep -qF "${said//DIR/$dir}" "$dir/A.out" "$dir/A.err" ||
        fail "$kind $case: the writer does not say \"${said//DIR/$dir}\": $(cat "$dir/A.out" "$dir/A.err")"
}
mapfile -t cases <<'EOT'
import|plain|A-1 A-2|G-1 G-2|import of DIR/A.txt failed: 2 lines, 2 of them not stored
import|twice|A A|A G-2|import of DIR/A.txt failed: 2 lines, 1 of them not stored
import|before|A-1 A-2|G-1 G-2|import of DIR/A.txt failed: 2 lines, 2 of them not stored
record|plain|A|G-1 G-2|0 records recorded
record|twice|A A|A G-2|1 records recorded
record|before|A|G-1 G-2|0 records recorded
EOT
HOST_TEST_LANES=3 at_once beside_case "${cases[@]}"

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
