# Raster chart media: generate HCRF volumes and read them back; a volume of
# the third kind (Z) and a damaged copy (A1-negoffset) must be refused.
echo "== HCRF chart volumes"
"$HOST" hcrf-gen "$OUT/hcrf" | tee "$OUT/hcrf-gen.txt"
for v in A1 B; do
    echo "-- $v"
    "$HOST" hcrf-info "$OUT/hcrf/$v" | tee "$OUT/hcrf-info-$v.txt"
done
for v in Z A1-negoffset; do
    echo "-- $v (refused)"
    if "$HOST" hcrf-info "$OUT/hcrf/$v" > "$OUT/hcrf-info-$v.txt"; then
        echo "hcrf-info read the volume $v, which it must refuse" >&2
        exit 1
    fi
    cat "$OUT/hcrf-info-$v.txt"
done
