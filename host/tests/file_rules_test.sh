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
