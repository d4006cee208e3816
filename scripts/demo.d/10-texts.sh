# Text lookup: a translated text from a module's table through the text
# server, and the built-in default when the table has none.
mkdir -p "$OUT/texts"
printf 'ZelmarRoutesList;2;Route name (from Marlin.csv)\r\n' > "$OUT/texts/Marlin.csv"
"$HOST" texts "$OUT/texts" Marlin.csv Marlin ZelmarRoutesList 2 "Route Name" | tee "$OUT/texts.txt"
"$HOST" texts "$OUT/texts" Marlin.csv Marlin ZelmarRoutesList 99 "Default text" | tee -a "$OUT/texts.txt"
