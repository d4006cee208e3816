#!/usr/bin/env bash
# Every example a newcomer is shown runs as typed, from a fresh copy of the
# repository's tree: the blocks of README.md and docs/*.md fenced as
# ```sh example (in that order, one script, as a reader types them one after
# another), and the examples of each command's help (after the set-up line
# `chart-host --help` ends with, each command's after those its help says
# come first).  Every command has examples.  And a usage line shows an
# option as required only where the command refuses to run without it: each
# help example run once more without each such option is refused as a
# command line that is not understood (exit 2).
set -euo pipefail
HOST="$1"
SOURCE="$2"
source "$(dirname "$0")/host_test_lib.sh"
unset ZL_REGISTRY ZL_TEXT_FOLDER

# fresh_tree DIR: what a clone holds that the examples read, and chart-host
# where ./scripts/demo builds it.
fresh_tree() {
    mkdir -p "$1/build"
    cp -r "$SOURCE/README.md" "$SOURCE/docs" "$SOURCE/testdata" "$SOURCE/scripts" "$1/"
    ln -s "$(dirname "$HOST")" "$1/build/bin"
}

# run_script DIR FILE: the script run in DIR as a reader's shell runs it,
# stopping at the first command that fails and naming it.
run_script() {
    local rc=0
    (cd "$1" && bash -c 'set -eo pipefail; trap '\''echo "FAIL: this example failed: $BASH_COMMAND" >&2'\'' ERR
                         source "$0"' "$2") >"$WORK/out" 2>&1 || rc=$?
    [[ $rc -eq 0 ]] || fail "$(tail -n 30 "$WORK/out")"
}

# --- the documents' examples ------------------------------------------------
fresh_tree "$WORK/docs"
: >"$WORK/docs.sh"
blocks=0
for doc in "$WORK/docs/README.md" "$WORK"/docs/docs/*.md; do
    name=${doc#"$WORK/docs/"}
    # A block fenced as ```sh example, to its closing fence.
    awk -v name="$name" '/^```sh example$/ { inside = 1; n++; print "echo \"== " name " example " n "\""; next }
                         /^```/ { inside = 0 }
                         inside { print }' "$doc" >>"$WORK/docs.sh"
    blocks=$((blocks + $(grep -c '^```sh example$' "$doc" || true)))
done
((blocks >= 5)) || fail "the documents hold only $blocks examples: are their fences \`\`\`sh example?"
grep -q '^```sh example$' "$WORK/docs/README.md" || fail "the README holds no example"
run_script "$WORK/docs" "$WORK/docs.sh"

# --- each command's help examples ----------------------------------------
list=$("$HOST" --help)
setup=$(awk 'found { sub(/^ +/, ""); print; exit } /after this set-up:$/ { found = 1 }' <<<"$list")
[[ -n "$setup" ]] || fail "chart-host --help ends with no set-up line: $list"
mapfile -t commands < <(sed -n 's/^  \([a-z0-9-]\+\)\( .*\)\?$/\1/p' <<<"$list")
declare -A examples after usage
for name in "${commands[@]}"; do
    help=$("$HOST" help "$name")
    usage[$name]=$(head -1 <<<"$help")
    examples[$name]=$(awk '/^examples/ { inside = 1; next } inside && /^  \(/ { next } inside && /^  / { sub(/^  /, ""); print }
                           inside && /^$/ { exit }' <<<"$help")
    after[$name]=$(sed -n 's/^  (first run those of \([a-z0-9-]*\).*/\1/p' <<<"$help")
    [[ -n "${examples[$name]}" ]] || fail "help $name shows no example"
    [[ -z "${after[$name]}" || " ${commands[*]} " == *" ${after[$name]} "* ]] ||
        fail "help $name: the examples to run first are of no command: ${after[$name]}"
done
# Each command's examples once, after those its help names.
declare -A ran
ordered=()
add() {
    [[ -z "${ran[$1]+x}" ]] || return 0
    ran[$1]=1
    [[ -z "${after[$1]}" ]] || add "${after[$1]}"
    ordered+=("$1")
}
for name in "${commands[@]}"; do add "$name"; done
fresh_tree "$WORK/help"
{
    echo "$setup"
    for name in "${ordered[@]}"; do
        echo "echo '== help $name'"
        echo "${examples[$name]}"
    done
} >"$WORK/help.sh"
run_script "$WORK/help" "$WORK/help.sh"

# --- a usage line's required options are required ---------------------------
# The options a usage line shows outside [ ] (one of a group in ( | ) among
# them), each with how many values it takes (-1: any number, "DIR...").
required() {
    local word words option="" values=0 depth=0
    read -ra words <<<"$1"
    for word in "${words[@]}"; do
        [[ "$word" == "["* ]] && depth=$((depth + 1))
        if ((depth == 0)) && [[ "$word" == "("--* || "$word" == --* ]]; then
            [[ -z "$option" ]] || echo "$option $values"
            option=${word#"("}; option=${option%")"}; values=0
        elif [[ -n "$option" && ( "$word" == [\[\(\|\<\)]* || $depth -gt 0 ) ]]; then
            echo "$option $values"; option=""
        elif [[ -n "$option" && $values -ge 0 && "$word" == *[A-Z0-9]* ]]; then
            [[ "$word" == *... || "$word" == *...")" ]] && values=-1 || values=$((values + 1))
        fi
        [[ "$word" == *"]" ]] && depth=$((depth - 1))
    done
    [[ -z "$option" ]] || echo "$option $values"
}
cd "$WORK/help"
export PATH="$WORK/help/build/bin:$PATH" ZL_REGISTRY="$WORK/help/tour/registry"
checked=0
for name in "${commands[@]}"; do
    mapfile -t options < <(required "${usage[$name]#usage: chart-host $name }")
    ((${#options[@]} > 0)) || continue
    while IFS= read -r line; do
        # A plain command line only: no pipe, redirection or list outside quotes.
        bare=$(sed "s/'[^']*'//g; s/\"[^\"]*\"//g" <<<"$line")
        [[ "$line" == "chart-host $name "* && "$bare" != *[\|\<\>\;\&]* ]] || continue
        eval "words=(${line#chart-host })"
        for entry in "${options[@]}"; do
            option=${entry% *} values=${entry#* }
            without=()
            found=0
            for ((i = 0; i < ${#words[@]}; i++)); do
                if [[ "${words[i]}" == "$option" ]]; then
                    found=1
                    # Its values go with it.
                    for ((v = 0; v != values && i + 1 < ${#words[@]}; v++)); do
                        [[ "${words[i + 1]}" != --* ]] || break
                        i=$((i + 1))
                    done
                    continue
                fi
                without+=("${words[i]}")
            done
            ((found)) || continue
            set +e
            err=$(exec "$HOST" "${without[@]}" 2>&1 >/dev/null </dev/null)
            rc=$?
            set -e
            [[ $rc -eq 2 ]] ||
                fail "${usage[$name]}: shows $option as required, but 'chart-host ${without[*]}' exits $rc: $err"
            checked=$((checked + 1))
        done
    done <<<"${examples[$name]}"
done
((checked >= 20)) || fail "only $checked required options were tried"
exit 0
