# Route planning by name: the same route database through XMarlinEx (its
# exchange and simulator files in a folder of its own).
"$HOST" route-demo-ex --db "$OUT/routes/Routes.mdb" --out "$OUT/routes/exchange-ex" | tee "$OUT/routes/route-demo-ex.txt"
