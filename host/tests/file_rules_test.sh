#!/usr/bin/env bash
# The files chart-host writes, as a user meets them: a command killed while
# it replaces a file leaves an aside file that the next run writing that file
# removes; new files take the user's umask, replaced ones keep their mode and
# owner; a name of 255 bytes is written; a file reached through a symbolic
# link is written through it, and the link stays a link.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
LOG="$WORK/log"
OUT="$WORK/out"
mkdir "$LOG" "$OUT" "$OUT/real"
"$HOST" logbook --folder "$LOG" record >/dev/null <<'LINES'
1|0|1|2024-06-01 09:00:00|2024-06-01 11:00:00|10|54|90|12|one
LINES
export_to() { "$HOST" logbook --folder "$LOG" export 20240601 "$1" >/dev/null; }
# The aside files below $OUT, into the array aside: globbed by the shell, as
# find and sort would be two processes a look.
leftovers() {
    shopt -s globstar dotglob nullglob
    aside=("$OUT"/**/*.zlpart)
    shopt -u globstar dotglob nullglob
}
# as_expected FILE: FILE holds the export's bytes.  The export is text, so
# the shell compares it itself (rather than a cmp each time); a NUL, which
# no shell string holds, ends read early with 0.
as_expected() {
    local got
    ! IFS= read -r -d '' got <"$1" && [[ "$got" == "$EXPECTED" ]]
}

