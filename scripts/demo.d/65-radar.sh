# Radar overlay: the overlay is started on the simulated radar processor,
# receives frames of a turning antenna over a coastline with moving targets,
# prints its events and draws the echoes through a Mercator projection and a
# viewport; once at a 2-mile range and once at 4 miles with the night palette.
"$HOST" radar --frames 32 --out "$OUT/radar.png" | tee "$OUT/radar.txt"
"$HOST" radar --frames 16 --range 7408 --palette-set 4 --out "$OUT/radar-night.png" | tee "$OUT/radar-night.txt"
