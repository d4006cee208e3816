#!/usr/bin/env bash
# What chart-host says when it cannot do its work: every line is the
# command's own ("chart-host COMMAND: …") and names in words what failed and
# why, never a bare code; options and help are answered by name; a picture
# never replaces a file that is no picture; and a command that finds its
# servers registered writes nothing to the registry store, so that a store
# that cannot be written does not stop it.
set -euo pipefail
HOST="$1"
CELL="$2"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"
ZONE='-32.34,60.94;-32.34,60.96;-32.36,60.96;-32.36,60.94'

# Each line of stderr is the command's, and no line is a bare code.
own_lines() {  # own_lines COMMAND TEXT
    local line
    while IFS= read -r line; do
        [[ -z "$line" || "$line" == "usage: chart-host $1 "* || "$line" == "chart-host $1: "* ]] ||
            fail "$1: a line not its own: '$line'"
        ! grep -q "no system text\|(S_FALSE)\|: [0-9]\+$\|0x[0-9A-F]\{8\} *$" <<<"$line" || fail "$1: a bare code: '$line'"
    done <<<"$2"
}

# help COMMAND is the command's help; options given as --opt=value or
# without their value are named.
out=$("$HOST" help dangers) || fail "help dangers: exit $?"
[[ "$(head -1 <<<"$out")" == "usage: chart-host dangers --enc "* ]] || fail "help dangers: $out"
! grep -q "^  ruler " <<<"$out" || fail "help dangers prints the whole list"
expect 2 "unknown command 'nosuch'" help nosuch
expect_table <<TABLE
2|chart-host ruler: '--out=x.png': an option's value is the next word (--out x.png)|ruler --boundaries 1,2 --visir 1 --out=x.png
2|chart-host ruler: --visir takes a value, and none is given|ruler --boundaries 1,2 --visir --out x.png
2|chart-host ruler: --out takes a value, and none is given|ruler --boundaries 1,2 --visir 1 --out
2|chart-host logbook-grid: --day takes a value, and none is given|logbook-grid --folder . --day
2|chart-host stowage: '--cache=yes': an option's value is the next word (--cache); --cache takes no value|stowage --name N --folder . --cache=yes
2|chart-host dangers: '--zone=1,1;2,2;3,1'|dangers --enc $CELL '--zone=1,1;2,2;3,1'
TABLE
[[ ! -e x.png ]] || fail "a refused option line drew"

# A picture over a file that is no picture: refused, the file kept.
echo "my notes" >notes.png
expect 1 "cannot write $WORK/notes.png: the file there is no PNG picture" screen notes.png
[[ "$(cat notes.png)" == "my notes" ]] || fail "screen replaced a file that is no picture"
"$HOST" screen shot.png >/dev/null || fail "screen to a new file: exit $?"
"$HOST" screen shot.png >/dev/null || fail "screen over its own picture: exit $?"
: >empty.png
"$HOST" screen empty.png >/dev/null || fail "screen over an empty file: exit $?"
# A picture is PNG whatever its name: a name that says another format is
# refused, with the name to give; a name of no known format is taken.
expect_table <<TABLE
1|cannot write shot.jpg: its name ends in .jpg, which says another format than the PNG picture this command writes; name it shot.png|screen shot.jpg
1|name it ruler.png|ruler --out ruler.BMP
1|name it c.png|safety-contours --contours 2,10,30 --out sub/c.tiff
TABLE
[[ ! -e shot.jpg && ! -e ruler.BMP && ! -e sub ]] || fail "a picture was written under another format's name"
"$HOST" screen shot.v2 >/dev/null || fail "screen to a name of no known format: exit $?"

# What the chart engine says of cells it cannot open, and the log book's
# refusal to extract over a day, are the command's lines.
printf 'junk' >bad.000
set +e
err=$("$HOST" dangers --enc "$WORK/bad.000" --zone "$ZONE" 2>&1 >/dev/null)
set -e
grep -q "^chart-host dangers: left out: $WORK/bad.000: " <<<"$err" || fail "the engine's reason is not the command's: $err"
own_lines dangers "$err"
err=$("$HOST" dangers --enc "$CELL" "$CELL" --zone "$ZONE" 2>&1 >/dev/null) || fail "dangers of one cell twice: $err"
grep -q "^chart-host dangers: .*already open" <<<"$err" || fail "the second cell's line is not the command's: $err"
mkdir log
echo "1|0|25|2024-06-01 10:00:00|2024-06-01 12:00:00|0|0|0|0|x" | "$HOST" logbook --folder log record >/dev/null
"$HOST" logbook --folder log archive a.arc 20240601 >/dev/null
# A record only in the folder's day, which extracting would lose.
echo "1|0|25|2024-06-01 11:00:00|2024-06-01 13:00:00|0|0|0|0|y" | "$HOST" logbook --folder log record >/dev/null
set +e
err=$("$HOST" logbook --folder log extract a.arc 20240601 2>&1 >/dev/null)
set -e
grep -q "^chart-host logbook: extract: the log book folder holds day 20240601 already" <<<"$err" ||
    fail "extract over a day: $err"

