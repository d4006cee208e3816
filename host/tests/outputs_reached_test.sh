#!/usr/bin/env bash
# Outputs and clean-ups judged by the file a name reaches, not by the name
# typed: every writing command pointed through a dangling link to a store's
# name, through a link to a store's file, through a link to a user's file,
# at a file whose tail is not of the output's kind, and at a name another
# program fills between the check and the write (the run held at its file
# steps); a failing run takes away only what it made, by an identity that a
# reused inode number does not fool.  Nothing but what the user named may
# change.  Lock files are made only where a store is read or changed.
set -euo pipefail
HOST="$1"
CELL="$2"
source "$(dirname "$0")/host_test_lib.sh"
shopt -s dotglob nullglob
cd "$WORK"
mkdir L Documents Pictures theirs
"$HOST" logbook --folder L record >/dev/null <<'LINES'
1|0|1|2024-06-01 09:00:00|2024-06-01 11:00:00|10|54|90|12|one
1|0|1|2024-06-05 09:00:00|2024-06-05 11:00:00|10|54|90|12|five
LINES
"$HOST" logbook --folder L export 20240601 expected.txt >/dev/null
"$HOST" screen theirs/Picture.png >/dev/null
"$HOST" regsvr zltextserver >/dev/null 2>&1 || "$HOST" stowage --name R --folder "$(dirname "$CELL")" >/dev/null
[[ -e "$ZL_REGISTRY/HKLM.lock" || -e "$ZL_REGISTRY/HKCU.lock" ]] || fail "no registry lock file: $(ls -A "$ZL_REGISTRY")"
locks=("$ZL_REGISTRY"/HK*.lock)
REGLOCK=${locks[0]}
echo "my notes" >Documents/notes.txt
# snapshot: every name below the work folder (but the registry store's
# hives, which registering changes) with its link, or its size, inode and
# time of change: a find and a sort, the registry store's names by a glob,
# so that a table of runs stays quick.
snapshot() {
    local name
    find . -path ./registry -prune -o -type l -printf '%p -> %l\n' -o -type f -printf '%p %s %i %C@\n' \
        -o -printf '%p\n' | sort
    for name in registry/*; do
        [[ $name == *.hive ]] || echo "${name#registry/}"
    done
}
# text_of FILE: the file's text in REPLY as $(<FILE) gives it (its last
# newlines dropped; empty when it cannot be read), without the process
# $(<FILE) costs.
text_of() {
    slurp REPLY "$1"
    while [[ $REPLY == *$'\n' ]]; do REPLY=${REPLY%$'\n'}; done
}
# held PID: waits until the process has stopped at its step or ended;
# $state is T when it stopped.
held() {
    state=""
    if until_stopped "$1"; then state=T; fi
}
# file_steps ARGS...: the file steps chart-host takes for ARGS, one
# "ZL_FAULTS step N files.KIND" line an element of the array `listing`
# (exec: with redirections, a command substitution would otherwise fork a
# shell to start chart-host from).
file_steps() {
    local out line
    out=$(ZL_FAULTS="list:files.*:0" exec "$HOST" "$@" 2>&1 >/dev/null) || true
    listing=()
    while IFS= read -r line; do
        if [[ $line == "ZL_FAULTS step"* ]]; then listing+=("$line"); fi
    done <<<"$out"
}

# --- every writing command, pointed where the rule must refuse --------------
# Each target: a dangling link to a store's name (a day file, the change file,
# a lock file, the registry store's lock), a link to a store's file, a link to
# the user's notes (no file of any output's kind), and 70 KiB of export lines
# ending in the user's notes.  With and without --replace (but for the big
# file and the notes, which --replace may take).
# (The export four times over until 70 KiB are reached, counted from its
# size and written by one cat.)
size=$(stat -c %s expected.txt)
((size > 0)) || fail "the export of 20240601 is empty"
copies=()
for ((have = 0; have < 71680; have += 4 * size)); do copies+=(expected.txt expected.txt expected.txt expected.txt); done
cat "${copies[@]}" >big.txt
echo "my notes at the end" >>big.txt
ln -s L/20240609.lbk to-day
ln -s L/20240609.LBX to-change
ln -s L/.zl-lock to-lock
ln -s "$REGLOCK" to-reglock
ln -s L/20240601.lbk to-stored-day
ln -s Documents/notes.txt to-notes
TARGETS=(to-day to-change to-lock to-reglock to-stored-day to-notes big.txt "$REGLOCK")
# Each run must refuse; the tree is compared once after each command's runs.
before=$(snapshot)
while IFS='|' read -r replace line; do
    [[ -n "$line" ]] || continue
    for target in "${TARGETS[@]}"; do
        for with in "" $replace; do
            [[ ($target == big.txt || $target == to-notes) && -n $with ]] && continue
            eval "args=(${line//@OUT@/$target} $with)"
            expect 1 "cannot write" "${args[@]}"
        done
    done
    [[ "$(snapshot)" == "$before" ]] || fail "${line} changed: $(diff <(echo "$before") <(snapshot))"
done <<'COMMANDS'
--replace|screen @OUT@
--replace|radar --frames 1 --out @OUT@
--replace|ruler --boundaries 0,90 --visir 45 --out @OUT@
--replace|present --enc "$CELL" --scale 50000 --safety-contour 10 --trace @OUT@ --out p.png
--replace|logbook --folder L export 20240601 @OUT@
|logbook --folder L archive @OUT@ 20240601
COMMANDS
rm -f p.png
# route-db create: under a store's name, through a dangling link to one, or
# over a file, it makes nothing, and no lock file where no store is (each
# target meets the tree the one before it left, checked unchanged).
before=$(snapshot)
for target in L/20240620.lbk L/20240620.LBX L/20240620.lbk.zlpart to-day Documents/notes.txt registry/R.mdb; do
    expect 1 "was not created" route-db create "$target"
    [[ "$(snapshot)" == "$before" ]] || fail "route-db create $target changed: $(diff <(echo "$before") <(snapshot))"
done
[[ ! -e Documents/.zl-lock && ! -e registry/.zl-lock ]] || fail "a refused route-db create left a lock file"
# A route road given a file that is no route database refuses it before it
# locks anything there.
for road in route-demo route-demo-ex route-controls; do
    expect 1 "is not a route database" $road --db Documents/notes.txt --out "road-$road"
done
[[ ! -e Documents/.zl-lock ]] || fail "a route road refusing Documents/notes.txt left Documents/.zl-lock"

# --- what the rule lets through goes to the file the name reaches ----------
# A picture through a link to the user's own picture named exactly, an export
# through a link to an export, the big file with --replace: each written
# through, the link kept.
ln -s ../theirs/Picture.png Pictures/shot.png
"$HOST" screen Pictures/shot.png >/dev/null || fail "a picture through a link to a picture"
[[ -L Pictures/shot.png ]] || fail "the picture replaced its link"
cp expected.txt Documents/day.txt
ln -s day.txt Documents/link.txt
"$HOST" logbook --folder L export 20240605 Documents/link.txt >/dev/null || fail "an export through a link"
[[ -L Documents/link.txt ]] && ! cmp -s Documents/day.txt expected.txt || fail "the export through a link"
"$HOST" logbook --folder L export 20240601 big.txt --replace >/dev/null || fail "the big file with --replace"
cmp -s big.txt expected.txt || fail "--replace did not write big.txt"

# A replacement whose swap is made but whose removal of the old file then
# fails is put back: the old file as it was under its name, nothing beside
# it, and the run says it wrote nothing.
while IFS='|' read -r file line; do
    [[ -n "$file" ]] || continue
    eval "args=($line)"
    "$HOST" "${args[@]}" >/dev/null || fail "${args[*]}"
    cp "$file" kept.copy
    set +e
    err=$(ZL_FAULTS="fail:files.delete:0" "$HOST" "${args[@]}" 2>&1 >/dev/null); rc=$?
    set -e
    [[ $rc -eq 1 && "$err" == *"cannot write"* ]] || fail "${args[*]} whose old file cannot be removed: exit $rc: $err"
    cmp -s "$file" kept.copy || fail "${args[*]} whose old file cannot be removed changed it"
    left=("$file".*.zlpart "${file%.*}".*.zlpart)
    ((${#left[@]} == 0)) || fail "${args[*]} whose old file cannot be removed left ${left[*]}"
done <<'ROWS'
Documents/again.txt|logbook --folder L export 20240601 Documents/again.txt --replace
Pictures/again.png|screen Pictures/again.png --replace
ROWS
rm -f kept.copy

# A failing archive keeps the user's dangling link, and makes nothing at its
# end (day 20990101 is not in the log book).
ln -s Documents/new.arc to-archive
expect 1 "" logbook --folder L archive to-archive 20990101
[[ -L to-archive && ! -e Documents/new.arc ]] || fail "the failing archive: $(ls -l to-archive Documents)"

# --- a name that appears between the check and the write --------------------
# The run is held at each of a sample of its file steps (listed once), the
# user's file saved under the output's name there, and the run let go: the
# user's file stays, and the run says why it wrote nothing.
race() {  # race STEP OUTPUT ARGS...
    local step="$1" output="$2" pid state
    shift 2
    rm -f "$output"
    ZL_FAULTS="stop:files.*:$step" "$HOST" "$@" >o 2>e &
    pid=$!
    held $pid
    # Once the output is in place, a file saved after it is the user's
    # later word, not a race.
    local raced=0
    [[ "$state" == T* && ! -e "$output" ]] && raced=1 && echo "the user's race notes" >"$output"
    let_go $pid
    set +e; wait $pid; rc=$?; set -e
    ((raced)) || return 0
    text_of "$output"
    if [[ "$REPLY" != "the user's race notes" ]]; then
        fail "$* held at step $step: the user's $output was replaced (exit $rc): $(<e)"
    fi
    [[ $rc -ne 0 ]] || fail "$* held at step $step: exit 0 with the user's file kept"
}
for road in "Documents/race.txt|logbook --folder L export 20240601 Documents/race.txt" \
            "Pictures/s.png|screen Pictures/s.png"; do
    output="${road%%|*}"
    eval "args=(${road#*|})"
    # The first step, the middle one, and the last of each kind (the aside
    # file's open, its write, flush and close, the rename).
    file_steps "${args[@]}"
    total=${#listing[@]}
    ((total > 0)) || fail "${args[*]} takes no file steps"
    declare -A last=()
    for line in "${listing[@]}"; do
        step=${line#ZL_FAULTS step }
        kind=${line##* files.}
        case $kind in open | write | flush | close | rename) last[$kind]=${step%% *} ;; esac
    done
    sample=()
    for kind in open write flush close rename; do
        [[ -z ${last[$kind]-} ]] || sample+=("${last[$kind]}")
    done
    # Each road puts its output in place by a rename: one without is wrong.
    [[ -n ${last[rename]-} ]] || fail "${args[*]} takes no rename step"
    for step in 0 $((total / 2)) "${sample[@]}"; do
        race $step "$output" "${args[@]}"
    done
done

# --- a clean-up by identity, not by a reused inode number -------------------
# A held toolkit-demo: the user removes a page it made and saves a file of
# that name, which the file system may give the freed inode number; the stop
# removes what the run made, and the user's file stays.
file_steps toolkit-demo --out probe
total=${#listing[@]}
rm -rf probe
mkdir pages
ZL_FAULTS="stop:files.*:$((total * 3 / 4))" "$HOST" toolkit-demo --out pages >o 2>e &
pid=$!
held $pid
[[ "$state" == T* ]] || fail "toolkit-demo was not held"
pngs=(pages/*.png)
page=${pngs[0]-}
[[ -n "$page" ]] || fail "toolkit-demo made no page before step $((total * 3 / 4))"
old=$(stat -c %i "$page")
rm "$page"
echo "the user's own file" >"$page"
reused=0
[[ $(stat -c %i "$page") == "$old" ]] && reused=1
kill -INT $pid; kill -CONT $pid
set +e; wait $pid; rc=$?; set -e
[[ $rc -eq 130 ]] || fail "toolkit-demo stopped: exit $rc: $(<e)"
text_of "$page"
[[ "$REPLY" == "the user's own file" ]] || fail "the stop removed the user's $page (inode reused: $reused)"
# (ls shows no dot file: neither does [!.]* with dotglob.)
rest=(pages/[!.]*)
[[ ${#rest[@]} -eq 1 && ${rest[0]} == "$page" ]] || fail "the stopped toolkit-demo left $(ls pages)"

# --- what is no archive, and a name in another normalisation ---------------
printf 'not an archive\n' >Documents/list.txt
expect 1 "cannot be read: it is no plain file" logbook --folder L list /dev/null
expect 1 "cannot be read: it is no log book archive" logbook --folder L list Documents/list.txt
expect 1 "cannot be read: it is no log book archive" logbook --folder L extract Documents/list.txt 20240601
[[ ! -e Documents/.zl-lock ]] || fail "reading a file that is no archive left Documents/.zl-lock"
nfc=$'\xd0\xb9'          # й, composed
nfd=$'\xd0\xb8\xcc\x86'  # и and the combining breve
cp expected.txt "Documents/${nfc}.txt"
expect 1 "written with combining marks" logbook --folder L export 20240601 "Documents/${nfd}.txt"
expect 1 "written with combining marks" logbook --folder L list "Documents/${nfd}.arc"
# A generator's mark of its folder goes in only where nothing is: a link at
# its name, dangling or not, leaves the folder the user's, and nothing is
# made or changed where the link leads.
while IFS='|' read -r folder link; do
    mkdir "$folder"
    ln -s "$link" "$folder/.chart-host"
    before=$(snapshot)
    expect 1 "it is a folder of yours" hcrf-gen "$folder"
    [[ "$(snapshot)" == "$before" ]] || fail "hcrf-gen with $folder/.chart-host -> $link changed files"
done <<'ROWS'
gen-dangling|../Documents/mark.txt
gen-notes|../Documents/notes.txt
gen-store|../L/20240601.lbk
ROWS
echo "outputs reached: ok"