# Killed at its first write, inside the replacement of the export file.
export_to "$OUT/day.txt"
cp "$OUT/day.txt" "$WORK/expected.txt"
slurp EXPECTED "$WORK/expected.txt"
set +e
ZL_FAULTS='kill:files.write:0' "$HOST" logbook --folder "$LOG" export 20240601 "$OUT/day.txt" >/dev/null 2>&1
rc=$?
set -e
[[ $rc -eq 137 ]] || fail "the export to be killed: exit $rc"
leftovers
((${#aside[@]})) || fail "the killed export left no aside file"
as_expected "$OUT/day.txt" || fail "the killed export changed the file"
export_to "$OUT/day.txt"
leftovers
((${#aside[@]} == 0)) || fail "the next export left ${aside[*]}"

# New files take the umask; a replaced file keeps its mode (and, for root,
# another user's file stays that user's).  The exports share one shell for
# their masks, and one stat reads the three modes after.
(
    umask 077 && export_to "$OUT/private.txt"
    umask 022 && export_to "$OUT/shared.txt"
    chmod 664 "$OUT/day.txt"
    umask 077 && export_to "$OUT/day.txt"
)
declare -A mode=()
while read -r bits name; do
    mode[$name]=$bits
done <<<"$(stat -c '%a %n' "$OUT/private.txt" "$OUT/shared.txt" "$OUT/day.txt")"
[[ ${mode[$OUT/private.txt]-} == 600 ]] || fail "a new export under umask 077: mode ${mode[$OUT/private.txt]-}"
[[ ${mode[$OUT/shared.txt]-} == 644 ]] || fail "a new export under umask 022: mode ${mode[$OUT/shared.txt]-}"
[[ ${mode[$OUT/day.txt]-} == 664 ]] || fail "a replaced export: mode ${mode[$OUT/day.txt]-}"
if [[ $EUID -eq 0 ]]; then
    chown 65534:65534 "$OUT/day.txt"
    export_to "$OUT/day.txt"
    owner=$(stat -c %u:%g "$OUT/day.txt") || true
    [[ $owner == 65534:65534 ]] || fail "a replaced export: owner $owner"
fi

# A name of 255 bytes, new and replaced.
printf -v long 'n%.0s' {1..251}
long="$OUT/$long.txt"
export_to "$long"
export_to "$long"
as_expected "$long" || fail "the export to a name of 255 bytes"

# Through a symbolic link, absolute and relative.
ln -s "$OUT/real/a.txt" "$OUT/absolute.txt"
ln -s real/r.txt "$OUT/relative.txt"
for link in absolute relative; do
    export_to "$OUT/$link.txt"
    [[ -L "$OUT/$link.txt" ]] || fail "the export replaced the link $link.txt"
    as_expected "$OUT/$link.txt" || fail "the export through the link $link.txt"
done
[[ -f "$OUT/real/a.txt" && -f "$OUT/real/r.txt" ]] || fail "the links' files: $(ls "$OUT/real")"
leftovers
((${#aside[@]} == 0)) || fail "left behind: ${aside[*]}"

# --- what an output may replace ------------------------------------------------
# A file there is replaced only when it was named exactly as typed and is of
# the output's own kind, or with --replace; a store's file never.  Each
# refusal names the file and how to go on, and leaves it byte for byte.
CELL="$2"
HOME_="$WORK/home"
mkdir -p "$HOME_/L" "$HOME_/Documents" "$HOME_/Pictures"
cp "$LOG"/20240601.lbk "$LOG"/20240601.lbt "$HOME_/L/"
cp "$LOG"/20240601.lbk "$HOME_/L/20240602.lbk"
cp "$LOG"/20240601.lbt "$HOME_/L/20240602.lbt"
"$HOST" logbook --folder "$HOME_/L" archive "$HOME_/L/keep.arc" 20240601 >/dev/null || fail "archive of a day"
echo "my notes" >"$HOME_/Documents/notes.txt"
printf 'port,tide\nKiel,0.3\n' >"$HOME_/Documents/KIEL.CSV"
"$HOST" screen "$HOME_/Pictures/Screen.PNG" >/dev/null || fail "screen"
cp "$HOME_/Pictures/Screen.PNG" "$HOME_/Pictures/RADAR.png"
# A refusal leaves the file it is pointed at byte for byte as it was.
# Rather than a copy and a cmp for each refusal (three processes), keep
# FILE... sums the files the refusals to come are pointed at, and unchanged
# sums those refused at since and compares each with its kept sum: one
# md5sum each.  A file about to be refused at again is checked first, so
# that a change is laid to the one refusal that made it.  (The sums are
# written in a folder of their own: the refusals check the names beside
# the files they are pointed at, $WORK/routes.mdb among them.)
declare -A kept_sum=() refused_by=()
refused_at=()
mkdir "$WORK/sums"
sums_of() {  # sums_of VAR FILE...: VAR[FILE] is FILE's sum (none if unread)
    local -n into_=$1
    local line lines sums="$WORK/sums/$BASHPID"  # this shell's, not md5sum's
    shift
    md5sum -- "$@" >"$sums" 2>/dev/null || true
    mapfile -t lines <"$sums"
    for line in "${lines[@]}"; do into_[${line#*  }]=${line%%  *}; done
}
keep() {
    kept_sum=() refused_by=() refused_at=()
    sums_of kept_sum "$@"
}
unchanged() {
    local file
    local -A now=()
    ((${#refused_at[@]})) || return 0
    sums_of now "${refused_at[@]}"
    for file in "${refused_at[@]}"; do
        [[ -n ${now[$file]-} && ${now[$file]} == "${kept_sum[$file]-}" ]] || fail "${refused_by[$file]}: $file was changed"
    done
    refused_by=() refused_at=()
}
# refused EXIT SAYS FILE -- ARGS: the command exits EXIT saying SAYS, and
# FILE stays byte for byte as it was kept (checked by unchanged); no name
# is added beside it.
refused() {
    local want="$1" says="$2" file="$3"
    shift 4
    [[ -n ${kept_sum[$file]+kept} ]] || fail "$*: $file was not kept before it was refused"
    [[ -z ${refused_by[$file]+refused} ]] || unchanged
    local before=("${file%/*}"/* "${file%/*}"/.[!.]*) after
    expect "$want" "$says" "$@"
    [[ -f "$file" ]] || fail "$*: $file was changed"
    refused_by[$file]="$*"
    refused_at+=("$file")
    after=("${file%/*}"/* "${file%/*}"/.[!.]*)
    [[ "${after[*]}" == "${before[*]}" ]] || fail "$*: a name was added: ${after[*]}"
}
D="$HOME_/L"
EXPORT_DAY="logbook --folder \"$D\" export 20240601"
mapfile -t cases <<CASES
cannot write $D/20240602.lbk: it is a log book day file, a file of a store|$D/20240602.lbk|$EXPORT_DAY "$D/20240602.LBK"
it is a log book day file|$D/20240602.lbk|$EXPORT_DAY "$D/20240602.lbk" --replace
it is a log book day file|$D/20240601.lbt|present --enc "$CELL" --scale 50000 --safety-contour 10 --trace "$D/20240601.lbt" --out "$WORK/p.png"
cannot write $D/keep.arc: it is a log book archive, a file of a store|$D/keep.arc|$EXPORT_DAY "$D/keep.arc" --replace
the file there is named notes.txt, not NOTES.TXT as typed|$HOME_/Documents/notes.txt|$EXPORT_DAY "$HOME_/Documents/NOTES.TXT"
the file there is no log book day's text export|$HOME_/Documents/notes.txt|$EXPORT_DAY "$HOME_/Documents/notes.txt"
the file there is named KIEL.CSV, not kiel.csv as typed, and an output replaces only a file named exactly|$HOME_/Documents/KIEL.CSV|$EXPORT_DAY "$HOME_/Documents/kiel.csv"
the file there is named Screen.PNG, not screen.png as typed|$HOME_/Pictures/Screen.PNG|screen "$HOME_/Pictures/screen.png"
the file there is named RADAR.png, not radar.png as typed|$HOME_/Pictures/RADAR.png|radar --frames 1 --out "$HOME_/Pictures/radar.png"
CASES
files=()
for case in "${cases[@]}"; do
    IFS='|' read -r says file line <<<"$case"
    [[ -z "$says" ]] || files+=("$file")
done
keep "${files[@]}"
for case in "${cases[@]}"; do
    IFS='|' read -r says file line <<<"$case"
    [[ -n "$says" ]] || continue
    eval "args=($line)"
    refused 1 "$says" "$file" -- "${args[@]}"
done
unchanged
"$HOST" logbook --folder "$D" dump 20240602 >/dev/null || fail "the day file 20240602 cannot be read after the refusals"
"$HOST" logbook --folder "$D" list "$D/keep.arc" >/dev/null || fail "the archive cannot be listed after the refusals"
# What the rule allows: a name typed exactly of the output's own kind (a run
# again), and a name in another case or of another kind with --replace.
export_to "$HOME_/Documents/day.txt"
export_to "$HOME_/Documents/day.txt" || fail "an export again over its own file"
"$HOST" logbook --folder "$LOG" export 20240601 "$HOME_/Documents/notes.txt" --replace >/dev/null \
    || fail "an export over notes.txt with --replace"
as_expected "$HOME_/Documents/notes.txt" || fail "--replace did not write the export over notes.txt"
"$HOST" screen "$HOME_/Pictures/Screen.PNG" >/dev/null || fail "a picture again over its own file"
"$HOST" screen "$HOME_/Pictures/screen.png" --replace >/dev/null || fail "a picture over Screen.PNG with --replace"
shopt -s nullglob
pictures=("$HOME_/Pictures"/*)
shopt -u nullglob
printf -v listed '%s\n' "${pictures[@]##*/}"
[[ "$listed" == $'RADAR.png\nScreen.PNG\n' ]] || fail "pictures: $listed"
for run in 1 2; do
    "$HOST" present --enc "$CELL" --scale 50000 --safety-contour 10 --trace "$WORK/trace.txt" --out "$WORK/p.png" \
        >/dev/null || fail "present with its trace, run $run"
done

# --- every command that writes an output, pointed at what it may not replace --
# Each command of the table, its output given as @OUT@ (KIND: the output's
# own kind, of which the user's file in another case is made), is pointed at
# that file by a name that matches it only by case, at a file of another
# kind named exactly, and, with --replace, at each store's files and at a
# new name of a day file.  Every run must refuse, leaving the file as it was.
# The commands are tried four at a time: a loaded machine makes each of
# their many short processes wait.
"$HOST" route-db create "$WORK/routes.mdb" >/dev/null || fail "route-db create"
"$HOST" stowage --name RULES --folder "$(dirname "$CELL")" >/dev/null || fail "stowage"
STORES=("$D/20240601.lbk" "$D/20240601.lbt" "$D/.zl-lock" "$D/keep.arc" "$ZL_REGISTRY/HKLM.hive" "$WORK/routes.mdb")
[[ -s "$ZL_REGISTRY/HKLM.hive" && -e "$D/.zl-lock" ]] || fail "no store files: $(ls -A "$ZL_REGISTRY" "$D")"
mkdir "$WORK/theirs"
cp "$HOME_/Pictures/Screen.PNG" "$WORK/theirs/Picture.PNG"
cp "$WORK/expected.txt" "$WORK/theirs/Export.TXT"
cp "$WORK/trace.txt" "$WORK/theirs/Trace.TXT"
printf 'not an archive\n' >"$WORK/theirs/Archive.TXT"
echo "my notes" >"$WORK/theirs/notes.png"
cp "$HOME_/Pictures/Screen.PNG" "$WORK/theirs/photo.txt"
# pointed LINE: the refusals of the table's line "KIND|REPLACE|COMMAND".
pointed() {
    local kind replace line theirs leaf typed says other store stores=()
    IFS='|' read -r kind replace line <<<"$1"
    theirs="$WORK/theirs/$kind.TXT"
    [[ $kind == Picture ]] && theirs="$WORK/theirs/$kind.PNG"
    other="$WORK/theirs/notes.png"
    [[ $kind == Picture ]] || other="$WORK/theirs/photo.txt"
    for store in "${STORES[@]}"; do
        if [[ -e "$store" ]]; then stores+=("$store"); fi
    done
    keep "$theirs" "$other" "${stores[@]}"
    leaf="${theirs##*/}"
    typed="$WORK/theirs/${leaf,,}"
    eval "args=(${line//@OUT@/$typed})"
    says="not ${leaf,,} as typed"
    [[ $kind == Archive ]] && says="no log book archive"
    refused 1 "$says" "$theirs" -- "${args[@]}"
    # Named exactly, but holding what the output does not write.
    eval "args=(${line//@OUT@/$other})"
    refused 1 "the file there is no " "$other" -- "${args[@]}"
    for store in "${STORES[@]}" "$D/20240609.LBX"; do
        [[ $kind == Archive && $store == *.arc ]] && continue
        eval "args=(${line//@OUT@/$store} $replace)"
        if [[ -e "$store" ]]; then
            refused 1 "a file of a store, which no output writes over, whatever the options" "$store" -- "${args[@]}"
        else
            expect 1 "a log book day file would have that name" "${args[@]}"
            [[ ! -e "$store" ]] || fail "${args[*]}: made $store"
        fi
    done
    unchanged
}
mapfile -t commands <<'COMMANDS'
Picture|--replace|screen @OUT@
Picture|--replace|radar --frames 1 --out @OUT@
Picture|--replace|picture "$WORK/none.tif" --out @OUT@
Picture|--replace|safety-contours --contours 5,10,20 --out @OUT@
Picture|--replace|inspect --enc "$CELL" --object 0123456789ABCDEF --out @OUT@
Picture|--replace|logbook-grid --folder "$LOG" --day 20240601 --out @OUT@
Picture|--replace|present --enc "$CELL" --scale 50000 --safety-contour 10 --out @OUT@
Picture|--replace|raster-draw --volumes "$WORK/none" --chart GB1234A --out @OUT@
Picture|--replace|ruler --boundaries 0,90 --visir 45 --out @OUT@
Picture|--replace|scene3d --soundings "$WORK/none.txt" --size 64x64 --out @OUT@
Picture|--replace|tide-curve --data "$WORK/none" --port 0 --date 2024-06-01 --out @OUT@
Picture|--replace|tide-ports --data "$WORK/none" --out @OUT@
Trace|--replace|present --enc "$CELL" --scale 50000 --safety-contour 10 --trace @OUT@ --out "$WORK/p.png"
Export|--replace|logbook --folder "$LOG" export 20240601 @OUT@
Archive||logbook --folder "$LOG" archive @OUT@ 20240601
COMMANDS
at_once pointed "${commands[@]}"
echo "file rules: ok"
