#!/usr/bin/env bash
# A picture that cannot be saved because the disk is full says so, in the
# system's words, and says what is there now: no picture where there was
# none, the earlier file left as it was.  The disk fills at the picture's
# first write or at its being put in place (ZL_FAULTS).
set -euo pipefail
HOST="$1"
CELL="$2"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"
readonly FULL=80070070  # ERROR_DISK_FULL as an HRESULT
readonly WORDS="(HRESULT 0x80070070 (There is not enough space on the disk.))"
# The chart engine is registered by a first run, as in use.
"$HOST" present --enc "$CELL" --scale 50000 --safety-contour 10 --out "$WORK/first.png" >/dev/null
# An earlier picture (a whole PNG, as a picture is judged by all of it).
mv first.png old.png
before=$(md5sum old.png)
while IFS='|' read -r faults file said line; do
    [[ -n "$faults" ]] || continue
    eval "args=($line)"
    set +e
    err=$(ZL_FAULTS="$faults" "$HOST" "${args[@]}" 2>&1 >/dev/null); rc=$?
    set -e
    [[ $rc -eq 1 ]] || fail "$line with $faults: exit $rc: $err"
    grep -qF "cannot write $WORK/$file: the picture cannot be saved there; $said $WORDS" <<<"$err" ||
        fail "$line with $faults: $err"
    [[ "$(md5sum old.png)" == "$before" ]] || fail "$line with $faults changed old.png"
    [[ ! -e new.png ]] || fail "$line with $faults left new.png"
done <<TABLE
fail:files.write:0:$FULL|new.png|no picture was written|screen $WORK/new.png
fail:files.rename:0:$FULL|new.png|no picture was written|screen $WORK/new.png
fail:files.write:0:$FULL|old.png|the file there is left as it was|screen $WORK/old.png
fail:files.write:0:$FULL|new.png|no picture was written|present --enc $CELL --scale 50000 --safety-contour 10 --out $WORK/new.png
TABLE
exit 0
