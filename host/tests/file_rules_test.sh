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
leftovers() { find "$OUT" -name '*.zlpart' | sort; }
mode() { stat -c %a "$1"; }

# Killed at its first write, inside the replacement of the export file.
export_to "$OUT/day.txt"
cp "$OUT/day.txt" "$WORK/expected.txt"
set +e
ZL_FAULTS='kill:files.write:0' "$HOST" logbook --folder "$LOG" export 20240601 "$OUT/day.txt" >/dev/null 2>&1
rc=$?
set -e
[[ $rc -eq 137 ]] || fail "the export to be killed: exit $rc"
[[ -n "$(leftovers)" ]] || fail "the killed export left no aside file"
cmp -s "$OUT/day.txt" "$WORK/expected.txt" || fail "the killed export changed the file"
export_to "$OUT/day.txt"
[[ -z "$(leftovers)" ]] || fail "the next export left $(leftovers)"

# New files take the umask; a replaced file keeps its mode (and, for root,
# another user's file stays that user's).
(umask 077 && export_to "$OUT/private.txt")
[[ $(mode "$OUT/private.txt") == 600 ]] || fail "a new export under umask 077: mode $(mode "$OUT/private.txt")"
(umask 022 && export_to "$OUT/shared.txt")
[[ $(mode "$OUT/shared.txt") == 644 ]] || fail "a new export under umask 022: mode $(mode "$OUT/shared.txt")"
chmod 664 "$OUT/day.txt"
(umask 077 && export_to "$OUT/day.txt")
[[ $(mode "$OUT/day.txt") == 664 ]] || fail "a replaced export: mode $(mode "$OUT/day.txt")"
if [[ $(id -u) -eq 0 ]]; then
    chown 65534:65534 "$OUT/day.txt"
    export_to "$OUT/day.txt"
    [[ $(stat -c %u:%g "$OUT/day.txt") == 65534:65534 ]] || fail "a replaced export: owner $(stat -c %u:%g "$OUT/day.txt")"
fi

# A name of 255 bytes, new and replaced.
long="$OUT/$(printf 'n%.0s' {1..251}).txt"
export_to "$long"
export_to "$long"
cmp -s "$long" "$WORK/expected.txt" || fail "the export to a name of 255 bytes"

# Through a symbolic link, absolute and relative.
ln -s "$OUT/real/a.txt" "$OUT/absolute.txt"
ln -s real/r.txt "$OUT/relative.txt"
for link in absolute relative; do
    export_to "$OUT/$link.txt"
    [[ -L "$OUT/$link.txt" ]] || fail "the export replaced the link $link.txt"
    cmp -s "$OUT/$link.txt" "$WORK/expected.txt" || fail "the export through the link $link.txt"
done
[[ -f "$OUT/real/a.txt" && -f "$OUT/real/r.txt" ]] || fail "the links' files: $(ls "$OUT/real")"
[[ -z "$(leftovers)" ]] || fail "left behind: $(leftovers)"

