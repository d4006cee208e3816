# The road of one safety check on an S-58 test cell: the chart engine reads
# the cell, the safety check object searches a zone of about 1.2 by 1 nautical
# miles around own ship, and every danger is listed with its distance,
# course and bearing sectors; then only the dangers of three classes.
echo "== Dangers around own ship"
S58="$(test_data s57-iho-s58)"
CELL="$S58/AA400002/ENC_ROOT/AA400002.000"
ZONE="-32.34,60.94;-32.34,60.96;-32.36,60.96;-32.36,60.94"
"$HOST" dangers --enc "$CELL" --position -32.35,60.95 --zone "$ZONE" | tee "$OUT/dangers.txt"
"$HOST" dangers --enc "$CELL" --position -32.35,60.95 --zone "$ZONE" --classes BOYCAR,BOYSPP,DEPCNT \
    --scale 1,100000 | tee "$OUT/dangers-classes.txt"
grep -q '^dangers: [1-9]' "$OUT/dangers.txt"
