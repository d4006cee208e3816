# Log book: records a passage across local midnight (UTC+2) through the
# recorder and its writer thread, dumps both days' files through the day
# record store (all records, then only the positions), and packs both days
# into an archive.
LOG="$OUT/logbook"
mkdir -p "$LOG"
"$HOST" logbook --folder "$LOG" record < "$ROOT/scripts/demo.d/logbook-records.txt" | tee "$OUT/logbook.txt"
for day in 20240601 20240602; do
    echo "-- $day" | tee -a "$OUT/logbook.txt"
    "$HOST" logbook --folder "$LOG" dump "$day" | tee -a "$OUT/logbook.txt"
done
echo "-- 20240602 positions" | tee -a "$OUT/logbook.txt"
"$HOST" logbook --folder "$LOG" dump 20240602 "select * from Logbook where Type = 1 order by UTC DESC" \
    | tee -a "$OUT/logbook.txt"
"$HOST" logbook --folder "$LOG" archive "$OUT/logbook.arc" "20240601|20240602" | tee -a "$OUT/logbook.txt"
