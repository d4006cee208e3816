# Route planning: an empty route database, then the road of one route request.
mkdir -p "$OUT/routes"
rm -f "$OUT/routes/Routes.mdb"
"$HOST" route-db create "$OUT/routes/Routes.mdb"
"$HOST" route-demo --db "$OUT/routes/Routes.mdb" --out "$OUT/routes" | tee "$OUT/routes/route-demo.txt"
