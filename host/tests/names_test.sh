#!/usr/bin/env bash
# Names outside ASCII as a user types them: a route database in a folder
# with Cyrillic letters, a text table's Cyrillic text printed in UTF-8, and
# the names the code page cannot hold refused with a message that names
# them (nothing written), never turned into "?" without a word.
set -euo pipefail
HOST="$1"
CELL="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export ZL_REGISTRY="$WORK/registry"

# A folder whose name the code page holds.
mkdir -p "$WORK/Путь"
out=$("$HOST" route-db create "$WORK/Путь/R.mdb") || fail "route-db create in Путь: $out"
[[ -s "$WORK/Путь/R.mdb" ]] || fail "no database in Путь: $(ls -a "$WORK")"
# One whose name the code page cannot hold: the components reach it by its
# alias, through the host's path and through a path handed to them in UTF-16.
mkdir -p "$WORK/Göteborg"
out=$("$HOST" route-db create "$WORK/Göteborg/R.mdb") || fail "route-db create in Göteborg: $out"
[[ -s "$WORK/Göteborg/R.mdb" ]] || fail "no database in Göteborg: $(ls -a "$WORK/Göteborg")"
out=$("$HOST" route-demo --db "$WORK/Göteborg/R.mdb" --out "$WORK/Göteborg/Ex") || fail "route-demo in Göteborg: $out"
grep -q "IXMarlin::Export  *hr=0x00000000" <<<"$out" || fail "the export into Göteborg failed: $out"
[[ -s "$WORK/Göteborg/Ex/routes.ini" ]] || fail "no exchange file in Göteborg: $(ls -a "$WORK/Göteborg")"
# A new name the code page cannot hold cannot be made through it: refused,
# saying why, and nothing made.
set +e
err=$("$HOST" route-db create "$WORK/Göteborg/Ängelholm.mdb" 2>&1 >/dev/null); rc=$?
set -e
[[ $rc -ne 0 ]] || fail "route-db create of Ängelholm.mdb exits 0"
grep -q "Göteborg/Ängelholm.mdb: a name in it has letters the code page (Windows-1251) cannot hold and does not exist" \
    <<<"$err" || fail "no reason: $err"
[[ ! -e "$WORK/Göteborg/Ängelholm.mdb" ]] || fail "Ängelholm.mdb was made"
# Raster volumes there: read, registered and drawn from.
"$HOST" hcrf-gen "$WORK/Göteborg/hcrf" >/dev/null || fail "hcrf-gen into Göteborg: exit $?"
out=$("$HOST" hcrf-info "$WORK/Göteborg/hcrf/A1") || fail "hcrf-info in Göteborg: $out"
grep -q "^volume VOLUME01" <<<"$out" || fail "hcrf-info in Göteborg: $out"
out=$("$HOST" raster-draw --volumes "$WORK/Göteborg/hcrf/A1" --chart GB1234A --out "$WORK/Göteborg/a.png") \
    || fail "raster-draw from Göteborg: $out"
[[ -s "$WORK/Göteborg/a.png" ]] || fail "raster-draw from Göteborg drew nothing"
# A chart cell there, read by the chart engine and searched for dangers.
cp "$CELL" "$WORK/Göteborg/"
out=$("$HOST" dangers --enc "$WORK/Göteborg/$(basename "$CELL")" --position -32.35,60.95 \
        --zone "-32.34,60.94;-32.34,60.96;-32.36,60.96;-32.36,60.94") || fail "dangers from Göteborg: $out"
grep -q '^dangers: [1-9]' <<<"$out" || fail "no dangers from the cell in Göteborg: $out"
# The log book in such a folder, and in a Cyrillic one: recorded and read back.
for d in Göteborg Путь; do
    printf '%s\n' "2|0|10|2024-06-01 21:50:00|2024-06-01 23:50:00|0|0|0|0|Вахта" \
        | "$HOST" logbook --folder "$WORK/$d" record >/dev/null || fail "record in $d: exit $?"
    [[ -s "$WORK/$d/20240601.lbk" ]] || fail "no day file in $d: $(ls -a "$WORK/$d")"
    out=$("$HOST" logbook --folder "$WORK/$d" dump 20240601) || fail "dump in $d: exit $?"
    grep -q "|Вахта$" <<<"$out" || fail "the remark did not come back from $d: $out"
