# Draws a sample window through the headless window system and GDI and saves
# it as a PNG, to look at how the platform renders.
"$HOST" screen "$OUT/screen.png" | tee "$OUT/screen.txt"
