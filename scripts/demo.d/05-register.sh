# Registers every built COM deliverable in the demo's registry store, so the
# later steps create their classes through the registry as a host would.
for name in ChartEngine Graticule Marl Tessel Warden Almanac Journal Radome Bathyscope Protractor Steward; do
    [[ -f "$ROOT/build/lib/lib$name.so" ]] || continue
    "$HOST" regsvr "$name" | tee -a "$OUT/regsvr.txt"
done
touch "$OUT/regsvr.txt"
