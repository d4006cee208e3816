#!/usr/bin/env bash
# What chart-host prints is true of what the user has: the picture of an
# object stored with its cell is named by the cell's own file, never by a
# temporary copy gone when the command ends; and a text table in another
# encoding than UTF-8 is said to be one, never that its letters cannot be
# held.
set -euo pipefail
HOST="$1"
CELLDIR="$(dirname "$2")"  # the cell AA400012 with its pictures
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"

# --- inspect: the picture as the user knows it ---------------------------------
# The cell in a folder of the test's own, its picture's name in other case;
# a file of the picture's name waits in the temporary folder, so the
# inspector's copy goes under another name.
mkdir -p "$WORK/charts/My Cells" "$WORK/tmp"
cp "$CELLDIR"/AA400012.000 "$WORK/charts/My Cells/"
cp "$CELLDIR"/AA400B.TIF "$WORK/charts/My Cells/aa400b.tif"
touch "$WORK/tmp/AA400B.TIF"
# Where the cell is found, what the line names: the file beside the cell.
while IFS='|' read -r tmp cell want; do
    [[ -n "$cell" ]] || continue
    out=$(TMPDIR="$tmp" "$HOST" inspect --enc "$cell" --object 071200000E090001) || fail "inspect: exit $?: $out"
    line=$(grep "^Pictorial description:" <<<"$out")
    [[ "$line" == "Pictorial description: $want" ]] || fail "inspect of $cell (TMPDIR $tmp) names $line, not $want"
    [[ -e "${line#Pictorial description: }" ]] || fail "inspect names a file that is not there: $line"
done <<TABLE
$WORK/tmp|$WORK/charts/My Cells/AA400012.000|$WORK/charts/My Cells/aa400b.tif
$WORK|$WORK/charts/My Cells/AA400012.000|$WORK/charts/My Cells/aa400b.tif
$WORK/tmp|$CELLDIR/AA400012.000|$CELLDIR/AA400B.TIF
TABLE
[[ "$(ls "$WORK/tmp")" == AA400B.TIF ]] || fail "inspect left $(ls "$WORK/tmp") in the temporary folder"
# Beside the cell the picture's own name and others of it in other case:
# the picture shown is the file of its own name, and the line names that
# file, whatever order the folder lists them in.
mkdir -p "$WORK/charts/Cases"
cp "$CELLDIR"/AA400012.000 "$WORK/charts/Cases/"
for name in aA400B.TIF Aa400B.tif aa400b.tif AA400b.TIF AA400B.tiF; do
    cp "$CELLDIR"/AABRIDGE.PNG "$WORK/charts/Cases/$name"
done
cp "$CELLDIR"/AA400B.TIF "$WORK/charts/Cases/"
out=$(TMPDIR="$WORK/tmp" "$HOST" inspect --enc "$WORK/charts/Cases/AA400012.000" --object 071200000E090001) ||
    fail "inspect among names in other case: exit $?: $out"
line=$(grep "^Pictorial description:" <<<"$out")
[[ "$line" == "Pictorial description: $WORK/charts/Cases/AA400B.TIF" ]] ||
    fail "inspect among names in other case names $line, not the picture's own file"

# --- texts: a table that is not UTF-8 ---------------------------------------------
mkdir -p "$WORK/texts"
printf 'Main;1;Привет\r\nMain;2;Route\r\n' | iconv -f UTF-8 -t WINDOWS-1251 >"$WORK/texts/Cp1251.csv"
printf 'Main;1;Größe\r\n' | iconv -f UTF-8 -t LATIN1 >"$WORK/texts/Latin1.csv"
printf 'Main;1;Größe\r\n' >"$WORK/texts/Utf8.csv"
expect_table <<TABLE
1|chart-host texts: the text table Cp1251.csv is not UTF-8: the text Main 1 holds bytes that are no UTF-8|texts $WORK/texts Cp1251.csv M Main 1 x
1|so save it as UTF-8|texts $WORK/texts Latin1.csv M Main 1 x
1|the text Main 1 of Utf8.csv, 'Größe', has letters the code page (Windows-1251) cannot hold|texts $WORK/texts Utf8.csv M Main 1 x
TABLE
! "$HOST" texts "$WORK/texts" Cp1251.csv M Main 1 x 2>&1 | grep -q "cannot hold" ||
    fail "texts says that Cyrillic letters of a Windows-1251 table cannot be held"
# A text of the table that is plain ASCII reads the same in either encoding.
out=$("$HOST" texts "$WORK/texts" Cp1251.csv M Main 2 x) || fail "texts of an ASCII text: exit $?"
[[ "$out" == Route ]] || fail "texts of an ASCII text printed '$out'"
echo "told true: ok"
