# Tides: a small tide data folder (three ports of different tide types) is
# written, its ports are listed and one day of heights with the sun and
# twilight times is printed through the tide classes of Almanac.
TIDES="$OUT/tides"
mkdir -p "$TIDES"
"$HOST" tide-gen "$TIDES/data" < "$ROOT/scripts/demo.d/ports.json" | tee "$TIDES/gen.txt"
"$HOST" tides --data "$TIDES/data" --list | tee "$TIDES/ports.txt"
echo "-- Semidiurnal Harbour, 2024-06-21, hourly"
"$HOST" tides --data "$TIDES/data" --port 0 --date 2024-06-21 --step 1 | tee "$TIDES/day.txt"
