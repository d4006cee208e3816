#!/usr/bin/env bash
# The commands that change the registry store (regsvr, unregsvr, texts,
# stowage, radar), stopped by SIGINT or SIGTERM while their change is being
# committed: the change is made whole and stays, the last line says so
# (and what was not done), the store is as that line says, and the same
# command run again ends as a clean run does, with the store a clean run
# leaves, byte for byte.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"

# held SIGNAL FAULT ARGS...: chart-host held at the ZL_FAULTS stop entry
# FAULT, sent SIGNAL there and let go on: $rc and $err.
held() { held_at "$@"; }
# The store's hives, each with its contents' checksum.
store() { (cd "$1" && md5sum *.hive); }
# run_in STORE ARGS...: chart-host with the registry store STORE (a copy of
# its own, made from another when given as NEW=FROM), quiet.
run_in() {
    local at="$1"
    shift
    if [[ $at == *=* ]]; then rm -rf "${at%=*}" && cp -a "${at#*=}" "${at%=*}"; at=${at%=*}; fi
    ZL_REGISTRY="$WORK/$at" "$HOST" "$@" >/dev/null 2>"$WORK/e" || fail "$*: $(<"$WORK/e")"
}

mkdir -p cells other texts
echo x >cells/CELL1.000
echo x >other/CELL2.000
printf 'S;1;Ahoy\r\n' >texts/T.csv
mkdir empty
run_in both=empty regsvr Graticule Radome
run_in one=empty regsvr Graticule
run_in unone=both unregsvr Graticule
run_in unboth=both unregsvr Graticule Radome
run_in text=empty regsvr zltextserver
run_in texted=empty texts texts T.csv M S 1 d
run_in servers=empty stowage --name Other --folder other
run_in registered=servers stowage --name New --folder cells
run_in radar=both radar --frames 1 --out clean.png

# Each case, one a line: the store it starts from, the signal, the commit
# held, the line's words, the store the stop leaves (as after that clean
# run), the store the same command again leaves, and the command.  The
# stop comes as the first library's change, the lookup's registration,
# the database's registration, or the overlay's range is being committed.
while IFS='|' read -r from signal fault said left again line; do
    [[ -n "$from" ]] || continue
    eval "args=($line)"
    rm -rf S && cp -a "$from" S
    ZL_REGISTRY="$WORK/S" held "$signal" "$fault" "${args[@]}"
    [[ $rc -eq 130 && $(grep -c "^chart-host ${args[0]}: stopped (SIG$signal): " <<<"$err") -eq 1 ]] ||
        fail "${args[*]} held at $fault: exit $rc: $err"
    grep -qF -- "$said" <<<"$err" || fail "${args[*]} held at $fault does not say \"$said\": $err"
    [[ "$(store S)" == "$(store "$left")" ]] || fail "${args[*]} held at $fault left the store not as $left's"
    ZL_REGISTRY="$WORK/S" "$HOST" "${args[@]}" >/dev/null 2>e || fail "${args[*]} held at $fault, run again: $(<e)"
    [[ "$(store S)" == "$(store "$again")" ]] || fail "${args[*]} held at $fault and run again: not as a clean run's"
done <<'TABLE'
empty|INT|registry.rename:0|Graticule is registered (above), and stays so in the registry; Radome not: run the same command again|one|both|regsvr Graticule Radome
both|TERM|registry.rename:0|Graticule is unregistered (above), and stays so in the registry; Radome not|unone|unboth|unregsvr Graticule Radome
empty|INT|registry.rename:0|the text server is registered, and stays so in the registry; the text was not looked up|text|texted|texts texts T.csv M S 1 d
servers|TERM|registry.rename:0|New is registered (above), and stays so in the registry|registered|registered|stowage --name New --folder cells
TABLE

# radar: stopped as its range is committed, it draws no picture; what the
# overlay stored stays, and the same command draws it (the radar's frames
# come as its antenna turns, so no two pictures are alike byte for byte).
rm -rf S && cp -a both S
ZL_REGISTRY="$WORK/S" held INT registry.rename:1 radar --frames 1 --out stopped.png
[[ $rc -eq 130 && "$err" == *"stopped (SIGINT): no picture is written; the settings the overlay was given"* ]] ||
    fail "radar held at its range: exit $rc: $err"
[[ ! -e stopped.png ]] || fail "the stopped radar left its picture"
ZL_REGISTRY="$WORK/S" "$HOST" radar --frames 1 --out stopped.png >/dev/null 2>e || fail "radar run again: $(<e)"
[[ "$(store S)" == "$(store radar)" ]] || fail "radar stopped and run again: the store is not as a clean run's"
[[ -s stopped.png ]] || fail "radar stopped and run again drew no picture"
echo "registry stops: ok"