done

# Names are found without regard to case in every script, as those of the
# code page are: typed in another case, the folder and file are reached.
mkdir -p "$WORK/Łódź Ελλάδα"
cp "$WORK/Göteborg/20240601.lbk" "$WORK/Göteborg/20240601.lbt" "$WORK/Łódź Ελλάδα/"
while read -r typed; do
    out=$("$HOST" logbook --folder "$WORK/$typed" dump 20240601 2>&1) || fail "dump in $typed: $out"
    grep -q "|Вахта$" <<<"$out" || fail "dump in $typed: $out"
    out=$("$HOST" hcrf-info "$WORK/$typed/../Göteborg/hcrf/a1" 2>&1) || fail "hcrf-info below $typed: $out"
done <<'CASES'
göteborg
GÖTEBORG
gÖtEbOrG
łódź ελλάδα
ŁÓDŹ ΕΛΛΆΔΑ
CASES
# A name found so is never made anew beside the one there.
"$HOST" screen "$WORK/ŁÓDŹ ΕΛΛΆΔΑ/shot.png" >/dev/null || fail "screen into ŁÓDŹ ΕΛΛΆΔΑ: exit $?"
[[ -s "$WORK/Łódź Ελλάδα/shot.png" && $(ls "$WORK" | grep -ci "ódź") -eq 1 ]] || fail "a second folder was made: $(ls "$WORK")"

# A name that is another only through a case mapping that is not one to one
# (dotted capital I, the Kelvin and Ångström signs, final sigma, capital
# sharp s) or through bytes that are no UTF-8 is another name: a log book
# export or a radar picture to it leaves the user's file as it was and, as
# the code page cannot make the new name, is refused, saying so.  A name
# that differs only by a one-to-one pair is the user's file: not named
# exactly, it is refused, and replaced with --replace.
OTHER="$WORK/other"
mkdir "$OTHER"
"$HOST" screen "$WORK/picture.png" >/dev/null || fail "screen: exit $?"
while IFS='|' read -r theirs typed command outcome; do
    [[ -n "$theirs" ]] || continue
    theirs="$OTHER/$(printf '%b' "$theirs")" typed="$OTHER/$(printf '%b' "$typed")"
    case "$theirs" in
        *.png) cp "$WORK/picture.png" "$theirs" ;;
        *) echo "the user's own" >"$theirs" ;;
    esac
    cp "$theirs" "$WORK/before"
    names_before=$(ls "$OTHER" | wc -l)
    case "$command" in
        export) args=(logbook --folder "$WORK/Путь" export 20240601 "$typed") ;;
        radar) args=(radar --frames 1 --out "$typed") ;;
    esac
    [[ "$outcome" == replaced ]] && args+=(--replace)
    set +e
    err=$("$HOST" "${args[@]}" 2>&1 >/dev/null); rc=$?
    set -e
    if [[ "$outcome" != replaced ]]; then
        [[ $rc -eq 1 ]] || fail "$command to $typed: exit $rc (the user's $theirs): $err"
        if [[ "$outcome" == kept ]]; then
            LC_ALL=C grep -qF "$typed: a name in it has letters the code page (Windows-1251) cannot hold and does not exist" \
                <<<"$err" || fail "$command to $typed says no reason: $err"
        else
            grep -qF "the file there is named $(basename "$theirs"), not $(basename "$typed") as typed" <<<"$err" \
                || fail "$command to $typed says no reason: $err"
        fi
        cmp -s "$theirs" "$WORK/before" || fail "$command to $typed wrote over the user's $theirs"
    else
        [[ $rc -eq 0 ]] || fail "$command to $typed: exit $rc: $err"
        ! cmp -s "$theirs" "$WORK/before" || fail "$command to $typed did not replace $theirs"
    fi
    [[ $(ls "$OTHER" | wc -l) -eq $names_before ]] || fail "$command to $typed made a name: $(ls "$OTHER")"
