#!/usr/bin/env bash
# What the log book's commands say is what they did: a day list that names
# no day is refused by name; a file saved with a UTF-8 byte-order mark is
# read whole; an import writes what it was asked to and says what else the
# recorder files; a read-back that fails is said as such, never as records
# lost; an export whose folder flush alone fails is done; a full disk is
# said in a few lines and leaves no empty day files.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
LOG="$WORK/log"
mkdir "$LOG"
state() { (cd "$LOG" && ls -l --time-style=+ . && md5sum ./* 2>/dev/null); }
run() {  # run STDIN-FILE ARGS...: sets rc, out and err
    local input="$1"
    shift
    set +e
    out=$("$HOST" "$@" <"$input" 2>"$WORK/err"); rc=$?
    set -e
    err=$(cat "$WORK/err")
}

cat >"$WORK/day.txt" <<'LINES'
1|0|1|2024-06-01 09:00:00|2024-06-01 11:00:00|10|54|90|12|first
1|0|25|2024-06-01 10:00:00|2024-06-01 12:00:00|0|0|0|0|second
LINES
"$HOST" logbook --folder "$LOG" record <"$WORK/day.txt" >/dev/null

# A day list that names no day is an argument that cannot be read.
before=$(state)
for cmd in archive extract; do
    for names in '' '|' '||'; do
        expect 2 "$cmd: the day list '$names' names no day" logbook --folder "$LOG" $cmd "$WORK/a.arc" "$names"
    done
done
[[ ! -e "$WORK/a.arc" ]] || fail "an archive of no day was written"
[[ "$(state)" == "$before" ]] || fail "a refused day list changed the log book"

# A byte-order mark starts a UTF-8 file and is no part of its first line:
# record keeps that line, import takes an export saved with one.
printf '\xef\xbb\xbf1|0|25|2024-06-02 10:00:00|2024-06-02 12:00:00|0|0|0|0|marked\n' >"$WORK/bom.txt"
run "$WORK/bom.txt" logbook --folder "$LOG" record
[[ $rc -eq 0 ]] || fail "record of a marked file: exit $rc: $err"
grep -q "|marked$" <<<"$("$HOST" logbook --folder "$LOG" dump 20240602)" || fail "record lost the marked line"
"$HOST" logbook --folder "$LOG" export 20240601 "$WORK/export.txt" >/dev/null
mkdir "$WORK/other"
{ printf '\xef\xbb\xbf'; cat "$WORK/export.txt"; } >"$WORK/marked-export.txt"
run /dev/null logbook --folder "$WORK/other" import "$WORK/marked-export.txt"
[[ $rc -eq 0 ]] || fail "import of an export saved with a byte-order mark: exit $rc: $err"
[[ "$("$HOST" logbook --folder "$WORK/other" dump 20240601 | head -1)" == "$(head -1 "$WORK/export.txt")" ]] ||
    fail "import of a marked export did not file its first line"

# An import of nothing writes nothing; one of records says which records the
# recorder adds of its own, and the day it says holds them.
before=$(state)
for empty in "$WORK/empty.txt" "$WORK/blank.txt"; do
    : >"$WORK/empty.txt"
    printf '\n  \n' >"$WORK/blank.txt"
    run /dev/null logbook --folder "$LOG" import "$empty"
    [[ $rc -eq 0 ]] || fail "import of $empty: exit $rc: $err"
    [[ "$(state)" == "$before" ]] || fail "import of $empty wrote: $(diff <(echo "$before") <(state))"
done
printf '1|0|25|2024-06-03 10:00:00|2024-06-03 12:00:00|0|0|0|0|imported\n' >"$WORK/one.txt"
run /dev/null logbook --folder "$LOG" import "$WORK/one.txt"
[[ $rc -eq 0 ]] || fail "import of one line: exit $rc: $err"
said=$(grep -o 'LOG BOOK Opened.*in day [0-9]\{8\}' <<<"$out") || fail "import does not say what else it wrote: $out"
day=${said: -8}
[[ $("$HOST" logbook --folder "$LOG" dump "$day" | grep -c "LOG BOOK Opened\|LOG BOOK Closed") -ge 2 ]] ||
    fail "import names day $day for the recorder's records, which does not hold them"
[[ $("$HOST" logbook --folder "$LOG" dump 20240603) == *"|imported" ]] || fail "the imported line is not filed"

# A read-back that fails (each read of a record run in turn) is said as
# what it is: the records are stored, and nothing says they are not.
checked=0
for n in 0 1 2 3; do
    rm -rf "$WORK/rb" && mkdir "$WORK/rb"
    set +e
    err=$(ZL_FAULTS="fail:files.read:$n" "$HOST" logbook --folder "$WORK/rb" record <"$WORK/day.txt" 2>&1 >/dev/null)
    set -e
    stored=$("$HOST" logbook --folder "$WORK/rb" dump 20240601 | grep -c "|first$\||second$" || true)
    if [[ $stored -eq 2 ]]; then
        ! grep -q "not stored" <<<"$err" || fail "read $n failing: the stored records are said not stored: $err"
    fi
    grep -q "cannot be read back" <<<"$err" && checked=$((checked + 1))
done
(( checked > 0 )) || fail "no run's read-back failed: the test reaches no read-back"

# An export whose flush fails (each flush in turn): before the file is in
# place nothing is written and that is said; once it is (only the folder's
# flush left), the export is done, as every file this program writes.
written=0
for n in 0 1 2; do
    echo "the old file" >"$WORK/out.txt"
    set +e
    err=$(ZL_FAULTS="fail:files.flush:$n" "$HOST" logbook --folder "$LOG" export 20240601 "$WORK/out.txt" --replace \
            2>&1 >/dev/null)
    rc=$?
    set -e
    if cmp -s "$WORK/out.txt" "$WORK/export.txt"; then
        [[ $rc -eq 0 && -z "$err" ]] || fail "flush $n failing: the export is written, but exit $rc: $err"
        written=$((written + 1))
    else
        [[ "$(cat "$WORK/out.txt")" == "the old file" ]] || fail "flush $n failing: a mixed file"
        [[ $rc -eq 1 ]] && grep -q "nothing written" <<<"$err" || fail "flush $n failing: exit $rc: $err"
    fi
done
(( written == 2 )) || fail "the export was written in $written runs of 3, not in the two past the file's own flush"

# A full disk (a small file system of a mount namespace of the test's own):
# the lines left out are counted in a few lines, the lines not recorded are
# named with the full disk and what to do, and a day the run could not
# store a record in leaves no empty files.
python3 -c "
for i in range(3000): print('1|0|25|2024-06-04 10:%02d:%02d|2024-06-04 12:%02d:%02d|0|0|0|0|remark %d' % (i//60%60, i%60, i//60%60, i%60, i))
" >"$WORK/many.txt"
python3 -c "
for i in range(40): print('1|0|25|2024-06-%02d 10:00:00|2024-06-%02d 12:00:00|0|0|0|0|later %d' % (5+i%20, 5+i%20, i))
" >"$WORK/later.txt"
mkdir "$WORK/full"
cat >"$WORK/full.sh" <<EOF
mount -t tmpfs -o size=64k tmpfs "$WORK/full" || exit 77
mkdir "$WORK/full/log"
"$HOST" logbook --folder "$WORK/full/log" record <"$WORK/many.txt" >"$WORK/full-out" 2>"$WORK/full-err"
echo \$? >"$WORK/full-rc"
"$HOST" logbook --folder "$WORK/full/log" record <"$WORK/later.txt" >/dev/null 2>"$WORK/later-err"
echo \$? >"$WORK/later-rc"
ls -l "$WORK/full/log" >"$WORK/full-ls"
EOF
on_a_small_disk "$WORK/full.sh" "$WORK/full-rc" || exit 0
err=$(cat "$WORK/full-err")
[[ $(cat "$WORK/full-rc") -eq 1 ]] || fail "record on a full disk: exit $(cat "$WORK/full-rc")"
# The recorder writes behind: the lines it refused at once are counted as
# left out, those it took and could not store are said at its stop.
grep -q "lines left out\|the recorder gave up records it had taken" <<<"$err" ||
    fail "record on a full disk does not count the lines left out: $err"
(( $(wc -l <<<"$err") <= 12 )) || fail "record on a full disk says $(wc -l <<<"$err") lines: $(head -20 <<<"$err")"
# What was recorded and what was not: the lines after those recorded,
# the full disk, and what to do.
recorded=$(sed -n 's/^\([0-9]*\) records recorded$/\1/p' "$WORK/full-out")
[[ -n "$recorded" ]] || fail "record on a full disk does not say how many records it recorded: $(cat "$WORK/full-out")"
grep -qF "the lines not recorded: $((recorded + 1))-3000; the disk of the log book folder $WORK/full/log is full: free room on it and give the same lines again" <<<"$err" ||
    fail "record on a full disk does not say which lines are not recorded ($recorded recorded) and what to do: $err"
[[ $(cat "$WORK/later-rc") -eq 1 ]] || fail "record of new days on a full disk: exit $(cat "$WORK/later-rc")"
(( $(wc -l <"$WORK/later-err") <= 12 )) || fail "record of new days on a full disk: $(cat "$WORK/later-err")"
[[ -z "$(awk '$5 == 0 && $NF ~ /\.lb[kt]$/' "$WORK/full-ls")" ]] ||
    fail "record on a full disk left empty day files: $(cat "$WORK/full-ls")"
grep -q "20240604.lbk" "$WORK/full-ls" || fail "the day filled before the disk was full is gone: $(cat "$WORK/full-ls")"
exit 0
