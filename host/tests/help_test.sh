#!/usr/bin/env bash
# Every command of chart-host answers --help and -h with its usage on
# stdout, exit 0, and does nothing else: no file written, no stdin read, no
# library loaded by that name; below the usage, examples of the command.  The command list gives each command a
# description, and each usage names the options the command takes.  The
# Stowage program answers --help too, and ends when started where no one can
# see its dialog.
set -euo pipefail
HOST="$1"
STOWAGE="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export ZL_REGISTRY="$WORK/registry"
mkdir "$WORK/cwd"
cd "$WORK/cwd"

list=$("$HOST" --help)
mapfile -t commands < <(sed -n 's/^  \([a-z0-9-]\+\)\( .*\)\?$/\1/p' <<<"$list")
(( ${#commands[@]} >= 30 )) || fail "the command list is short: ${commands[*]}"
# A command's line is followed by its description.
undescribed=$(awk '/^  [a-z0-9-]+( |$)/ { if (name != "") print name; name = $1; next }
                   name != "" { if ($0 !~ /^      [a-zA-Z]/) print name; name = "" }
                   END { if (name != "") print name }' <<<"$list")
[[ -z "$undescribed" ]] || fail "no description in the list: $undescribed"

# Each command by both flags (exit 0, the usage on stdout and nothing else);
# and by one spelling of help first, by turns, which must be the same usage.
shopt -s nullglob dotglob
spellings=(help --help -h)
i=0
for name in "${commands[@]}"; do
    usage=""
    for flag in --help -h; do
        set +e
        # A command that waited on stdin would hang here: timeout ends it.
        out=$(timeout 60 "$HOST" "$name" "$flag" 2>"$WORK/err" </dev/null); rc=$?
        set -e
        [[ $rc -eq 0 ]] || fail "$name $flag: exit $rc: $(<"$WORK/err")"
        [[ "$out" == "usage: chart-host $name"* ]] || fail "$name $flag: no usage: $out"
        [[ ! -s "$WORK/err" ]] || fail "$name $flag wrote to stderr: $(<"$WORK/err")"
        written=(*)
        ((${#written[@]} == 0)) || fail "$name $flag wrote ${written[*]}"
        [[ -z "$usage" || "$out" == "$usage" ]] || fail "$name $flag: not the usage of $name --help: $out"
        usage="$out"
    done
    # Below the usage, examples of the command itself (ChartHost.Examples runs them).
    examples=$(sed -n '/^examples/,$p' <<<"$usage")
    grep -qE "^  (.* \| )?chart-host $name( |$)" <<<"$examples" || fail "help $name shows no example of it: $usage"
    first=${spellings[i++ % ${#spellings[@]}]}
    out=$("$HOST" "$first" "$name" 2>"$WORK/err") || fail "$first $name: exit $?: $(<"$WORK/err")"
    [[ "$out" == "$usage" ]] || fail "$first $name: not the usage of $name --help: $out"
done
shopt -u nullglob dotglob
# --help after other arguments is help still, before anything is done.
out=$("$HOST" hcrf-gen "$WORK/cwd/vols" --help) || fail "hcrf-gen DIR --help: exit $?"
[[ ! -e "$WORK/cwd/vols" ]] || fail "hcrf-gen DIR --help wrote volumes"

# The options each command reads are in its usage.
while read -r name options; do
    usage=$("$HOST" "$name" --help | head -1)
    for option in $options; do
        grep -qE -- "[ [(|]$option( |\]|$)" <<<"$usage" || fail "$name: $option is not in its usage: $usage"
    done
done <<'TABLE'
ruler --boundaries --visir --markers --sectors --size --out --replace
wizard --install --update --uninstall --copy --keypath --out
raster-draw --volumes --chart --position --scale --size --outside --out --replace
dangers --enc --zone --position --classes --scale
scene3d --enc --soundings --size --alpha --betta --scale --out --replace
screen --replace
radar --frames --out --range --palette-set --replace
present --enc --scale --safety-contour --trace --size --out --replace
logbook-grid --folder --day --out --replace
picture --zoom --shading --out --replace
safety-contours --contours --three-bands --out --replace
inspect --enc --object --volumes --chart --out --replace
tide-curve --data --port --date --step --out --replace
tide-ports --data --out --replace
tides --data --list --port --date --step
TABLE

# The Stowage program: --help, and a start where its dialog cannot be seen.
out=$(timeout 60 "$STOWAGE" --help) || fail "Stowage --help: exit $?"
grep -q "^usage: Stowage" <<<"$out" || fail "Stowage --help: no usage: $out"
grep -q "chart-host stowage --name NAME --folder DIR" <<<"$out" || fail "Stowage --help names no way to run it: $out"
set +e
err=$(timeout 60 "$STOWAGE" 2>&1 >/dev/null); rc=$?
set -e
[[ $rc -ne 0 && $rc -ne 124 ]] || fail "Stowage without a screen: exit $rc"
grep -q "chart-host stowage" <<<"$err" || fail "Stowage without a screen says nothing: $err"
exit 0
