# Vector chart presentation: S-58 test cells drawn through the presentation
# plug-ins (Glyphwork, Procset) into pictures with their traces; one drawn
# chart is then made into a geo-referenced raster chart volume and drawn
# back through the raster chart database.
echo "== Vector chart presentation"
S58="$(test_data s57-iho-s58)"
PRESENT="$OUT/present"
mkdir -p "$PRESENT"
for cell in AA400002 AA500001 AA400009; do
    "$HOST" present --enc "$S58/$cell/ENC_ROOT/$cell.000" --scale 22000 --safety-contour 10 \
        --trace "$PRESENT/$cell-trace.txt" --out "$PRESENT/$cell.png" | tee "$PRESENT/$cell.txt"
done
BOUNDS=$(sed -n 's/^bounds //p' "$PRESENT/AA400002.txt")
"$HOST" hcrf-gen "$PRESENT/hcrf" --image "$PRESENT/AA400002.png" --bounds "$BOUNDS"
"$HOST" raster-draw --volumes "$PRESENT/hcrf" --chart PIC0001 --scale 1/2 --size 800x900 --outside 0 \
    --out "$PRESENT/AA400002-raster.png"
