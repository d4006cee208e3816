#!/usr/bin/env bash
# The log book's counts and its rerun rule are those of the disk: an import
# whose read-back of a day fails counts the lines not stored after it has
# removed the days it made (each read of the run's middle third failing in
# turn), and the rerun rule tells records apart by their stored values, not
# by their six-decimal export text; an extract cut short is finished by the
# same command, which takes the days it extracted before as its own.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"

printf '1|0|25|2024-06-01 10:00:00|2024-06-01 12:00:00|0|0|0|0|one\n1|0|25|2024-06-02 10:00:00|2024-06-02 12:00:00|0|0|0|0|two\n' >two.txt
# The read-backs come after the reading of the lines and the filing, before
# the closing: the middle third of the run's reads is walked.
mkdir probe
reads=$(ZL_FAULTS="list:files.read:0" "$HOST" logbook --folder probe import two.txt 2>&1 >/dev/null | grep -c "^ZL_FAULTS step")
unread=0
for ((n = reads / 3; n < 2 * reads / 3; ++n)); do
    rm -rf I && mkdir I
    set +e
    err=$(ZL_FAULTS="fail:files.read:$n" "$HOST" logbook --folder I import two.txt 2>&1 >/dev/null)
    set -e
    grep -q "cannot be read back" <<<"$err" && unread=$((unread + 1))
    said=$(sed -n 's/.*import of .*two.txt failed: 2 lines, \([0-9]*\) of them not stored.*/\1/p' <<<"$err")
    [[ -n "$said" ]] || continue
    stored=0
    for day in 20240601 20240602; do
        "$HOST" logbook --folder I dump $day 2>/dev/null | grep -q "|one$\||two$" && stored=$((stored + 1))
    done
    ((said == 2 - stored)) || fail "import with read $n failing says $said of 2 lines not stored, $stored are: $err"
done
((unread > 0)) || fail "no run's read-back failed: the walk reaches no read-back"

# The rerun rule: a line that differs from a stored record only beyond the
# sixth decimal is another record, by record and by import alike.
mkdir exact
line() { printf '1|0|25|2024-06-01 10:00:00|2024-06-01 12:00:00|%s|54|0|0|exact\n' "$1"; }
line 10.1234561 | "$HOST" logbook --folder exact record >/dev/null
line 10.1234564 | "$HOST" logbook --folder exact record >out || fail "record of a second record: $(<out)"
! grep -q "already" out || fail "record took 10.1234564 for 10.1234561: $(<out)"
line 10.1234567 >seven.txt
"$HOST" logbook --folder exact import seven.txt >out || fail "import of a third record"
! grep -q "already" out || fail "import took 10.1234567 for a stored record: $(<out)"
line 10.1234564 | "$HOST" logbook --folder exact record >out
grep -q "1 lines are in the log book already" out || fail "record of a stored record again: $(<out)"
[[ $("$HOST" logbook --folder exact dump 20240601 | grep -c "|exact$") -eq 3 ]] || fail "not three records stored"
# An extract that extracted some of its days before (a run that a full disk
# or a stop cut short) is finished by the same command: a day that is the
# archive's copy byte for byte is extracted again; one with a record only
# in the folder is still refused without --replace.
mkdir days part
for d in 10 11 12; do
    printf '1|0|25|2024-07-%d 10:00:00|2024-07-%d 12:00:00|0|0|0|0|day %d\n' $d $d $d
done | "$HOST" logbook --folder days record >/dev/null
"$HOST" logbook --folder days archive days.arc "20240710|20240711|20240712" >/dev/null
"$HOST" logbook --folder part extract days.arc "20240710|20240711" >/dev/null
"$HOST" logbook --folder part extract days.arc "20240710|20240711|20240712" >out 2>err ||
    fail "extract of the rest after a part: $(<err)"
[[ "$(cd part && md5sum *.lbk *.lbt)" == "$(cd days && md5sum *.lbk *.lbt)" ]] || fail "the extract's rerun: not the days"
echo "1|0|25|2024-07-12 11:00:00|2024-07-12 13:00:00|0|0|0|0|mine" | "$HOST" logbook --folder part record >/dev/null
set +e
err=$("$HOST" logbook --folder part extract days.arc "20240710|20240711|20240712" 2>&1 >/dev/null); rc=$?
set -e
((rc == 1)) && grep -q "holds day 20240712 already" <<<"$err" && ! grep -q "holds day 20240710" <<<"$err" ||
    fail "extract over a day with a record of its own: exit $rc: $err"
echo ok
