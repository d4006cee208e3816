#!/usr/bin/env bash
# The installers driven through chart-host, in a private registry: an
# uninstall asked for a name that matches no database is refused and touches
# nothing (with one database installed and with two), a folder whose cells
# do not open is installed with a warning, the questions the installers ask
# are answered by options (never by chart-host itself), what is stored is
# absolute, what is printed names folders as they were typed, and every
# failure is said on stderr with a non-zero exit.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
mkdir -p "$WORK/data" "$WORK/Alpha" "$WORK/Bravo"
echo x >"$WORK/Alpha/CELL1.000"
echo y >"$WORK/Bravo/CELL2.000"

err=$("$HOST" wizard --install "$WORK/Alpha" --keypath "$WORK/data" 2>&1 >/dev/null) || fail "install Alpha: exit $?"
grep -q "warning: no cell of $WORK/Alpha opens" <<<"$err" || fail "no warning for cells that do not open: $err"

refused() {
    local name="$1" rc out
    set +e
    out=$("$HOST" wizard --uninstall "$name" 2>&1); rc=$?
    set -e
    [[ $rc -ne 0 ]] || fail "uninstall '$name' exits 0: $out"
    grep -qF "no database named \"$name\" is installed" <<<"$out" || fail "uninstall '$name' not refused: $out"
    ! grep -q "call Uninstall" <<<"$out" || fail "uninstall '$name' reached the server: $out"
}
# One database: the wizard would ask about it at once.
for name in Bravo '..\Topics' '' '*'; do refused "$name"; done
"$HOST" wizard --install "$WORK/Bravo" >/dev/null 2>&1 || fail "install Bravo"
for name in Charlie '..\Topics' '' '*' alpha; do refused "$name"; done
# Both are still there: each uninstalls by its name.
"$HOST" wizard --uninstall Bravo | grep -q '"Bravo.1"' || fail "Bravo was not uninstalled by name"
"$HOST" wizard --uninstall Alpha | grep -q '"Alpha.1"' || fail "Alpha was not uninstalled by name"
refused Alpha

# Folders and names outside ASCII: a Cyrillic folder names its database as
# typed, one the code page cannot hold is installed by its alias, what is
# printed is UTF-8, and a name the code page cannot hold is refused.
mkdir -p "$WORK/Карты" "$WORK/Göteborg Kort"
echo x >"$WORK/Карты/CELL3.000"
echo x >"$WORK/Göteborg Kort/CELL4.000"
out=$("$HOST" wizard --install "$WORK/Карты" 2>&1) || fail "install from Карты: $out"
iconv -f UTF-8 -t UTF-8 <<<"$out" >/dev/null || fail "the wizard printed what is not UTF-8: $out"
grep -q "call GetName -> 0x00000000 Карты$" <<<"$out" || fail "Карты installed under another name: $out"
out=$("$HOST" wizard --install "$WORK/Göteborg Kort" 2>&1) || fail "install from Göteborg Kort: $out"
grep -q "call Install -> 0x00000000 $WORK/Göteborg Kort$" <<<"$out" || fail "Göteborg Kort not installed: $out"
out=$("$HOST" stowage --name Порт --folder "$WORK/Göteborg Kort" 2>&1) || fail "stowage of Порт: $out"
iconv -f UTF-8 -t UTF-8 <<<"$out" >/dev/null || fail "stowage printed what is not UTF-8: $out"
grep -q 'wrote HKLM\\SOFTWARE\\Zelmar\\VPF\\Enum\\Порт\\Path = "'"$WORK"'/Göteborg Kort"' <<<"$out" || fail "Порт not registered: $out"
set +e
err=$("$HOST" stowage --name Café --folder "$WORK/Göteborg Kort" 2>&1 >/dev/null); rc=$?
set -e
[[ $rc -ne 0 ]] || fail "stowage of Café exits 0"
grep -q "the database name 'Café' has letters the code page (Windows-1251) cannot hold" <<<"$err" || fail "Café: $err"

# Runs chart-host with its output kept: want the exit status; $out and $err
# hold stdout and stderr.
run() {
    local want="$1" rc
    shift
    set +e
    "$HOST" "$@" >"$WORK/out" 2>"$WORK/err" </dev/null; rc=$?
    set -e
    out=$(cat "$WORK/out"); err=$(cat "$WORK/err")
    [[ $rc -eq $want ]] || fail "$*: exit $rc, not $want: $out $err"
    ! grep -q "Gtebor~" <<<"$out$err" || fail "$*: a folder is named by its alias: $out $err"
}