# A query that would change a day, and a folder that cannot be written,
# are said as such.  Root writes anyway: the record runs as nobody then.
expect 1 "a day is only read: the log book takes only SELECT queries" \
    logbook --folder log dump 20240601 "delete from Logbook"
mkdir -m 1777 other  # sticky: nobody's own store in it is his own
cp -r log other/ro && chmod 555 other/ro
as_user=()
if [[ $(id -u) -eq 0 ]]; then
    chmod 755 "$WORK"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env ZL_REGISTRY="$WORK/other/registry")
fi
set +e
err=$(echo "1|0|25|2024-06-02 10:00:00|2024-06-02 12:00:00|0|0|0|0|x" |
      "${as_user[@]}" "$HOST" logbook --folder other/ro record 2>&1 >/dev/null)
set -e
grep -q "the log book folder $WORK/other/ro cannot be written: Permission denied" <<<"$err" ||
    fail "record into a read-only folder: $err"
own_lines logbook "$err"
"$HOST" route-db create other/R.mdb >/dev/null
chmod 444 other/R.mdb
for road in route-demo route-demo-ex route-controls; do
    set +e
    err=$("${as_user[@]}" "$HOST" $road --db other/R.mdb --out "$WORK/other/$road" 2>&1 >/dev/null)
    set -e
    grep -q "the route database other/R.mdb cannot be used: it cannot be written (Permission denied)" <<<"$err" ||
        fail "$road on a read-only route database: $err"
    own_lines $road "$err"
done

# Codes in words: a volume the reader cannot open, a registration that
# cannot be written, a copy of the shell that fails.
mkdir vol
echo x >vol/Readme.cdv
set +e
err=$("$HOST" hcrf-info vol 2>&1 >/dev/null)
set -e
grep -q "0x00000003 (a file of the volume is missing" <<<"$err" || fail "the reader's code has no words: $err"
own_lines hcrf-info "$err"
set +e
err=$(ZL_REGISTRY="$WORK/fresh" ZL_FAULTS='fail:registry.write:0' "$HOST" ruler --boundaries 10,20 --visir 15 \
      --out r.png 2>&1 >/dev/null); rc=$?
set -e
[[ $rc -eq 1 ]] || fail "ruler on a store that cannot be written: exit $rc"
grep -q "0x80040201 (The classes could not be registered" <<<"$err" || fail "a registration failure in no words: $err"
own_lines ruler "$err"
mkdir -p src dest
cp "$CELL" src/
set +e
out=$(ZL_FAULTS="fail:shell.copyfiles:0" "$HOST" wizard --install src --copy dest --keypath "$WORK/data" 2>"$WORK/err"); rc=$?
set -e
err=$(cat "$WORK/err")
[[ $rc -ne 0 ]] || fail "a failed copy exits 0: $out"
grep -q "a file could not be copied .*(shell code 117)" <<<"$err" || fail "the copy's failure in no words: $err"
own_lines wizard "$err"

# Registered servers are not registered again: with the store's writes
# failing, a second run of ruler and dangers works.
"$HOST" ruler --boundaries 10,20 --visir 15 --out r.png >/dev/null || fail "ruler: exit $?"
"$HOST" dangers --enc "$CELL" --zone "$ZONE" >/dev/null || fail "dangers: exit $?"
for fault in 'fail:registry.write:0:80070070' 'fail:registry.open:0:80070070'; do
    ZL_FAULTS="$fault" "$HOST" ruler --boundaries 10,20 --visir 15 --out r.png >/dev/null 2>"$WORK/err" ||
        fail "ruler again, $fault: $(cat "$WORK/err")"
    ZL_FAULTS="$fault" "$HOST" dangers --enc "$CELL" --zone "$ZONE" >/dev/null 2>"$WORK/err" ||
        fail "dangers again, $fault: $(cat "$WORK/err")"
done
exit 0
