#!/usr/bin/env bash
# chart-host logbook commands that fail say what happened and what they
# left: a day archived that has no files names the day and the file; on a
# full disk (a small file system of a mount namespace of the test's own)
# import, extract --delete and archive --delete say that the disk is full
# and where each day is now, and leave no day files they made.  On a disk
# with no free inode, a folder nothing locked yet is read (dump, export,
# list, extract elsewhere, logbook-grid) and a change of it is refused,
# naming the full disk.
# The checks use shell builtins where a tool would cost a process each time
# (CI runs this on two loaded processors, where a process costs as much as a
# step of the program), and the test's folders are made at once.
set -euo pipefail
HOST="$1"
. "$(dirname "$0")/../../host/tests/host_test_lib.sh"
mkdir "$WORK/src" "$WORK/empty" "$WORK/half" "$WORK/base" "$WORK/third" \
    "$WORK/fresh" "$WORK/fresh/log" "$WORK/fresh/out" "$WORK/fresh/tmp" \
    "$WORK/full" "$WORK/log" "$WORK/out" "$WORK/kept" "$WORK/inodes" "$WORK/elsewhere"
# said ERE TEXT: whether a line of TEXT matches the extended regular
# expression, as grep finds a line.
said() {
    local line
    while IFS= read -r line; do
        [[ $line =~ $1 ]] && return 0
    done <<<"$2"
    return 1
}
# no_trailing_newlines VAR: VAR without the newlines it ends in, as $(...) leaves its output.
no_trailing_newlines() { local -n text="$1"; text=${text%"${text##*[!$'\n']}"}; }
printf -v lines '1|0|1|2024-06-01 0%d:00:00|2024-06-01 0%d:00:00|10.5|54.25|90|12|remark %d\n' 1 3 1 2 4 2 3 5 3
"$HOST" logbook --folder "$WORK/src" record >/dev/null <<<"${lines%$'\n'}"
day=$("$HOST" logbook --folder "$WORK/src" dump 20240601)
"$HOST" logbook --folder "$WORK/src" export 20240601 "$WORK/day.txt" >/dev/null

# A day with no files, and one whose remark file is missing: the day and
# each missing file are named, and no archive is left.
expect 1 "archive: day 20240601: the log book folder $WORK/empty holds no file 20240601.lbk" \
    logbook --folder "$WORK/empty" archive "$WORK/none.arc" 20240601
expect 1 "holds no file 20240601.lbt" logbook --folder "$WORK/empty" archive "$WORK/none.arc" 20240601
cp "$WORK/src/20240601.lbk" "$WORK/half/"
set +e
err=$("$HOST" logbook --folder "$WORK/half" archive "$WORK/none.arc" 20240601 2>&1 >/dev/null)
set -e
[[ "$err" == *"holds no file 20240601.lbt"* ]] || fail "a missing remark file is not named: $err"
[[ "$err" != *"holds no file 20240601.lbk"* ]] || fail "a record file that is there is said missing: $err"
[[ ! -e "$WORK/none.arc" ]] || fail "an archive of a day with no files is left"