# A new installation: the data root and every folder typed relative to the
# current one are stored whole, so later registrations never depend on
# where they ran.
export ZL_REGISTRY="$WORK/registry2"
cd "$WORK"
mkdir -p tx tx2 Göteborg dest
echo x >tx/CELL.000; echo y >tx2/CELL.000; echo z >Göteborg/CELL.000
run 0 wizard --install tx --keypath keys
grep -q "^KeyPath set to $WORK/keys/$" <<<"$out" || fail "a relative data root stored as typed: $out"
grep -q "^call Install -> 0x00000000 $WORK/tx$" <<<"$out" || fail "a relative folder installed as typed: $out"
run 0 stowage --name S58X --folder tx
grep -qF "CachePath = \"$WORK/keys/VPF\\Databases\\S58X\"" <<<"$out" || fail "the cache is not under the data root: $out"

# The registration program's question whether to replace a database is the
# user's: without --replace the name is refused and the database stays.
run 1 stowage --name S58X --folder tx2
grep -q "rplace it ?  \[No\]" <<<"$out" || fail "stowage answered its own question: $out"
grep -q "a database named S58X is registered already (its folder: $WORK/tx); give --replace" <<<"$err" ||
    fail "stowage refused S58X without saying why: $err"
run 1 stowage --name S58X --folder tx2
grep -q "(its folder: $WORK/tx)" <<<"$err" || fail "S58X was replaced without --replace: $err"
run 0 stowage --name S58X --folder tx2 --replace
grep -q "rplace it ?  \[Yes\]" <<<"$out" || fail "--replace did not replace: $out"
grep -qF "S58X\\Path = \"$WORK/tx2\"" <<<"$out" || fail "--replace did not replace: $out"

# Both --name and --folder are the user's to give, as the usage says.
run 2 stowage --folder tx
grep -q "^chart-host stowage: --name NAME is missing" <<<"$err" || fail "stowage without --name: $err"
[[ -z "$out" ]] || fail "stowage without --name registered: $out"
run 2 stowage --name X
grep -q "^chart-host stowage: --folder DIR is missing" <<<"$err" || fail "stowage without --folder: $err"
[[ -z "$out" ]] || fail "stowage without --folder printed: $out"

# A folder the code page cannot hold: printed as typed, and neither the
# registration program nor the registry server makes a name of its alias.
run 0 stowage --name Goth --folder Göteborg
grep -q "^folder: $WORK/Göteborg$" <<<"$out" || fail "stowage names the folder otherwise: $out"
run 0 wizard --install Göteborg
grep -q '^  status "Goteborg.1", OK enabled$' <<<"$out" || fail "the database has no name one can read: $out"

# Failures on stderr, not stdout, with a non-zero exit.
run 1 stowage --name "" --folder tx
grep -q "^chart-host stowage: Please, provide correct name of Database$" <<<"$err" || fail "stowage's failure: $err"
! grep -q "Please, provide" <<<"$out" || fail "stowage's failure on stdout: $out"
run 1 stowage --name Q --folder nothere
grep -q "^chart-host stowage: The folder $WORK/nothere does not exist$" <<<"$err" || fail "stowage's failure: $err"
mkdir -p nocells
run 1 wizard --install nocells
grep -q "^chart-host wizard: the registry server finds no chart database in $WORK/nocells" <<<"$err" ||
    fail "the wizard's failure: $err"

# A failed wizard run removes the pictures it saved and nothing else: a
# file another program saves into its --out folder while it runs stays,
# with what the folder held before, and a folder the run made for its
# pictures stays while such a file is in it.  The run is held at its first
# registry step (ZL_FAULTS stop) while the other file is saved.
mkdir -p pics
echo mine >pics/notes.txt
for out in pics made/deeper; do
    ZL_FAULTS='stop:registry.*:0' "$HOST" wizard --install nocells --out "$out" >/dev/null 2>&1 &
    pid=$!
    until_stopped $pid || true
    [[ -d "$out" ]] || fail "the held wizard run has not made $out"
    echo other >"$out/other.png"
    kill -CONT $pid
    set +e
    wait $pid
    rc=$?
    set -e
    [[ $rc -eq 1 ]] || fail "the wizard with --out $out: exit $rc, not 1"
    left=$(cd "$out" && ls | tr '\n' ' ')
    want="other.png "
    [[ $out == pics ]] && want="notes.txt other.png "
    [[ "$left" == "$want" ]] || fail "the failed wizard run with --out $out left \"$left\", not \"$want\""
