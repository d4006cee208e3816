# Raster chart media: generate HCRF volumes and read them back.
echo "== HCRF chart volumes"
"$HOST" hcrf-gen "$OUT/hcrf" | tee "$OUT/hcrf-gen.txt"
for v in A1 B Z A1-negoffset; do
    echo "-- $v"
    "$HOST" hcrf-info "$OUT/hcrf/$v" | tee "$OUT/hcrf-info-$v.txt" || true
done
