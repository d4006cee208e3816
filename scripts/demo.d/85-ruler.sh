# The course ruler control: a range across north with the visir, three
# markers and two bearing sectors, drawn by the control in its host window.
echo "== Course ruler"
"$HOST" ruler --boundaries 300,60 --visir 12.5 --markers 330,20,45 --sectors 340:355,30:33 \
    --out "$OUT/ruler.png"
