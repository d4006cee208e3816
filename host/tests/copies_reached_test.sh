#!/usr/bin/env bash
# The wizard's copy to hard disk judged by the file each name of its
# destination reaches: a link is followed to its end, dangling or not; a
# store's name or a store's file there is refused before anything changes,
# whatever the answer; a new file goes only where nothing is and a
# replacement only over the file the question was about, even when a file
# put there meanwhile took its inode number.  Nothing but the file the copy
# names (or the one its link reaches) may change.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"
mkdir L src Documents theirs
"$HOST" logbook --folder L record >/dev/null <<'LINES'
1|0|1|2024-06-01 09:00:00|2024-06-01 11:00:00|10|54|90|12|one
LINES
echo "the copy's bytes" >src/CELL.000
echo "my notes" >Documents/notes.txt
printf 'SQLite format 3\0 and the rest' >routes.db
# Every name below the work folder (but the registry store and the data
# root, which an install changes) with its link, or its size, inode and
# time of change.
snapshot() {
    find . \( -path ./registry -o -path ./keys \) -prune -o -type l -printf '%p -> %l\n' -o -type f -printf '%p %s %i %C@\n' \
        -o -printf '%p\n' | sort
}

# Each row: the link put at DEST/CELL.000, the answer, the exit wanted, a
# line of stderr wanted ("-" for none), and the one file that may change
# ("-" for none).
while IFS='|' read -r dest link answer want said changed; do
    [[ -n "$dest" ]] || continue
    mkdir "$dest"
    ln -s "$link" "$dest/CELL.000"
    before=$(snapshot)
    set +e
    err=$("$HOST" wizard --install src --copy "$dest" --keypath keys $answer 2>&1 >/dev/null); rc=$?
    set -e
    [[ $rc -eq $want ]] || fail "$dest ($link, $answer): exit $rc, not $want: $err"
    [[ "$said" == - || "$err" == *"$said"* ]] || fail "$dest ($link, $answer): stderr does not say \"$said\": $err"
    [[ "$(readlink "$dest/CELL.000")" == "$link" ]] || fail "$dest: the link itself was replaced"
    after=$(snapshot)
    diff <(grep -v "^\./$changed " <<<"$before") <(grep -v "^\./$changed " <<<"$after") >/dev/null ||
        fail "$dest ($link, $answer): more than $changed changed: $(diff <(echo "$before") <(echo "$after"))"
    if [[ "$changed" != - ]]; then
        cmp -s src/CELL.000 "$changed" || fail "$dest ($link, $answer): $changed does not hold the copy"
    fi
done <<'ROWS'
a|../L/20240609.lbk|--replace|1|no copy is written under a store's name|-
b|../L/20240601.lbk|--replace|1|no copy is written under a store's name|-
c|../L/.zl-lock|--replace|1|no copy is written under a store's name|-
d|../routes.db|--replace|1|a route database|-
e|../Documents/notes.txt|--keep|0|-|-
f|../theirs/new.000|--keep|0|-|theirs/new.000
g|../Documents/notes.txt|--replace|0|-|Documents/notes.txt
ROWS
[[ ! -e L/20240609.lbk ]] || fail "a day file was made through a dangling link"

# A name filled between the question and the write: the run held at the
# rename that puts its copy in place, the user's file saved under the name
# there (where nothing was; or over the file the question was about, which
# may take its freed inode number), and the run let go: the user's file
# stays and the run fails.
hold_step() {  # the copy's rename: the first after a read of the source
    ZL_FAULTS="list:files.*:0" "$HOST" "$@" 2>&1 >/dev/null |
        awk '$4 == "files.read" { r = 1 } r && $4 == "files.rename" { print $3; exit }'
}
while IFS='|' read -r dest answer; do
    [[ -n "$dest" ]] || continue
    mkdir -p "$dest"
    [[ -z "$answer" ]] || echo "the file asked about" >"$dest/CELL.000"
    step=$(hold_step wizard --install src --copy "$dest" --keypath keys $answer)
    [[ -n "$step" ]] || fail "$dest: no rename of the copy was listed"
    ZL_FAULTS="stop:files.*:$step" "$HOST" wizard --install src --copy "$dest" --keypath keys $answer >held.out 2>held.err &
    pid=$!
    until_stopped $pid || fail "$dest: the run was not held at step $step: $(<held.err)"
    rm -f "$dest/CELL.000"
    echo "the user's later file" >"$dest/CELL.000"
    kill -CONT $pid
    set +e; wait $pid; rc=$?; set -e
    [[ "$(<"$dest/CELL.000")" == "the user's later file" ]] || fail "$dest: the user's later file was replaced: $(<held.err)"
    [[ $rc -ne 0 ]] || fail "$dest: exit 0 with the user's file kept"
done <<'ROWS'
r1|
r2|--replace
ROWS
echo "copies reached: ok"
