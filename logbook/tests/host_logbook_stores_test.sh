#!/usr/bin/env bash
# chart-host logbook as a user meets it when a store is damaged or a step
# goes wrong: an archive with bytes behind its last counted day, archiving
# with --delete that fails on a later day, an export of a day with a record
# that cannot be read, day names and folders outside the code page, an
# extract over a day the folder holds, the export's text and an import of a
# file that is no export, a store on a network share (also for the
# recorder and an import).
set -euo pipefail
HOST="$1"
. "$(dirname "$0")/../../host/tests/host_test_lib.sh"
LOG="$WORK/log"
mkdir "$LOG"
run() { set +e; out=$("$HOST" logbook "$@" 2>"$WORK/err"); rc=$?; err=$(cat "$WORK/err"); set -e; }

record() {  # folder, day (yyyy-mm-dd), remark prefix
    for i in 1 2 3; do
        printf '1|0|1|%s 0%d:00:00|%s 0%d:00:00|10.5|54.25|90|12|%s %d\n' "$2" "$i" "$2" "$((i + 2))" "$3" "$i"
        printf '4|0|29|%s 0%d:30:00|%s 0%d:30:00|0|0|0|0|%s note %d\n' "$2" "$i" "$2" "$((i + 2))" "$3" "$i"
    done | "$HOST" logbook --folder "$1" record >/dev/null
}
record "$LOG" 2024-06-01 one
record "$LOG" 2024-06-02 two
dump1=$("$HOST" logbook --folder "$LOG" dump 20240601)
dump2=$("$HOST" logbook --folder "$LOG" dump 20240602)

# Bytes behind the last day an archive counts (an append killed before its
# count was written) are never taken for a day: the next archive run puts
# its day where they began, and every day comes back as it was.
"$HOST" logbook --folder "$LOG" archive "$WORK/a.arc" 20240601 >/dev/null
head -c 300 /dev/urandom >>"$WORK/a.arc"
run --folder "$LOG" archive "$WORK/a.arc" 20240602 --delete
[[ $rc -eq 0 ]] || fail "archive after an uncounted tail: exit $rc: $err"
run --folder "$LOG" list "$WORK/a.arc"
[[ $rc -eq 0 && "$out" == "archive holds: 20240601|20240602" ]] || fail "list after an uncounted tail: $out $err"
mkdir "$WORK/back"
"$HOST" logbook --folder "$WORK/back" extract "$WORK/a.arc" "20240601|20240602" >/dev/null ||
    fail "extract after an uncounted tail"
[[ "$("$HOST" logbook --folder "$WORK/back" dump 20240601)" == "$dump1" ]] || fail "day 20240601 came back changed"
[[ "$("$HOST" logbook --folder "$WORK/back" dump 20240602)" == "$dump2" ]] || fail "day 20240602 came back changed"
[[ ! -e "$LOG/20240602.lbk" ]] || fail "the archived day's files stay"
"$HOST" logbook --folder "$LOG" extract "$WORK/a.arc" 20240602 >/dev/null

# archive --delete of several days that fails on a later one (a day the
# folder does not hold) deletes none, and the archive the run made goes
# again.
run --folder "$LOG" archive "$WORK/b.arc" "20240601|20240630" --delete
[[ $rc -eq 1 ]] || fail "archive --delete with a missing day: exit $rc"
[[ -f "$LOG/20240601.lbk" && -f "$LOG/20240601.lbt" ]] || fail "archive --delete deleted a day although it failed"
[[ "$("$HOST" logbook --folder "$LOG" dump 20240601)" == "$dump1" ]] || fail "the day changed"
[[ ! -e "$WORK/b.arc" ]] || fail "the failed archive is left"

# The export writes the degree sign in UTF-8, as dump prints it.
"$HOST" logbook --folder "$LOG" export 20240601 "$WORK/day.txt" >/dev/null
grep -q $'N  54\xc2\xb015.000\'' "$WORK/day.txt" || fail "the export is no UTF-8: $(head -2 "$WORK/day.txt")"
run --folder "$WORK/back" import "$WORK/day.txt"
[[ $rc -eq 0 ]] || fail "the export does not import again: $err"

# An export of a day whose last record cannot be read fails and leaves the
# file that was there as it was.
mkdir "$WORK/cut"
cp "$LOG/20240601.lbk" "$LOG/20240601.lbt" "$WORK/cut/"
truncate -s -4 "$WORK/cut/20240601.lbt"
echo "kept" >"$WORK/old.txt"
run --folder "$WORK/cut" export 20240601 "$WORK/old.txt" --replace
[[ $rc -eq 1 ]] || fail "export of a day with a record that cannot be read: exit $rc: $out"
grep -q "cannot be read" <<<"$err" || fail "export: $err"
[[ "$(cat "$WORK/old.txt")" == "kept" ]] || fail "the failed export changed the file"