# Each command that writes with the first and the last of its write steps
# of each kind (write, flush, set-size, rename) failing as a full disk (ZL_FAULTS, ERROR_DISK_FULL): a run that fails names the full
# disk and what to do, and leaves no aside, change or temporary file; one
# that exits 0 printed its clean run's lines.
readonly FULL=80070070  # ERROR_DISK_FULL as an HRESULT
cp "$WORK/src"/* "$WORK/base/"
"$HOST" logbook --folder "$WORK/base" record >/dev/null <<<'1|0|1|2024-06-02 01:00:00|2024-06-02 03:00:00|1|2|3|4|next day'
"$HOST" logbook --folder "$WORK/base" archive "$WORK/base.arc" "20240601|20240602" >/dev/null
"$HOST" logbook --folder "$WORK/base" archive "$WORK/one.arc" 20240601 >/dev/null
# fresh R: the folder R, new, as each run of a sweep starts in it: a copy of
# $WORK/fresh (the day files in log, empty out and tmp, the archives), one
# process where making it anew would take four.
cp "$WORK/base"/*.lb? "$WORK/fresh/log/"
cp "$WORK/base.arc" "$WORK/one.arc" "$WORK/fresh/"
fresh() { cp -r "$WORK/fresh" "$1"; }
# in_run R [FAULTS]: the sweep's command in the folder R (R/ in an
# argument), stdin $WORK/lines, stdout R.out and stderr R.err; its status,
# and $out, its stdout with that folder named R.
in_run() {
    local r="$1" args=() a rc=0 settings=(TMPDIR="$1/tmp")
    for a in "${sweep_args[@]}"; do args+=("${a/#R\//$r/}"); done
    [[ -z "${2:-}" ]] || settings+=(ZL_FAULTS="$2")
    env "${settings[@]}" "$HOST" "${args[@]}" <"$WORK/lines" >"$r.out" 2>"$r.err" || rc=$?
    out=$(<"$r.out")
    out=${out//"$r"/R}
    return $rc
}
# What a run that fails as a full disk says on one of its lines.
readonly FULL_SAID='is full\b.*free room on it and (run the same command|give the same lines) again'
# sweep_step POINT:N: the sweep's command with that step failing as a full disk, in a folder of its own.
sweep_step() {
    local r="$WORK/r-${sweep_name//[^a-z]/_}-${1//[^0-9a-z]/_}" out rc=0 err
    fresh "$r"
    in_run "$r" "fail:$1:$FULL" || rc=$?
    err=$(<"$r.err")
    local what="$sweep_name, $1 failing as a full disk"
    if [[ $rc -eq 0 ]]; then
        [[ "$out" == "$sweep_clean_out" && -z "$err" ]] || fail "$what: exit 0: $out $err"
    else
        ((rc == 1)) || fail "$what: exit $rc: $err"
        said "$FULL_SAID" "$err" || fail "$what: the full disk and what to do are not said: $err"
    fi
    local left=("$r"/*/*.zlpart "$r"/*.zlpart "$r"/*/*.lbx "$r"/tmp/*)
    ((${#left[@]} == 0)) || fail "$what: left behind: ${left[*]}"
}
# sweep NAME ARGS... (R/ in an argument: the run's folder; stdin: $WORK/lines):
# the failing runs, several at once (a recorder's run mostly waits for its stop).
sweep() {
    sweep_name="$1"
    shift
    sweep_args=("$@")
    local r="$WORK/r-${sweep_name//[^a-z]/_}" out rc=0 line
    fresh "$r"
    in_run "$r" || rc=$?
    # Its stderr, then its stdout, as they would read on one stream.
    slurp sweep_clean "$r.err"
    sweep_clean+=$out
    no_trailing_newlines sweep_clean
    ((rc == 0)) || fail "$sweep_name: the clean run fails: $sweep_clean"
    # What a run that exits 0 prints: the clean run's lines but chart-host's own words.
    sweep_clean_out=""
    while IFS= read -r line; do
        [[ $line == chart-host* ]] || sweep_clean_out+=$line$'\n'
    done <<<"$sweep_clean"
    no_trailing_newlines sweep_clean_out
    fresh "$r-listing"
    in_run "$r-listing" "list:files.*:0"
    # The first and the last write step of each kind, by its own kind's
    # count, which the recorder's reads running beside it leave as it is.
    local walk
    walk=$(awk -v from="${FROM:-0}" -v below="${BELOW:-1000000}" '$1 == "ZL_FAULTS" && $4 ~ /^files\.(write|flush|setsize|rename)$/ {
            i = n[$4]++; if ($3 >= from && $3 < below) { if (!($4 in f)) f[$4] = i; l[$4] = i } }
            END { for (k in f) { print k ":" f[k]; if (l[k] > f[k] && !first) print k ":" l[k] } }' \
            first="${FIRST_ONLY:-}" "$r-listing.err")
    [[ -n "$walk" ]] || fail "$sweep_name: the listing run listed no write step"
    at_once sweep_step $walk
}
shopt -s nullglob
printf '1|0|1|2024-06-03 0%d:00:00|2024-06-03 0%d:00:00|1|2|3|4|line %d\n' 1 3 1 2 4 2 3 5 3 >"$WORK/lines"
"$HOST" logbook --folder "$WORK/third" record <"$WORK/lines" >/dev/null
"$HOST" logbook --folder "$WORK/third" export 20240603 "$WORK/import.txt" >/dev/null
# A recorder's run takes seconds: the record's first step of each kind only.
# The sweeps run side by side, three at a time, each with two lanes of its
# own: their clean and listing runs wait on the recorder too.
sweeping=()
beside() { "$@" & sweeping+=($!); }
all_swept() {
    local pid failed=0
    for pid in "${sweeping[@]}"; do wait "$pid" || failed=$((failed + 1)); done
    sweeping=()
    ((failed == 0)) || fail "$failed sweeps failed"
}
HOST_TEST_LANES=2
FIRST_ONLY=1 beside sweep record logbook --folder R/log record
# The import's own steps (its temporary file), then the recorder's that
# file its lines: an import whose every line was stored says so as the
# clean run does, one that lost a line names the full disk.
BELOW=6 beside sweep import logbook --folder R/log import "$WORK/import.txt"
FROM=6 beside sweep "import's recorder" logbook --folder R/log import "$WORK/import.txt"
all_swept
beside sweep "archive new" logbook --folder R/log archive R/new.arc "20240601|20240602"
beside sweep "archive append" logbook --folder R/log archive R/one.arc 20240602
beside sweep "archive --delete" logbook --folder R/log archive R/one.arc "20240601|20240602" --delete
all_swept
beside sweep extract logbook --folder R/out extract R/base.arc "20240601|20240602"
beside sweep "extract --delete" logbook --folder R/out extract R/base.arc 20240601 --delete
beside sweep export logbook --folder R/log export 20240601 R/out/day.txt
all_swept
shopt -u nullglob

for ((i = 0; i < 3000; i++)); do
    printf '1|0|25|2024-06-04 10:%02d:%02d|2024-06-04 12:%02d:%02d|0|0|0|0|remark %d\n' \
        $((i / 60 % 60)) $((i % 60)) $((i / 60 % 60)) $((i % 60)) "$i"
done >"$WORK/many.txt"
cp "$WORK/src"/* "$WORK/kept/"
cat >"$WORK/full.sh" <<EOS
mount -t tmpfs -o size=64k tmpfs "$WORK/full" || exit 77
fill() { dd if=/dev/zero of="$WORK/full/fill" bs=1k count=200 2>/dev/null; true; }
# An import into a folder on the full disk.
mkdir "$WORK/full/log"
"$HOST" logbook --folder "$WORK/full/log" import "$WORK/many.txt" >"$WORK/import-out" 2>"$WORK/import-err"
echo \$? >"$WORK/import-rc"
ls -l "$WORK/full/log" >"$WORK/import-ls"
rm -rf "$WORK/full/log"
# An archive made while the disk had room, extracted with --delete once
# it has none: the day is extracted, the archive cannot be rewritten.
cp "$WORK/src"/* "$WORK/log/"
"$HOST" logbook --folder "$WORK/log" archive "$WORK/full/a.arc" 20240601 --delete >/dev/null || exit 78
fill
"$HOST" logbook --folder "$WORK/out" extract "$WORK/full/a.arc" 20240601 --delete >/dev/null 2>"$WORK/extract-err"
echo \$? >"$WORK/extract-rc"
"$HOST" logbook --folder "$WORK/log" list "$WORK/full/a.arc" >"$WORK/extract-list" 2>&1 || true
rm -f "$WORK/full"/*
# archive --delete into a new archive on the full disk.
fill
"$HOST" logbook --folder "$WORK/kept" archive "$WORK/full/b.arc" 20240601 --delete >/dev/null 2>"$WORK/archive-err"
echo \$? >"$WORK/archive-rc"
ls "$WORK/full" >"$WORK/archive-ls"
EOS
on_a_small_disk "$WORK/full.sh" "$WORK/import-rc" || exit 0

# import: no "all lines", the disk named, no empty day file, and the days
# it made gone again or named as kept.
err=$(<"$WORK/import-err")
listed=$(<"$WORK/import-ls")
[[ $(<"$WORK/import-rc") -eq 1 ]] || fail "import on a full disk: exit $(<"$WORK/import-rc")"
[[ "$(<"$WORK/import-out")" != *"all lines"* ]] || fail "import on a full disk says it filed all lines: $(<"$WORK/import-out")"
[[ "$err" == *"not enough space on the disk"* ]] || fail "import does not say the disk is full: $err"
[[ "$err" == *"import of $WORK/many.txt failed: 3000 lines"* ]] || fail "import does not say it failed: $err"
[[ -z "$(awk '$5 == 0 && $NF ~ /\.lb[kt]$/' "$WORK/import-ls")" ]] || fail "import left empty day files: $listed"
if said "20240604.lbk" "$listed"; then
    [[ "$err" == *"could not be removed again and keep what reached them: 20240604"* ]] ||
        fail "import left day 20240604 it made without saying so: $err"
fi

# extract --delete: the archive could not be rewritten; the day it
# extracted goes again (the archive still holds it), and that is said.
err=$(<"$WORK/extract-err")
[[ $(<"$WORK/extract-rc") -eq 1 ]] || fail "extract --delete on a full disk: exit $(<"$WORK/extract-rc")"
[[ "$err" == *"the disk of the archive $WORK/full/a.arc is full"* ]] || fail "extract does not say the disk is full: $err"
[[ "$err" == *"day 20240601 is in the archive, not in the log book folder"* ]] || fail "extract does not say where the day is: $err"
[[ -z "$(ls "$WORK/out")" ]] || fail "the failed extract left day files: $(ls "$WORK/out")"
listed=$(<"$WORK/extract-list")
[[ "$listed" == *"archive holds: 20240601"* ]] || fail "the archive lost the day: $listed"

# archive --delete: the disk named, the day in the folder as it was, no archive left.
err=$(<"$WORK/archive-err")
[[ $(<"$WORK/archive-rc") -eq 1 ]] || fail "archive --delete on a full disk: exit $(<"$WORK/archive-rc")"
[[ "$err" == *"the disk of the archive $WORK/full/b.arc is full"* ]] || fail "archive does not say the disk is full: $err"
[[ "$err" == *"day 20240601 is in the log book folder, not in the archive"* ]] || fail "archive does not say where the day is: $err"
[[ "$("$HOST" logbook --folder "$WORK/kept" dump 20240601)" == "$day" ]] || fail "archive --delete changed the day"
! said "b.arc" "$(<"$WORK/archive-ls")" || fail "the failed archive run left its archive"
# No free inode: the lock file cannot be made, so readers read unlocked and
# a change is refused in words that name the full disk.
"$HOST" logbook --folder "$WORK/src" archive "$WORK/src.arc" 20240601 >/dev/null
cat >"$WORK/inodes.sh" <<EOS
mount -t tmpfs -o size=4m,nr_inodes=16 tmpfs "$WORK/inodes" || exit 77
mkdir "$WORK/inodes/log"
cp "$WORK/src/20240601.lbk" "$WORK/src/20240601.lbt" "$WORK/inodes/log/"
cp "$WORK/src.arc" "$WORK/inodes/keep.arc"
# Files made by a redirection, not by touch: no process for each.
i=0; while : 2>/dev/null >"$WORK/inodes/fill\$i"; do i=\$((i + 1)); done
run() { name=\$1; shift; "$HOST" "\$@" >"$WORK/inodes-\$name-out" 2>"$WORK/inodes-\$name-err"; echo \$? >"$WORK/inodes-\$name-rc"; }
run dump logbook --folder "$WORK/inodes/log" dump 20240601
run export logbook --folder "$WORK/inodes/log" export 20240601 "$WORK/inodes-day.txt"
run list logbook --folder "$WORK/inodes/log" list "$WORK/inodes/keep.arc"
run extract logbook --folder "$WORK/elsewhere" extract "$WORK/inodes/keep.arc" 20240601
run grid logbook-grid --folder "$WORK/inodes/log" --day 20240601 --out "$WORK/inodes-grid.png"
run archive logbook --folder "$WORK/inodes/log" archive "$WORK/moved.arc" 20240601 --delete
run remove logbook --folder "$WORK/elsewhere" extract "$WORK/inodes/keep.arc" 20240601 --delete --replace
ls -a "$WORK/inodes/log" >"$WORK/inodes-ls"
EOS
on_a_small_disk "$WORK/inodes.sh" "$WORK/inodes-remove-rc" || exit 0
for name in dump export list extract grid; do
    [[ $(<"$WORK/inodes-$name-rc") -eq 0 ]] || fail "$name on a disk with no free inode: $(<"$WORK/inodes-$name-err")"
done
[[ "$(<"$WORK/inodes-dump-out")" == "$day" ]] || fail "dump on a disk with no free inode read another day"
cmp -s "$WORK/inodes-day.txt" "$WORK/day.txt" || fail "export on a disk with no free inode wrote another text"
listed=$(<"$WORK/inodes-list-out")
[[ "$listed" == *"archive holds: 20240601"* ]] || fail "list: $listed"
[[ "$("$HOST" logbook --folder "$WORK/elsewhere" dump 20240601)" == "$day" ]] || fail "the extracted day is another"
[[ $(<"$WORK/inodes-archive-rc") -eq 1 ]] || fail "archive --delete without a lock file: exit $(<"$WORK/inodes-archive-rc")"
err=$(<"$WORK/inodes-archive-err")
[[ "$err" == *"No space left on device (the disk holds no room for one more file: free some"* ]] ||
    fail "archive --delete does not name the full disk: $err"
listed=$(<"$WORK/inodes-ls")
said "^20240601.lbk$" "$listed" || fail "the refused archive --delete removed the day: $listed"
[[ "$listed" != *"zl-lock"* ]] || fail "a lock file was made on the full disk"
[[ $(<"$WORK/inodes-remove-rc") -eq 1 ]] || fail "extract --delete from the full disk: exit $(<"$WORK/inodes-remove-rc")"
err=$(<"$WORK/inodes-remove-err")
[[ "$err" == *"cannot be made: No space left on device"* && "$err" == *"it is only read here; nothing changed"* ]] ||
    fail "extract --delete does not say why: $err"
echo "ok"
