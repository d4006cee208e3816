# Route planning, the visible half: the routes list, waypoint list and
# schedule controls on a route database of their own, driven by clicks and
# keys; their rows are printed and their surfaces saved as PNGs.
mkdir -p "$OUT/route-controls"
rm -f "$OUT/route-controls/Routes.mdb"
"$HOST" route-controls --db "$OUT/route-controls/Routes.mdb" --out "$OUT/route-controls" | tee "$OUT/route-controls/route-controls.txt"
