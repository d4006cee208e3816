# Log book: records a passage across local midnight (UTC+2) through the
# recorder and its writer thread, dumps both days' files through the day
# record store (all records, then only the positions), and packs both days
# into an archive.
LOG="$OUT/logbook"
mkdir -p "$LOG"
cat > "$OUT/logbook-records.txt" <<'LINES'
2|0|10|2024-06-01 21:50:00|2024-06-01 23:50:00|0|0|0|0|Voyage Kiel - Gedser
1|0|1|2024-06-01 21:55:00|2024-06-01 23:55:00|10.250000|54.500000|90.000000|12.000000|
4|0|29|2024-06-01 21:59:30|2024-06-01 23:59:30|0|0|0|0|Watch handed over at midnight
1|0|1|2024-06-01 22:00:30|2024-06-02 00:00:30|10.300000|54.500000|91.000000|12.500000|
3|1|14|2024-06-01 22:05:00|2024-06-02 00:05:00|10.400000|54.520000|270.000000|8.000000|7; 0.8; 12
1|0|1|2024-06-01 22:10:00|2024-06-02 00:10:00|10.380000|54.490000|92.000000|12.400000|
LINES
"$HOST" logbook --folder "$LOG" record < "$OUT/logbook-records.txt" | tee "$OUT/logbook.txt"
for day in 20240601 20240602; do
    echo "-- $day" | tee -a "$OUT/logbook.txt"
    "$HOST" logbook --folder "$LOG" dump "$day" | tee -a "$OUT/logbook.txt"
done
echo "-- 20240602 positions" | tee -a "$OUT/logbook.txt"
"$HOST" logbook --folder "$LOG" dump 20240602 "select * from Logbook where Type = 1 order by UTC DESC" \
    | tee -a "$OUT/logbook.txt"
"$HOST" logbook --folder "$LOG" archive "$OUT/logbook.arc" "20240601|20240602" | tee -a "$OUT/logbook.txt"
