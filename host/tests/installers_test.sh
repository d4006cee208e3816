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
exit 0
