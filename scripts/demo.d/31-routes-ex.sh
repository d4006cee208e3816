# Route planning by name: the same route database through XMarlinEx.
"$HOST" route-demo-ex --db "$OUT/routes/Routes.mdb" --out "$OUT/routes" | tee "$OUT/routes/route-demo-ex.txt"
