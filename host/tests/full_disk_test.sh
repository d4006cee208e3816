#!/usr/bin/env bash
# Commands that write on a disk that fills up: each says why and exits
# non-zero, lists nothing it did not write, and leaves nothing it made: no
# part of a set of volumes, no picture, no trace cut short.  The disk fills
# at a chosen step (ZL_FAULTS: a write, a rename of a file put in place).
set -euo pipefail
HOST="$1"
CELL="$2"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"
readonly FULL=80070070  # ERROR_DISK_FULL as an HRESULT

# full FAULTS PATTERN COMMAND...: the command with the disk full at the
# steps FAULTS names fails saying PATTERN, with nothing on stdout.
full() {
    local faults="$1" pattern="$2" rc out err
    shift 2
    set +e
    out=$(ZL_FAULTS="$faults" "$HOST" "$@" 2>"$WORK/err"); rc=$?
    set -e
    err=$(<"$WORK/err")
    [[ $rc -eq 1 ]] || fail "$* with $faults: exit $rc, not 1: $err"
    grep -qF -- "$pattern" <<<"$err" || fail "$* with $faults: stderr does not say \"$pattern\": $err"
    [[ -z "$out" || "$out" != */* ]] || fail "$* with $faults lists what it did not write: $out"
}

# --- hcrf-gen: the eleven volumes, whole or none --------------------------------
# The disk fills at the folder's mark (the first write), in the first
# volume, in the middle of the set and at its last damaged copy: each time
# no volume is listed and none is left.
"$HOST" hcrf-gen "$WORK/whole" >"$WORK/listed"
[[ $(wc -l <"$WORK/listed") -eq 11 ]] || fail "hcrf-gen lists $(wc -l <"$WORK/listed") volumes, not 11"
writes=$(find "$WORK/whole" -type f | wc -l)
full "fail:files.write:0:$FULL" "cannot write $WORK/vols: its mark $WORK/vols/.chart-host cannot be written (HRESULT 0x80070070 (There is not enough space on the disk.))" \
    hcrf-gen "$WORK/vols"
[[ ! -e "$WORK/vols" ]] || fail "hcrf-gen on a full disk (its mark) left $(find "$WORK/vols" | head)"
for nth in 1 2 $((writes / 2)) $((writes - 1)); do
    full "fail:files.write:$nth:$FULL" "cannot write $WORK/vols: the volumes cannot be written there (HRESULT 0x80070070 (There is not enough space on the disk.))" \
        hcrf-gen "$WORK/vols"
    [[ ! -e "$WORK/vols" ]] || fail "hcrf-gen on a full disk (write $nth) left $(find "$WORK/vols" | head)"
done
# Into a folder that was there (empty, or one hcrf-gen made before, with a
# file of the user's saved into it since): what it held stays, nothing else.
mkdir "$WORK/kept"
full "fail:files.write:$((writes / 2)):$FULL" "the volumes cannot be written there" hcrf-gen "$WORK/kept"
[[ -z "$(ls -A "$WORK/kept")" ]] || fail "hcrf-gen on a full disk left $(ls -A "$WORK/kept") in an empty folder"
rm -rf "$WORK/whole/A1-bigcount" "$WORK/whole/Z"
touch "$WORK/whole/notes.txt"
held=$(cd "$WORK/whole" && find . | sort)
full "fail:files.write:$((writes / 2)):$FULL" "the volumes cannot be written there" hcrf-gen "$WORK/whole"
[[ "$(cd "$WORK/whole" && find . | sort)" == "$held" ]] || fail "hcrf-gen on a full disk changed the names in its folder"

# --- present --trace: the trace whole or none ------------------------------------
"$HOST" present --enc "$CELL" --scale 50000 --safety-contour 10 --trace "$WORK/t.txt" --out "$WORK/p.png" >/dev/null
size=$(stat -c %s "$WORK/t.txt")
[[ $size -gt 4096 ]] || fail "the trace of the cell has only $size bytes"
rm "$WORK/t.txt" "$WORK/p.png"
# Exit, the steps that fail, what stderr says: the picture's first write
# (the trace is not written then), the trace's being put in place after
# the picture (the picture goes again), and both.
while IFS='|' read -r faults pattern; do
    [[ -n "$faults" ]] || continue
    full "$faults" "$pattern" present --enc "$CELL" --scale 50000 --safety-contour 10 \
        --trace "$WORK/t.txt" --out "$WORK/p.png"
    left=$(ls "$WORK"/t.txt* "$WORK"/p.png* 2>/dev/null || true)
    [[ -z "$left" ]] || fail "present on a full disk ($faults) left $left"
done <<TABLE
fail:files.write:0:$FULL|cannot write $WORK/p.png
fail:files.rename:1:$FULL|cannot write $WORK/t.txt: it cannot be saved there (HRESULT 0x80070070 (There is not enough space on the disk.))
fail:files.write:0:$FULL;fail:files.rename:1:$FULL|cannot write $WORK/p.png
TABLE
echo "full disk: ok"
