# The toolkit's controls: a grid of 1,000 rows with a column of every kind
# (sorted, scrolled and edited in place), a tab container, a choice with
# type-ahead and masked editors; the surfaces as PNG.
"$HOST" toolkit-controls-demo --out "$OUT/toolkit-controls"