# A file that is no export is refused in a line or two, not line by line.
seq 1 50 >"$WORK/numbers.txt"
run --folder "$LOG" import "$WORK/numbers.txt"
[[ $rc -eq 1 ]] || fail "import of a file that is no export: exit $rc"
[[ $(wc -l <<<"$err") -le 2 ]] || fail "import of a file that is no export says too much: $err"
grep -q "refused; nothing written" <<<"$err" || fail "import: $err"

# A day name outside the code page names no day: refused as such.
cp "$LOG/20240601.lbk" "$LOG/"$'\xc3\x85land01.lbk'
cp "$LOG/20240601.lbt" "$LOG/"$'\xc3\x85land01.lbt'
run --folder "$LOG" archive "$WORK/c.arc" $'\xc3\x85land01'
[[ $rc -eq 1 ]] || fail "archive of a day named outside the code page: exit $rc"
grep -q "code page" <<<"$err" || fail "archive of a day named outside the code page: $err"
[[ ! -e "$WORK/c.arc" ]] || fail "the refused archive is left"

# A folder outside the code page: the export writes into it.
G="$WORK/"$'G\xc3\xb6teborg'
mkdir "$G"
record "$G" 2024-06-03 gbg
run --folder "$G" export 20240603 "$G/out.txt"
[[ $rc -eq 0 && -s "$G/out.txt" ]] || fail "export into a folder outside the code page: exit $rc: $err"

# Extracting a day the folder holds replaces it only when asked to.
record "$WORK/back" 2024-06-01 newer
newer=$("$HOST" logbook --folder "$WORK/back" dump 20240601)
run --folder "$WORK/back" extract "$WORK/a.arc" 20240601
[[ $rc -eq 1 ]] || fail "extract over a day the folder holds: exit $rc"
grep -q -- "--replace" <<<"$err" || fail "extract over a day: $err"
[[ "$("$HOST" logbook --folder "$WORK/back" dump 20240601)" == "$newer" ]] || fail "the refused extract changed the day"
run --folder "$WORK/back" extract "$WORK/a.arc" 20240601 --replace
[[ $rc -eq 0 ]] || fail "extract --replace: exit $rc: $err"
[[ "$("$HOST" logbook --folder "$WORK/back" dump 20240601)" == "$dump1" ]] || fail "extract --replace did not replace"
# A store on a network share (a failure point stands for one): a change is
# refused saying where stores are changed, nothing changed; reads go on.
mkdir "$WORK/share"
export ZL_FAULTS=fail:locks.remote:0
run --folder "$LOG" archive "$WORK/share/s.arc" 20240601 --delete
unset ZL_FAULTS
[[ $rc -eq 1 ]] || fail "archive onto a network share: exit $rc"
grep -qF "the folder $WORK/share is on a network or user-space file system (NFS)" <<<"$err" ||
    fail "archive onto a network share: $err"
grep -qF "changed only on a disk of this computer" <<<"$err" || fail "archive onto a network share: $err"
[[ ! -e "$WORK/share/s.arc" && -e "$LOG/20240601.lbk" ]] || fail "the refused archive changed something"
# The recorder's and an import's appends are changes too: refused in the
# same words, every day of the folder as it was.
days() { find "$LOG" -name '*.lb[kt]' -exec md5sum {} + | sort; }
before=$(days)
printf '1|0|1|2024-06-01 06:00:00|2024-06-01 08:00:00|10.5|54.25|90|12|on the share\n' >"$WORK/share-lines"
for cmd in record import; do
    export ZL_FAULTS=fail:locks.remote:0
    if [[ $cmd == record ]]; then run --folder "$LOG" record <"$WORK/share-lines"; else run --folder "$LOG" import "$G/out.txt"; fi
    unset ZL_FAULTS
    [[ $rc -eq 1 ]] || fail "$cmd onto a network share: exit $rc: $out"
    grep -qF "the folder $LOG is on a network or user-space file system (NFS)" <<<"$err" ||
        fail "$cmd onto a network share: $err"
    grep -qF "changed only on a disk of this computer" <<<"$err" || fail "$cmd onto a network share: $err"
    [[ "$(days)" == "$before" ]] || fail "the refused $cmd changed a day"
done
ZL_FAULTS=fail:locks.remote:0 "$HOST" logbook --folder "$LOG" dump 20240601 >"$WORK/shared-dump" ||
    fail "a reader of a network share is refused"
[[ "$(cat "$WORK/shared-dump")" == "$dump1" ]] || fail "a reader of a network share read another day"
echo ok
