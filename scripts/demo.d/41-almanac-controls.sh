# Almanac's controls and views: the tide curve of a port's day with its sun
# and twilight bands and the port list (on the tide data of step 40), the
# object picture view on the S-58 test picture (plain, zoomed and shaded),
# and the safety-contour view with five and three bands.
VIEWS="$OUT/almanac-views"
mkdir -p "$VIEWS"
"$HOST" tide-curve --data "$OUT/tides/data" --port 0 --date 2024-06-21 --out "$VIEWS/tide-curve.png" \
    | tee "$VIEWS/tide-curve.txt"
"$HOST" tide-curve --data "$OUT/tides/data" --port 1 --date 2024-12-21 --step 0.5 --out "$VIEWS/tide-curve-bay.png" \
    | tee -a "$VIEWS/tide-curve.txt"
"$HOST" tide-ports --data "$OUT/tides/data" --out "$VIEWS/tide-ports.png" | tee "$VIEWS/tide-ports.txt"
PICTURE="$(test_data s57-iho-s58/AA400012/AA400012/ENC_ROOT/AA400B.TIF)"
"$HOST" picture "$PICTURE" --zoom 100 --shading 0 --out "$VIEWS/picture.png" | tee "$VIEWS/picture.txt"
"$HOST" picture "$PICTURE" --zoom 50 --shading 40 --out "$VIEWS/picture-dusk.png" | tee -a "$VIEWS/picture.txt"
"$HOST" safety-contours --contours 2,10,30 --out "$VIEWS/safety-contours.png" | tee "$VIEWS/safety-contours.txt"
"$HOST" safety-contours --contours 2,10,30 --three-bands --out "$VIEWS/safety-contours-3.png" \
    | tee -a "$VIEWS/safety-contours.txt"
