# The chart legend of an S-58 cell at a point of its quality area, the
# object inspector on objects of the cell that carry a textual description
# and a picture, and the inspector on a plan of a generated raster chart.
# The inspector's window is saved once per tab: NAME.png shows its first
# tab, NAME-<tab>.png the others (the picture page draws the cell's TIFF).
echo "== Chart legend and object inspector"
S58="$(test_data s57-iho-s58)"
CELL="$S58/AA400012/AA400012/ENC_ROOT/AA400012.000"
"$HOST" legend --enc "$CELL" --position -32.56,60.95 | tee "$OUT/legend-AA400012.txt"
"$HOST" inspect --enc "$CELL" --object 071200000D6B0001 --out "$OUT/inspect-dredged-area.png"
"$HOST" inspect --enc "$CELL" --object 071200000E090001 --out "$OUT/inspect-buoy-picture.png"
[[ -f "$OUT/inspect-buoy-picture-pictorial-description.png" ]]
[[ -d "$OUT/hcrf-georef" ]] || "$HOST" hcrf-gen "$OUT/hcrf-georef" --georef > /dev/null
"$HOST" inspect --volumes "$OUT/hcrf-georef/A1" "$OUT/hcrf-georef/B" --chart GB1234A \
    --out "$OUT/inspect-raster-plan.png" | tee "$OUT/inspect-raster-plan.txt"
