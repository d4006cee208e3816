# The road of one raster drawing: generated, geo-referenced volumes are
# registered, their database opened, and a chart drawn at three scales with
# update outlines and the area outside the plan marked.
echo "== Raster chart drawing"
"$HOST" hcrf-gen "$OUT/hcrf-georef" --georef > /dev/null
VOLUMES="$OUT/hcrf-georef/A1 $OUT/hcrf-georef/B"
"$HOST" raster-draw --volumes $VOLUMES --chart GB1234A --scale 1/1 --size 480x320 --outside 0 \
    --out "$OUT/raster-draw-1-1.png"
"$HOST" raster-draw --volumes $VOLUMES --chart GB1234A --scale 1/2 --size 480x320 --outside 8 \
    --out "$OUT/raster-draw-1-2.png"
"$HOST" raster-draw --volumes $VOLUMES --position 50.6,-1.45 --scale 2/1 --size 480x320 --outside 6 \
    --out "$OUT/raster-draw-2-1.png"
