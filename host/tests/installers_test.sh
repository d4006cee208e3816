#!/usr/bin/env bash
# The installers driven through chart-host, in a private registry: an
# uninstall asked for a name that matches no database is refused and touches
# nothing (with one database installed and with two), and a folder whose
# cells do not open is installed with a warning.
set -euo pipefail
HOST="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export ZL_REGISTRY="$WORK/registry"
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
grep -q "call Install -> 0x00000000 $WORK/Gtebor~[0-9A-F]\{8\}$" <<<"$out" || fail "Göteborg Kort not installed: $out"
out=$("$HOST" stowage --name Порт --folder "$WORK/Göteborg Kort" 2>&1) || fail "stowage of Порт: $out"
iconv -f UTF-8 -t UTF-8 <<<"$out" >/dev/null || fail "stowage printed what is not UTF-8: $out"
grep -q 'wrote HKLM\\SOFTWARE\\Zelmar\\VPF\\Enum\\Порт\\Path = "'"$WORK"'/Gtebor~' <<<"$out" || fail "Порт not registered: $out"
set +e
err=$("$HOST" stowage --name Café --folder "$WORK/Göteborg Kort" 2>&1 >/dev/null); rc=$?
set -e
[[ $rc -ne 0 ]] || fail "stowage of Café exits 0"
grep -q "the database name 'Café' has letters the code page (Windows-1251) cannot hold" <<<"$err" || fail "Café: $err"
exit 0