done
rm -rf pics made

# A page the wizard cannot picture fails the run, and the run leaves none
# of its pictures: one before the install stops the wizard there, before
# anything is copied or installed; the last one, taken after the install,
# says that the database was installed and stays so.  Each picture's
# opening and putting in place fail in turn (ZL_FAULTS, the files.* steps of
# a listing run: a picture's file is opened and written at once, in more
# than one write).
mkdir -p pictured
echo x >pictured/CELL.000
"$HOST" wizard --install tx --keypath keys >/dev/null 2>&1
cp -a "$ZL_REGISTRY" "$WORK/kept-registry"
picture_run() {  # picture_run FAULTS
    rm -rf "$ZL_REGISTRY" pics copied
    cp -a "$WORK/kept-registry" "$ZL_REGISTRY"
    set +e
    ZL_FAULTS="$1" "$HOST" wizard --install pictured --copy copied --out pics >"$WORK/out" 2>"$WORK/err"; rc=$?
    set -e
    out=$(cat "$WORK/out"); err=$(cat "$WORK/err")
}
picture_run "list:files.*:0"
[[ $rc -eq 0 && $(ls pics | wc -l) -eq 3 ]] || fail "the wizard's clean run with --out: exit $rc, $(ls pics): $err"
installed=$(md5sum <"$ZL_REGISTRY/HKLM.hive")
pictures=$(grep '^ZL_FAULTS step ' <<<"$err" | awk '$4 == "files.open" { open = $3; w = 0; next }
    $4 == "files.write" && open != "" { if (++w == 2) { print open; n = 1 }; next }
    { open = "" } $4 == "files.rename" && n { print $3; n = 0 }')
[[ $(wc -w <<<"$pictures") -eq 6 ]] || fail "the listing run shows no three pictures written: $pictures"
i=0
for n in $pictures; do
    picture=$((i / 2 + 1)) i=$((i + 1))
    picture_run "fail:files.*:$n"
    [[ $rc -eq 1 ]] || fail "picture $picture, files.* step $n failing: exit $rc: $err"
    [[ -z "$(ls pics 2>/dev/null)" ]] || fail "picture $picture, files.* step $n failing, left $(ls pics)"
    if ((picture < 3)); then
        grep -q "^chart-host wizard: the picture $WORK/pics/wizard-0$picture-2[01][01].png cannot be saved (said above); the wizard stopped there and has not installed the database of $WORK/pictured$" <<<"$err" ||
            fail "picture $picture, files.* step $n failing: $err"
        [[ ! -e copied && "$(md5sum <"$ZL_REGISTRY/HKLM.hive")" == "$(md5sum <"$WORK/kept-registry/HKLM.hive")" ]] ||
            fail "picture $picture, files.* step $n failing: the wizard went on to install"
    else
        grep -q "^chart-host wizard: the picture $WORK/pics/wizard-03-201.png cannot be saved (said above); the wizard has installed the database of $WORK/pictured, which stays so$" <<<"$err" ||
            fail "the last picture, files.* step $n failing: $err"
        [[ -f copied/CELL.000 && "$(md5sum <"$ZL_REGISTRY/HKLM.hive")" == "$installed" ]] ||
            fail "the last picture, files.* step $n failing: not installed as said"
    fi
done
rm -rf pics copied "$WORK/kept-registry"

# The check that the installed cells open needs the chart engine: when it
# cannot be registered (its registration, the run's last registry write,
# failing) the run fails, saying that the database was installed and stays
# so, rather than warning that no cell opens.
export ZL_REGISTRY="$WORK/registry-engine"
last=$(ZL_FAULTS="list:registry.*:0" "$HOST" wizard --install pictured --keypath keys2 2>&1 >/dev/null |
    awk '$4 == "registry.write" { n = $3 } END { print n }')
rm -rf "$ZL_REGISTRY"
ZL_FAULTS="fail:registry.*:$last" run 1 wizard --install pictured --keypath keys2
grep -q "^chart-host wizard: the wizard has installed the database of $WORK/pictured, which stays so, but the chart engine cannot be registered to see whether its cells open (HRESULT" <<<"$err" ||
    fail "the chart engine's registration failing: $err"
! grep -q "warning" <<<"$err" || fail "the chart engine's registration failing, warned: $err"
# A data root the registry holds but the wizard cannot read (the first
# registry read after the root's commit failing) is said so, not taken
# for a root missing.
rm -rf "$ZL_REGISTRY" keys2
first=$(ZL_FAULTS="list:registry.*:0" "$HOST" wizard --install pictured --keypath keys2 2>&1 >/dev/null |
    awk '$4 == "registry.rename" { r = 1 } r && $4 == "registry.read" { print $3; exit }')
rm -rf "$ZL_REGISTRY" keys2
ZL_FAULTS="fail:registry.*:$first" run 1 wizard --install pictured --keypath keys2
grep -q "^chart-host wizard: the wizard shows no page: it could not read the installation's data root (KeyPath) from the registry" <<<"$err" ||
    fail "the data root not read: $err"
export ZL_REGISTRY="$WORK/registry2"

# The copy to hard disk asks before it replaces a file: the question is
# the user's, answered by --replace or --keep; without either the copy is
# cancelled, said on stderr, and nothing is copied or installed.
run 0 wizard --install tx --copy dest
echo "kept" >dest/CELL.000
run 1 wizard --install tx2 --copy dest
grep -q "^message: This folder already contains a file named \"CELL.000\"\..*\[Cancel\]$" <<<"$out" ||
    fail "the copy's question was not asked: $out"
grep -q "^chart-host wizard: $WORK/dest holds CELL.000 already: the copy is cancelled; give --replace" <<<"$err" ||
    fail "the cancelled copy was not said: $err"
[[ "$(cat dest/CELL.000)" == kept ]] || fail "the cancelled copy replaced CELL.000"
run 0 wizard --install tx2 --copy dest --keep
grep -q "\[No\]$" <<<"$out" || fail "--keep did not answer No: $out"
[[ "$(cat dest/CELL.000)" == kept ]] || fail "--keep replaced CELL.000"
run 0 wizard --update tx2 --copy dest --replace
grep -q "\[Yes\]$" <<<"$out" || fail "--replace did not answer Yes: $out"
[[ "$(cat dest/CELL.000)" == y ]] || fail "--replace did not replace CELL.000"
run 2 wizard --install tx --replace

# A copy is installed under its destination folder's name, not under the
# source's that the folder browser showed: the run says the name, which
# uninstalls it, and an uninstall by the source's name names the databases
# that are installed.
mkdir -p Charts/Harbour
echo x >Charts/Harbour/CELL.000
run 0 wizard --install Charts/Harbour --copy "Charts Copy"
grep -q '^  status "Harbour.1", OK enabled$' <<<"$out" || fail "the folder browser did not show Harbour.1: $out"
grep -qF "database \"Charts Copy\" version 1 installed from $WORK/Charts Copy" <<<"$out" ||
    fail "the installed name was not said: $out"
grep -qF "the copy in $WORK/Charts Copy is installed as \"Charts Copy\", not \"Harbour\"" <<<"$out" ||
    fail "the copy's other name was not said: $out"
run 1 wizard --uninstall Harbour
grep -qF 'no database named "Harbour" is installed (the installed ones: ' <<<"$err" &&
    grep -qF '"Charts Copy"' <<<"$err" || fail "the uninstall of Harbour did not name Charts Copy: $err"
run 0 wizard --uninstall "Charts Copy"
grep -q '"Charts Copy.1"' <<<"$out" || fail "Charts Copy was not uninstalled by the name said: $out"

# A folder on a drive ("C:\…", its folder named by ZL_DRIVE_C) is taken as
# the platform's path rule takes it, never as a folder below the current one.
export ZL_REGISTRY="$WORK/registry3" ZL_DRIVE_C="$WORK/cdrive"
mkdir -p cdrive/S58C
echo x >cdrive/S58C/CELL.000
run 0 stowage --name DRV --folder 'C:\S58C'
grep -qF 'DRV\Path = "C:\S58C"' <<<"$out" || fail "stowage of a drive's folder: $out"
run 0 wizard --install 'C:\S58C' --keypath 'C:\data'
grep -qF 'KeyPath set to C:\data\' <<<"$out" || fail "the data root on a drive: $out"
grep -qF 'call Install -> 0x00000000 C:\S58C' <<<"$out" || fail "wizard from a drive's folder: $out"
unset ZL_DRIVE_C
exit 0
