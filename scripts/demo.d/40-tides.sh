# Tides: a small tide data folder (three ports of different tide types) is
# written, its ports are listed and one day of heights with the sun and
# twilight times is printed through the tide classes of Almanac.
TIDES="$OUT/tides"
mkdir -p "$TIDES"
"$HOST" tide-gen "$TIDES/data" <<'JSON' | tee "$TIDES/gen.txt"
[
  {"name": "Semidiurnal Harbour", "latitude": 50.9, "longitude": -1.4, "zone": 0,
   "constituents": [{"number": 0, "amplitude_m": 2.9, "phase_deg": 0},
                    {"number": 29, "amplitude_m": 1.35, "phase_deg": 315.0},
                    {"number": 36, "amplitude_m": 0.45, "phase_deg": 10.0},
                    {"number": 25, "amplitude_m": 0.26, "phase_deg": 295.0},
                    {"number": 38, "amplitude_m": 0.12, "phase_deg": 8.0},
                    {"number": 15, "amplitude_m": 0.07, "phase_deg": 120.0},
                    {"number": 8, "amplitude_m": 0.08, "phase_deg": 330.0},
                    {"number": 52, "amplitude_m": 0.11, "phase_deg": 250.0}]},
  {"name": "Mixed Bay", "latitude": 37.8, "longitude": -122.5, "zone": 8,
   "constituents": [{"number": 0, "amplitude_m": 0.95, "phase_deg": 0},
                    {"number": 29, "amplitude_m": 0.58, "phase_deg": 208.2},
                    {"number": 15, "amplitude_m": 0.37, "phase_deg": 225.4},
                    {"number": 8, "amplitude_m": 0.23, "phase_deg": 208.4},
                    {"number": 36, "amplitude_m": 0.14, "phase_deg": 216.2},
                    {"number": 25, "amplitude_m": 0.12, "phase_deg": 183.2},
                    {"number": 13, "amplitude_m": 0.11, "phase_deg": 222.1}]},
  {"name": "Diurnal Gulf", "latitude": 30.4, "longitude": -87.2, "zone": 6,
   "constituents": [{"number": 0, "amplitude_m": 0.19, "phase_deg": 0},
                    {"number": 15, "amplitude_m": 0.16, "phase_deg": 52.2},
                    {"number": 8, "amplitude_m": 0.15, "phase_deg": 42.3},
                    {"number": 13, "amplitude_m": 0.05, "phase_deg": 54.9},
                    {"number": 6, "amplitude_m": 0.03, "phase_deg": 30.1},
                    {"number": 29, "amplitude_m": 0.02, "phase_deg": 170.3}]}
]
JSON
"$HOST" tides --data "$TIDES/data" --list | tee "$TIDES/ports.txt"
echo "-- Semidiurnal Harbour, 2024-06-21, hourly"
"$HOST" tides --data "$TIDES/data" --port 0 --date 2024-06-21 --step 1 | tee "$TIDES/day.txt"
