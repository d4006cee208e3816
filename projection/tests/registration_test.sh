#!/usr/bin/env bash
# chart-host regsvr and unregsvr of Graticule over a registry store that
# cannot be written (its hive's lock is taken by a folder of that name,
# which stops root as well): each says it failed, exits non-zero and leaves
# the store as it was; the registration stays whole and usable.
set -euo pipefail
HOST="$1"
export ZL_REGISTRY="$(mktemp -d)"
trap 'rm -rf "$ZL_REGISTRY"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
hive() { cat "$ZL_REGISTRY/HKLM.hive" 2>/dev/null | od -An -tx1 | tr -d ' \n'; }
works() { echo "54 10" | "$HOST" project --scale 50000 --centre 54,10 >/dev/null 2>&1; }
# project registers the projection itself when it is missing: whether the
# classes are registered is read from the store.
registered() { grep -qa "MercatorWGS84" "$ZL_REGISTRY/HKLM.hive"; }

blocked() { rm -f "$ZL_REGISTRY/HKLM.lock"; mkdir "$ZL_REGISTRY/HKLM.lock"; }
unblocked() { rmdir "$ZL_REGISTRY/HKLM.lock"; }

# A command over the blocked store: it must fail; its output in $out.
refused() {
    blocked
    set +e
    out=$("$HOST" "$1" Graticule 2>&1)
    local rc=$?
    set -e
    unblocked
    [[ $rc -ne 0 ]] || fail "$1 exited 0 over a store it cannot write: $out"
}

# A registration that cannot be written leaves nothing.
refused regsvr
[[ -z "$(hive)" ]] || fail "regsvr wrote part of the registration"
grep -q "HKLM.lock is a folder, which locks nothing: remove it" <<<"$out" \
    || fail "regsvr did not name the lock file that is a folder and say how to go on: $out"

"$HOST" regsvr Graticule >/dev/null || fail "regsvr"
works || fail "the registered classes cannot be created"
before=$(hive)

# An unregistration that cannot be written says so and removes nothing.
refused unregsvr
grep -q "DllUnregisterServer failed" <<<"$out" || fail "unregsvr did not say it failed: $out"
[[ "$(hive)" == "$before" ]] || fail "unregsvr removed part of the registration"
works || fail "the registration is no longer whole"

"$HOST" unregsvr Graticule >/dev/null || fail "unregsvr"
! registered || fail "the classes are still registered after unregsvr"
echo "registration: ok"
