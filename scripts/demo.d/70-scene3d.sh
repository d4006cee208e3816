# The road of one 3D view: soundings and land areas of an S-58 cell through
# the chart engine stand-in, a scene built by BathyscopeManager with own
# ship, a marker and a track, drawn off-screen from two directions.
echo "== 3D bathymetric view"
S58="$(test_data s57-iho-s58)"
CELL="$S58/AA400012/AA400012/ENC_ROOT/AA400012.000"
"$HOST" scene3d --enc "$CELL" --size 800x600 --out "$OUT/scene3d-aa400012.png" | tee "$OUT/scene3d.txt"
"$HOST" scene3d --enc "$CELL" --size 800x600 --alpha 200 --betta 60 --scale 1.5 \
    --out "$OUT/scene3d-aa400012-north.png" | tee -a "$OUT/scene3d.txt"
