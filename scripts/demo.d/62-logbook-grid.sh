# Log book grid control: the day after midnight recorded by the log book
# step is shown in the grid control, hosted in a window and connected to a
# recorder on the same folder; the rows it shows are printed and the window
# saved.
"$HOST" logbook-grid --folder "$OUT/logbook" --day 20240602 --out "$OUT/logbook-grid.png" \
    | tee "$OUT/logbook-grid.txt"
