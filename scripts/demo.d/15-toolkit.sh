# The window toolkit: a form with every layout, buttons, labels and a
# tooltip, driven by a few clicks and key presses; the surfaces as PNG.
"$HOST" toolkit-demo --out "$OUT/toolkit"
