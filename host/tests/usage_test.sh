#!/usr/bin/env bash
# chart-host's own face: the list of commands on no arguments (exit 2, on
# stderr) and on --help (exit 0, on stdout), an unknown command refused (non-zero, usage on stderr), an
# unknown option or a word too many refused by every command, and an
# error that names its HRESULT's meaning.
set -euo pipefail
HOST="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }

set +e
out=$("$HOST" 2>&1 >/dev/null); rc=$?
set -e
[[ $rc -eq 2 ]] || fail "no arguments: exit $rc, not 2 (a command line that is not understood)"
grep -q "^usage: chart-host COMMAND" <<<"$out" || fail "no arguments: no usage: $out"
grep -q "^  raster-draw " <<<"$out" || fail "no arguments: the commands are not listed"
out=$("$HOST" --help) || fail "--help: exit $?"
grep -q "^usage: chart-host COMMAND" <<<"$out" || fail "--help: no usage"

set +e
err=$("$HOST" no-such-command 2>&1 >/dev/null); rc=$?
set -e
[[ $rc -ne 0 ]] || fail "an unknown command exits 0"
grep -q "unknown command 'no-such-command'" <<<"$err" || fail "unknown command not named: $err"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
# An option no command knows, and a word more than a command takes, are
# refused by every command (exit 2) before it does anything: none passes
# over one and does its work without it.
while read -r name; do
    set +e
    err=$(cd "$WORK" && exec "$HOST" "$name" --bogus 2>&1 >/dev/null </dev/null); rc=$?
    set -e
    [[ $rc -eq 2 ]] || fail "$name --bogus: exit $rc: $err"
    grep -qx "chart-host $name: '--bogus' is no option of this command" <<<"$err" || fail "$name --bogus: $err"
    grep -q "^usage: chart-host $name\( \|$\)" <<<"$err" || fail "$name --bogus: no usage line: $err"
done < <("$HOST" --help | sed -n 's/^  \([a-z0-9-]\+\)\( .*\)\?$/\1/p')
[[ -z "$(ls -A "$WORK")" ]] || fail "a command given --bogus made $(ls -A "$WORK")"
for words in "info extra" "toolkit-demo --out $WORK/t extra" "toolkit-controls-demo --out $WORK/t extra" \
             "route-controls --db $WORK/r.mdb --out $WORK/t extra" "route-demo --db $WORK/r.mdb extra --out $WORK/t"; do
    set +e
    err=$("$HOST" $words 2>&1 >/dev/null </dev/null); rc=$?
    set -e
    [[ $rc -eq 2 && "$err" == "usage: chart-host ${words%% *}"* ]] || fail "$words: exit $rc: $err"
done
[[ -z "$(ls -A "$WORK")" ]] || fail "a command given a word too many made $(ls -A "$WORK")"

# A volume that is no volume: said in words, on stderr.
set +e
out=$("$HOST" hcrf-info "$WORK" 2>&1 >/dev/null); rc=$?
set -e
[[ $rc -ne 0 ]] || fail "hcrf-info of an empty folder exits 0"
grep -q "cannot open the volume $WORK: it is no HCRF volume" <<<"$out" || fail "no reason: $out"
# A command's own usage error prints the same line as the list.
set +e
err=$("$HOST" legend --bogus 2>&1 >/dev/null); rc=$?
set -e
[[ $rc -eq 2 ]] || fail "legend --bogus: exit $rc"
grep -qx "usage: chart-host legend --enc CELL.000 --position LAT,LON" <<<"$err" || fail "legend usage: $err"

# The log book on a folder that does not exist says so.
set +e
err=$(echo "1|0|1|2024-06-01 09:00:00|2024-06-01 11:00:00|0|0|0|0|" \
      | "$HOST" logbook --folder "$WORK/none" record 2>&1 >/dev/null); rc=$?
set -e
[[ $rc -ne 0 ]] || fail "logbook on a missing folder exits 0"
grep -q "the log book folder $WORK/none does not exist" <<<"$err" || fail "logbook names no reason: $err"

# A date given that cannot be read is said so, with the form it takes.
for cmd in "tides --data $WORK --port 1 --date 2024-13-45 --step 1" \
           "tide-curve --data $WORK --port 1 --date 01.06.2024 --out $WORK/c.png"; do
    set +e
    err=$("$HOST" $cmd 2>&1 >/dev/null); rc=$?
    set -e
    [[ $rc -ne 0 ]] || fail "$cmd exits 0"
    grep -q "the date '[^']*' cannot be read; --date takes the form YYYY-MM-DD" <<<"$err" || fail "$cmd: $err"
done

# A cell the chart engine cannot open is named, with the engine's reason.
export ZL_REGISTRY="$WORK/registry"
printf 'not a cell' >"$WORK/bad.000"
for cmd in "legend --enc $WORK/bad.000 --position 1,1" "inspect --enc $WORK/bad.000 --object 071200000D6B0001 --out $WORK/i.png"; do
    set +e
    err=$("$HOST" $cmd 2>&1 >/dev/null); rc=$?
    set -e
    [[ $rc -ne 0 ]] || fail "$cmd: exit 0"
    grep -q "cannot open the cell $WORK/bad.000" <<<"$err" || fail "$cmd: the cell is not named: $err"
    grep -q "^chart-host ${cmd%% *}: left out: $WORK/bad.000: " <<<"$err" || fail "$cmd: no reason: $err"
done
exit 0
