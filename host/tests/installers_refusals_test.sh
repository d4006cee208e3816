#!/usr/bin/env bash
# What the installers refuse, and that they say why: a folder holding no
# chart cells is no database (stowage and the wizard alike); a folder whose
# name needs a DBINFO.TXT is told so; a data root that is set already, that
# cannot be made or cannot be written is not taken, with nothing changed;
# and a drive's data root that is taken leaves later registrations working.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"
mkdir -p text/sub emptysub/sub cells "Αθήνα" named "Αθήνα2"
echo "read me" >text/README.TXT
echo x >cells/CELL.000
echo x >"Αθήνα/CELL.000"
echo x >"Αθήνα2/CELL.000"
printf 'NAME=Athens\r\nVERSION=2\r\n' >"Αθήνα2/DBINFO.TXT"

# Nothing registered or installed yet: KeyPath unset, the store empty.
expect_table <<TABLE
1|chart-host stowage: The folder $WORK/text holds no chart cells (*.000): there is no Database in it|stowage --name T --folder text
1|chart-host stowage: The folder $WORK/emptysub holds no chart cells (*.000): there is no Database in it|stowage --name E --folder emptysub
1|chart-host wizard: the data root Q:\\data\\ cannot be made: the folder of its drive Q: does not exist (ZL_DRIVE_Q names it)|wizard --install cells --keypath 'Q:\\data'
TABLE
[[ ! -e "$ZL_REGISTRY/HKLM.hive" ]] || ! grep -aq "KeyPath" "$ZL_REGISTRY/HKLM.hive" || fail "a data root refused was written"

# The data root's one write failing, or its read: nothing is written, no
# folder is left, and the run says why.
for faults in fail:registry.rename:0 fail:registry.write:0 fail:registry.read:0; do
    set +e
    err=$(ZL_FAULTS="$faults" "$HOST" wizard --install cells --keypath data 2>&1 >/dev/null); rc=$?
    set -e
    [[ $rc -eq 1 ]] || fail "$faults: exit $rc: $err"
    grep -q "^chart-host wizard: the .*data root .*cannot be \(written to\|read\)" <<<"$err" || fail "$faults: $err"
    [[ ! -e data ]] || fail "$faults: the data root's folder stays"
    [[ ! -e "$ZL_REGISTRY/HKLM.hive" ]] || ! grep -aq "KeyPath" "$ZL_REGISTRY/HKLM.hive" || fail "$faults: KeyPath written"
done

# A drive's data root is made with its folder, and a later registration
# makes its cache folders there.
mkdir -p qdrive
export ZL_DRIVE_Q="$WORK/qdrive"
"$HOST" wizard --install cells --keypath 'Q:\data' >out 2>err || fail "a drive's data root: $(cat err)"
grep -qF 'KeyPath set to Q:\data\' out || fail "a drive's data root: $(cat out)"
[[ -d qdrive/data ]] || fail "the drive's data root was not made"
"$HOST" stowage --name Later --folder cells >out 2>err || fail "stowage after a drive's data root: $(cat err)"
[[ -d qdrive/data/VPF/Databases/Later ]] || fail "the cache folder is not under the drive's data root"

expect_table <<TABLE
1|chart-host wizard: the installation's data root is Q:\\data\\ already; --keypath $WORK/elsewhere/ is not taken|wizard --install cells --keypath elsewhere
1|chart-host wizard: the registry server finds no chart database in $WORK/text: it holds no chart cells (*.000)|wizard --install text
1|it holds chart cells, but its folder's name cannot name a database in the code page (Windows-1251); a file DBINFO.TXT in it with a line NAME=|wizard --install Αθήνα
TABLE
[[ ! -e elsewhere ]] || fail "a data root not taken was made"
# A copy into the database's own folder (named so, through a link, or a
# file of it linked there) would copy each file onto itself: refused before
# the wizard starts, in those words, with nothing copied or installed.
ln -s cells cells-link
mkdir linked && ln cells/CELL.000 linked/CELL.000
before=$(ls -lR cells linked)
expect_table <<TABLE
1|cannot copy to $WORK/cells: it is the database's own folder $WORK/cells, and each file would be copied onto itself|wizard --install cells --copy cells
1|cannot copy to $WORK/cells-link: it is the database's own folder $WORK/cells|wizard --install cells --copy cells-link
1|name another folder, or leave out --copy to install the database where it lies; nothing was copied or installed|wizard --install cells --copy ./cells/
1|cannot copy to $WORK/linked/CELL.000: it is the database's own file $WORK/cells/CELL.000 (a link to it)|wizard --install cells --copy linked
TABLE
[[ "$(ls -lR cells linked)" == "$before" ]] || fail "a refused copy onto its source changed files"
! "$HOST" wizard --install cells --copy cells 2>&1 | grep -q "full disk\|disk is full" || fail "a copy onto its source blames the disk"
# The same data root given again is no change.
"$HOST" wizard --install Αθήνα2 --keypath 'Q:\data' >out 2>err || fail "Αθήνα2 with its DBINFO.TXT: $(cat err)"
grep -q '^  status "Athens.2", OK enabled$' out || fail "Αθήνα2 is not Athens: $(cat out)"
! grep -q "KeyPath set" out || fail "the same data root was set again: $(cat out)"

# A DBINFO.TXT is code-page text, or UTF-8 (with the byte-order mark, or
# without it when it holds letters past ASCII): the database takes the name
# as written, and the user finds it by the name typed.  One whose letters
# the code page cannot hold, or marked as UTF-8 but not, is refused.
while IFS='|' read -r folder bytes name; do
    mkdir -p "$folder"
    echo x >"$folder/CELL.000"
    printf "$bytes" >"$folder/DBINFO.TXT"
    "$HOST" wizard --install "$folder" >out 2>err || fail "$folder: $(cat err)"
    grep -q "^  status \"$name.1\", OK enabled$" out || fail "$folder is not $name: $(cat out)"
    "$HOST" wizard --uninstall "$name" >out 2>err || fail "$folder: $name is not found: $(cat err)"
done <<'TABLE'
utf8|NAME=\xd0\xa5\xd0\xb0\xd1\x80\xd0\xb1\xd0\xbe\xd1\x80\n|Харбор
utf8bom|\xef\xbb\xbfNAME=\xd0\xa5\xd0\xb0\xd1\x80\xd0\xb1\xd0\xbe\xd1\x80\r\n|Харбор
asciibom|\xef\xbb\xbfNAME=Harbour\r\n|Harbour
cp1251|NAME=\xd5\xe0\xf0\xe1\xee\xf0\r\n|Харбор
TABLE
mkdir -p cafe badbom
echo x >cafe/CELL.000; echo x >badbom/CELL.000
printf 'NAME=Caf\xc3\xa9\n' >cafe/DBINFO.TXT
printf '\xef\xbb\xbfNAME=\xd5\xe0\xf0\n' >badbom/DBINFO.TXT
expect_table <<TABLE
1|chart-host wizard: the registry server finds no chart database in $WORK/cafe: its DBINFO.TXT is UTF-8 and holds letters the code page (Windows-1251) cannot hold, so it cannot name the database; nothing was installed|wizard --install cafe
1|chart-host wizard: the registry server finds no chart database in $WORK/badbom: its DBINFO.TXT opens with UTF-8's byte-order mark but is no UTF-8 after it, so it cannot name the database; nothing was installed|wizard --install badbom
TABLE
exit 0
