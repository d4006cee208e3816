# Route planning: an empty route database, then the road of one route request
# (its exchange file in a folder of its own).
mkdir -p "$OUT/routes"
rm -f "$OUT/routes/Routes.mdb"
"$HOST" route-db create "$OUT/routes/Routes.mdb"
"$HOST" route-demo --db "$OUT/routes/Routes.mdb" --out "$OUT/routes/exchange" | tee "$OUT/routes/route-demo.txt"
