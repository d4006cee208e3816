#!/usr/bin/env bash
# The log book through chart-host as a user meets it: a command that only
# reads (list, dump, export, the grid) leaves the log book folder as it was
# and makes no file; a failed archive or import leaves nothing behind; a day
# whose files are read-only is read; record names every line it does not
# store and stores none of them.
set -euo pipefail
HOST="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
WORK="$(mktemp -d)"
trap 'chmod -R u+w "$WORK"; rm -rf "$WORK"' EXIT
export ZL_REGISTRY="$WORK/registry"
LOG="$WORK/log"
mkdir "$LOG"
state() { (cd "$LOG" && ls -l --time-style=+ . && md5sum ./*); }

# record: the unreadable lines are named, each, and none of them is stored.
set +e
err=$("$HOST" logbook --folder "$LOG" record 2>&1 >/dev/null <<'LINES'
1|0|1|2024-06-01 09:00:00|2024-06-01 11:00:00|10|54|90|12|kept one
1|0|25|not a date|2024-06-01 11:30:00|0|0|0|0|bad utc
rubbish
1|0|25|2024-06-01 10:00:00|2024-06-01 32:00:00|0|0|0|0|bad loc
1|0|25|2024-06-01 10:00:00|2024-06-01 12:00:00|0|0|0|0|kept two
LINES
); rc=$?
set -e
[[ $rc -eq 1 ]] || fail "record with unreadable lines: exit $rc"
for n in 2 3 4; do grep -q "line $n: .*; left out" <<<"$err" || fail "record: line $n is not named: $err"; done
dump=$("$HOST" logbook --folder "$LOG" dump 20240601)
grep -q "kept one" <<<"$dump" && grep -q "kept two" <<<"$dump" || fail "record: the readable lines are not stored: $dump"
! grep -q "bad utc\|bad loc" <<<"$dump" || fail "record: a line reported left out is stored: $dump"
[[ $(wc -l <<<"$dump") -eq 4 ]] || fail "record: the day holds other records than the two and the recorder's: $dump"

before=$(state)
unchanged() { [[ "$(state)" == "$before" ]] || fail "$1 changed the log book: $(diff <(echo "$before") <(state))"; }
# Reading an archive that is not there makes none; a failed archive leaves none.
for cmd in "list $WORK/none.arc" "extract $WORK/none.arc 20240601" "archive $WORK/a.arc 20990101"; do
    set +e
    "$HOST" logbook --folder "$LOG" $cmd >/dev/null 2>&1; rc=$?
    set -e
    [[ $rc -eq 1 ]] || fail "logbook $cmd: exit $rc"
    [[ ! -e "$WORK/none.arc" && ! -e "$WORK/a.arc" ]] || fail "logbook $cmd left an archive file"
    unchanged "logbook $cmd"
done

# export writes the day as dump shows it, and leaves the day as it was.
"$HOST" logbook --folder "$LOG" export 20240601 "$WORK/day.txt" >/dev/null
unchanged "export"
diff <(LC_ALL=C sed 's/|[^|]*$//' "$WORK/day.txt") <(LC_ALL=C sed 's/|[^|]*$//' <<<"$dump") >/dev/null ||
    fail "export differs from the day: $(cat "$WORK/day.txt")"
touch "$WORK/file"
set +e
err=$("$HOST" logbook --folder "$LOG" export 20240601 "$WORK/file/day.txt" 2>&1); rc=$?
set -e
[[ $rc -eq 1 ]] && grep -q "cannot write $WORK/file/day.txt" <<<"$err" || fail "export to no folder: exit $rc: $err"
unchanged "a failed export"

# A failed import writes nothing: a bad line refuses the whole file.
printf '1|0|1|2024-06-02 09:00:00|2024-06-02 11:00:00|1|2|3|4|fine\nno record here\n' >"$WORK/import.txt"
for file in "$WORK/import.txt" "$WORK/none.txt"; do
    set +e
    err=$("$HOST" logbook --folder "$LOG" import "$file" 2>&1 >/dev/null); rc=$?
    set -e
    [[ $rc -eq 1 ]] || fail "import of $file: exit $rc"
    unchanged "a failed import of $file"
done
grep -q "import.txt line 2: " <<<"$("$HOST" logbook --folder "$LOG" import "$WORK/import.txt" 2>&1)" ||
    fail "import: the bad line is not named"

# The grid only shows the day.
out=$("$HOST" logbook-grid --folder "$LOG" --day 20240601 --out "$WORK/grid.png")
grep -q "^day 20240601: 4 rows" <<<"$out" || fail "the grid does not show the day: $out"
unchanged "logbook-grid"

# A day whose files cannot be written (an archived copy) is read.  Root
# writes anyway: the dump runs as nobody then.
chmod 444 "$LOG"/*
chmod 555 "$LOG"
as_user=()
if [[ $(id -u) -eq 0 ]]; then
    chmod 755 "$WORK"
    mkdir -m 1777 "$WORK/other"  # sticky: nobody's own store in it is his own
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env ZL_REGISTRY="$WORK/other/registry")
fi
set +e
out=$("${as_user[@]}" "$HOST" logbook --folder "$LOG" dump 20240601 2>&1); rc=$?
set -e
[[ $rc -eq 0 ]] || fail "dump of a read-only day: exit $rc: $out"
[[ "$out" == "$dump" ]] || fail "dump of a read-only day differs: $out"
exit 0
