# Text lookup: registers the text server stand-in and points it at the
# demo's table folder (texts/ beside this step) for every later step, then
# looks up a translated text from a module's table and a text the table
# lacks (the built-in default).
export ZL_TEXT_FOLDER="$ROOT/scripts/demo.d/texts"
"$HOST" regsvr zltextserver >> "$OUT/regsvr.txt"
"$HOST" texts "$ZL_TEXT_FOLDER" Marlin.csv Marlin ZelmarRoutesList 2 "Route Name" | tee "$OUT/texts.txt"
"$HOST" texts "$ZL_TEXT_FOLDER" Marlin.csv Marlin ZelmarRoutesList 99 "Default text" | tee -a "$OUT/texts.txt"