done <<'CASES'
izmir.txt|\u0130zmir.txt|export|kept
izmir.png|\u0130zmir.png|radar|kept
kelvin.txt|\u212Aelvin.txt|export|kept
\u00E5land.txt|\u212Bland.txt|export|kept
r\xE8sum\xE8.txt|r\xE9sum\xE9.txt|export|kept
\u03BA\u03CC\u03C3\u03BC\u03BF\u03C2.txt|\u039A\u038C\u03A3\u039C\u039F\u03A3.txt|export|kept
stra\u00DFe.txt|STRA\u1E9EE.txt|export|kept
\u00E5land.txt|\u00C5LAND.txt|export|refused
\u0142\u00F3d\u017A.png|\u0141\u00D3D\u0179.png|radar|refused
\u00E5land.txt|\u00C5LAND.txt|export|replaced
\u0142\u00F3d\u017A.png|\u0141\u00D3D\u0179.png|radar|replaced
CASES

# A table text the code page holds comes out in UTF-8 (not in the code
# page's bytes), and so does the default.
mkdir -p "$WORK/texts"
printf 'Section;1;Путь\r\n' >"$WORK/texts/T.csv"
out=$("$HOST" texts "$WORK/texts" T.csv Module Section 1 "x") || fail "texts: exit $?"
[[ "$out" == "Путь" ]] || fail "texts printed '$out' ($(printf '%s' "$out" | od -An -tx1))"
out=$("$HOST" texts "$WORK/texts" T.csv Module Section 2 "Маршрут") || fail "texts default: exit $?"
[[ "$out" == "Маршрут" ]] || fail "texts default printed '$out'"

# Tide files there: written, and read by the tide database from its UTF-16 path.
ports='[{"name": "Мурманск", "latitude": 68.97, "longitude": 33.05, "zone": 3,
         "constituents": [{"number": 1, "amplitude_m": 0.1, "phase_deg": 10}]}]'
printf '%s' "$ports" | "$HOST" tide-gen "$WORK/Göteborg/tides" >/dev/null || fail "tide-gen into Göteborg: exit $?"
out=$("$HOST" tides --data "$WORK/Göteborg/tides" --list) || fail "tides from Göteborg: $out"
grep -q "Мурманск" <<<"$out" || fail "tides from Göteborg: $out"

# A port name the tide files cannot hold is refused by name; nothing is written.
ports='[{"name": "Göteborg Drøbak", "latitude": 57.7, "longitude": 11.9, "zone": 1,
         "constituents": [{"number": 1, "amplitude_m": 0.1, "phase_deg": 10}]}]'
set +e
err=$(printf '%s' "$ports" | "$HOST" tide-gen "$WORK/tides" 2>&1 >/dev/null); rc=$?
set -e
[[ $rc -ne 0 ]] || fail "tide-gen of Göteborg Drøbak exits 0"
grep -q 'port name "Göteborg Drøbak" has letters the code page' <<<"$err" || fail "tide-gen names no reason: $err"
[[ ! -e "$WORK/tides" ]] || fail "tide-gen wrote $(ls "$WORK/tides")"
# A Cyrillic name is written.
ports='[{"name": "Мурманск", "latitude": 68.97, "longitude": 33.05, "zone": 3,
         "constituents": [{"number": 1, "amplitude_m": 0.1, "phase_deg": 10}]}]'
out=$(printf '%s' "$ports" | "$HOST" tide-gen "$WORK/tides") || fail "tide-gen of Мурманск: $out"
grep -q "1 ports written" <<<"$out" || fail "tide-gen: $out"
# Log book remarks: a Cyrillic one comes back whole from dump; one with
# letters the code page cannot hold is named and left out, not stored as "?".
mkdir -p "$WORK/log"
set +e
err=$(printf '%s\n' "2|0|10|2024-06-01 21:50:00|2024-06-01 23:50:00|0|0|0|0|Вахта сдана" \
        "2|0|10|2024-06-01 21:51:00|2024-06-01 23:51:00|0|0|0|0|Café über" \
      | "$HOST" logbook --folder "$WORK/log" record 2>&1 >/dev/null); rc=$?
set -e
grep -q "line 2: letters the code page (Windows-1251) cannot hold; left out" <<<"$err" || fail "record: $err"
out=$("$HOST" logbook --folder "$WORK/log" dump 20240601) || fail "dump: exit $?"
grep -q "|Вахта сдана$" <<<"$out" || fail "the Cyrillic remark did not come back: $out"
! grep -q "Caf" <<<"$out" || fail "the refused line was stored: $out"
echo "names: ok"