# --- what an output may replace ------------------------------------------------
# A file there is replaced only when it was named exactly as typed and is of
# the output's own kind, or with --replace; a store's file never.  Each
# refusal names the file and how to go on, and leaves it byte for byte.
CELL="$2"
HOME_="$WORK/home"
mkdir -p "$WORK/kept" "$HOME_/L" "$HOME_/Documents" "$HOME_/Pictures"
cp "$LOG"/20240601.lbk "$LOG"/20240601.lbt "$HOME_/L/"
cp "$LOG"/20240601.lbk "$HOME_/L/20240602.lbk"
cp "$LOG"/20240601.lbt "$HOME_/L/20240602.lbt"
"$HOST" logbook --folder "$HOME_/L" archive "$HOME_/L/keep.arc" 20240601 >/dev/null || fail "archive of a day"
echo "my notes" >"$HOME_/Documents/notes.txt"
printf 'port,tide\nKiel,0.3\n' >"$HOME_/Documents/KIEL.CSV"
"$HOST" screen "$HOME_/Pictures/Screen.PNG" >/dev/null || fail "screen"
cp "$HOME_/Pictures/Screen.PNG" "$HOME_/Pictures/RADAR.png"
# refused EXIT SAYS FILE -- ARGS: the command exits EXIT saying SAYS, and
# FILE is byte for byte as it was (as this shell first met it: each refusal
# checks it); no name is added beside it.
refused() {
    local want="$1" says="$2" file="$3"
    local kept="$WORK/kept/$BASHPID/${file//\//%}"
    shift 4
    [[ -e "$kept" ]] || { mkdir -p "$WORK/kept/$BASHPID" && cp "$file" "$kept"; }
    local before=("${file%/*}"/* "${file%/*}"/.[!.]*) after
    expect "$want" "$says" "$@"
    cmp -s "$file" "$kept" || fail "$*: $file was changed"
    after=("${file%/*}"/* "${file%/*}"/.[!.]*)
    [[ "${after[*]}" == "${before[*]}" ]] || fail "$*: a name was added: ${after[*]}"
}
D="$HOME_/L"
export_day() { echo logbook --folder "$D" export 20240601 "$@"; }
while IFS='|' read -r says file line; do
    [[ -n "$says" ]] || continue
    eval "args=($line)"
    refused 1 "$says" "$file" -- "${args[@]}"
done <<CASES
cannot write $D/20240602.lbk: it is a log book day file, a file of a store|$D/20240602.lbk|$(export_day "$D/20240602.LBK")
it is a log book day file|$D/20240602.lbk|$(export_day "$D/20240602.lbk" --replace)
it is a log book day file|$D/20240601.lbt|present --enc "$CELL" --scale 50000 --safety-contour 10 --trace "$D/20240601.lbt" --out "$WORK/p.png"
cannot write $D/keep.arc: it is a log book archive, a file of a store|$D/keep.arc|$(export_day "$D/keep.arc" --replace)
the file there is named notes.txt, not NOTES.TXT as typed|$HOME_/Documents/notes.txt|$(export_day "$HOME_/Documents/NOTES.TXT")
the file there is no log book day's text export|$HOME_/Documents/notes.txt|$(export_day "$HOME_/Documents/notes.txt")
the file there is named KIEL.CSV, not kiel.csv as typed, and an output replaces only a file named exactly|$HOME_/Documents/KIEL.CSV|$(export_day "$HOME_/Documents/kiel.csv")
the file there is named Screen.PNG, not screen.png as typed|$HOME_/Pictures/Screen.PNG|screen "$HOME_/Pictures/screen.png"
the file there is named RADAR.png, not radar.png as typed|$HOME_/Pictures/RADAR.png|radar --frames 1 --out "$HOME_/Pictures/radar.png"
CASES
"$HOST" logbook --folder "$D" dump 20240602 >/dev/null || fail "the day file 20240602 cannot be read after the refusals"
"$HOST" logbook --folder "$D" list "$D/keep.arc" >/dev/null || fail "the archive cannot be listed after the refusals"
# What the rule allows: a name typed exactly of the output's own kind (a run
# again), and a name in another case or of another kind with --replace.
export_to "$HOME_/Documents/day.txt"
export_to "$HOME_/Documents/day.txt" || fail "an export again over its own file"
"$HOST" logbook --folder "$LOG" export 20240601 "$HOME_/Documents/notes.txt" --replace >/dev/null \
    || fail "an export over notes.txt with --replace"
cmp -s "$HOME_/Documents/notes.txt" "$WORK/expected.txt" || fail "--replace did not write the export over notes.txt"
"$HOST" screen "$HOME_/Pictures/Screen.PNG" >/dev/null || fail "a picture again over its own file"
"$HOST" screen "$HOME_/Pictures/screen.png" --replace >/dev/null || fail "a picture over Screen.PNG with --replace"
[[ "$(ls "$HOME_/Pictures")" == "$(printf 'RADAR.png\nScreen.PNG')" ]] || fail "pictures: $(ls "$HOME_/Pictures")"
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
    local kind replace line theirs leaf typed says other store
    IFS='|' read -r kind replace line <<<"$1"
    theirs="$WORK/theirs/$kind.TXT"
    [[ $kind == Picture ]] && theirs="$WORK/theirs/$kind.PNG"
    leaf="${theirs##*/}"
    typed="$WORK/theirs/${leaf,,}"
    eval "args=(${line//@OUT@/$typed})"
    says="not ${leaf,,} as typed"
    [[ $kind == Archive ]] && says="no log book archive"
    refused 1 "$says" "$theirs" -- "${args[@]}"
    # Named exactly, but holding what the output does not write.
    other="$WORK/theirs/notes.png"
    [[ $kind == Picture ]] || other="$WORK/theirs/photo.txt"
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
