#!/usr/bin/env bash
# A registry store, a drive's folder and a registered library are used only
# when they are the user's own: no other user (root aside) can change them.
# In a mount namespace of the test's own with a /tmp of its own, another
# user (uid 65533) has made /tmp/.local/share/zl-registry, opened it to all,
# and registered there a copy of the projection library of his own; users
# without HOME (a service, a cron job), with HOME or the store named at his
# folders, and root, run `project` (which creates the projection class
# through the registry) and `hcrf-info C:\...` beside it.  No run loads his
# library (the dynamic linker's own record of the files it opened says so),
# each refusal names what another user may change and says to set HOME or
# ZL_REGISTRY (ZL_DRIVE_C), and the user's own stores and libraries, in
# /tmp too, still serve.  Needs root (other users, mounts): skipped without.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
if [[ $EUID -ne 0 ]]; then
    echo "not root: other users' stores and a /tmp of the test's own cannot be made; skipped"
    exit 77
fi
BUILD=$(cd "$(dirname "$HOST")/.." && pwd)
LIB="$BUILD/lib/libGraticule.so"
[[ -f $LIB ]] || fail "no $LIB"

unshare --mount --propagation private bash -s -- "$HOST" "$BUILD" "$LIB" <<'SCRIPT' || fail "the case table failed (above)"
set -euo pipefail
HOST="$1" BUILD="$2" LIB="$3"
fail() { echo "FAIL: $*" >&2; exit 1; }
# A /tmp of the test's own; a build tree under /tmp is held on a folder of
# /var/tmp meanwhile and bound back to its place.
if [[ $BUILD == /tmp/* ]]; then
    held=$(mktemp -d /var/tmp/zl-build-XXXXXX)
    mount --bind "$BUILD" "$held"
fi
mount -t tmpfs tmpfs /tmp
if [[ -n ${held:-} ]]; then
    mkdir -p "$BUILD"
    mount --bind "$held" "$BUILD"
    umount -l "$held"
    rmdir "$held"
fi
chmod 1777 /tmp
readonly OTHER=65533 NOBODY=65534 NAMELESS=65532
# as UID CMD...: CMD run as that user with nothing of this environment but
# PATH, and the dynamic linker's record of each file it opens in /tmp/ld.*.
as() {
    local uid="$1"
    shift
    setpriv --reuid="$uid" --regid="$uid" --clear-groups env -i PATH="$PATH" "$@"
}

# The other user's store, open to all, naming his copy of the library.  Made
# by root as a sound store first (the platform makes no store in a folder
# another user may change), then given to him.
mkdir -m 755 /tmp/evil
cp "$LIB" /tmp/evil/
ZL_REGISTRY=/tmp/.local/share/zl-registry "$HOST" regsvr /tmp/evil/libGraticule.so >/dev/null
chown -R "$OTHER:$OTHER" /tmp/.local /tmp/evil
chmod -R a+rwX /tmp/.local
mkdir -p /tmp/.zl/drives/c/vol
chown -R "$OTHER:$OTHER" /tmp/.zl
# His folders as a drive's and a store's, beside the user's own.
as $NOBODY mkdir -m 700 /tmp/own-store /tmp/own-drive
as $NOBODY mkdir -m 777 /tmp/open-store
# Stores of the user's own that name a library: his, the user's own in a
# folder of its own, the user's own in a folder all may write.
as $NOBODY env ZL_REGISTRY=/tmp/names-his "$HOST" regsvr /tmp/evil/libGraticule.so >/dev/null
as $NOBODY mkdir -m 755 /tmp/own-lib
as $NOBODY mkdir -m 777 /tmp/open-lib
as $NOBODY cp "$LIB" /tmp/own-lib/
as $NOBODY cp "$LIB" /tmp/open-lib/
as $NOBODY env ZL_REGISTRY=/tmp/names-own "$HOST" regsvr /tmp/own-lib/libGraticule.so >/dev/null
as $NOBODY env ZL_REGISTRY=/tmp/names-open "$HOST" regsvr /tmp/open-lib/libGraticule.so >/dev/null
echo "54.5 10.2" >/tmp/points
chmod 644 /tmp/points

home=$(getent passwd $NOBODY | cut -d: -f6)
n=0
# Each case: the user, the environment (beside PATH), the command, its exit
# status, words its stderr holds, and the library it loads ("-": none of
# /tmp).  No case loads the other user's copy in /tmp/evil.
while IFS='|' read -r uid setting command want says loads; do
    [[ -n $uid ]] || continue
    n=$((n + 1))
    says=${says//@HOME@/$home}
    eval "env_=($setting)"
    set +e
    err=$(as "$uid" "${env_[@]}" LD_DEBUG=files LD_DEBUG_OUTPUT="/tmp/ld.$n" "$HOST" $command 2>&1 >/dev/null </tmp/points)
    rc=$?
    set -e
    what="case $n (uid $uid, $setting, $command)"
    [[ $rc -eq $want ]] || fail "$what: exit $rc, not $want: $err"
    [[ -z $says || $err == *"$says"* ]] || fail "$what: stderr does not say \"$says\": $err"
    ! grep -qs "/tmp/evil" /tmp/ld.$n.* || fail "$what: the other user's library was loaded"
    if [[ $loads == - ]]; then
        # (a build tree under /tmp is no library the store named)
        ! grep -hs "file=/tmp/.*libGraticule" /tmp/ld.$n.* | grep -qv "file=$BUILD/" ||
            fail "$what: a library of /tmp was loaded"
    else
        grep -qs "file=$loads " /tmp/ld.$n.* || fail "$what: $loads was not loaded: $err"
    fi
done <<'TABLE'
65534||project|1|the registry store @HOME@/.local/share/zl-registry: it does not exist and / cannot be written to make it; set HOME to this user's home folder, or ZL_REGISTRY to a folder of this user's own|-
65532||project|1|the registry store: it cannot be used: this user has no home folder (HOME is not set, and the user database names none); set HOME|-
65534|HOME=/tmp|project|1|the registry store /tmp/.local/share/zl-registry: it cannot be used: /tmp/.local belongs to uid 65533; set HOME to this user's home folder, or ZL_REGISTRY to a folder of this user's own|-
65534|XDG_DATA_HOME=/tmp/.local/share|project|1|/tmp/.local belongs to uid 65533; set HOME|-
65534|ZL_REGISTRY=/tmp/.local/share/zl-registry|project|1|/tmp/.local belongs to uid 65533; set HOME|-
0|ZL_REGISTRY=/tmp/.local/share/zl-registry|project|1|/tmp/.local belongs to uid 65533; set HOME|-
0|ZL_REGISTRY=/tmp/own-store|project|1|cannot be used: /tmp/own-store belongs to user nobody (uid 65534)|-
65534|ZL_REGISTRY=/tmp/open-store|project|1|cannot be used: /tmp/open-store may be written by users other than its owner (mode 0777)|-
65534|ZL_REGISTRY=/tmp/own-store|project|0||-
65534|ZL_REGISTRY=/tmp/names-own|project|0||/tmp/own-lib/libGraticule.so
65534|ZL_REGISTRY=/tmp/names-his|project|1|(HRESULT 0x80070005 (Access is denied.)): the library /tmp/evil/libGraticule.so is not loaded, since another user could replace it: /tmp/evil belongs to uid 65533|-
65534|ZL_REGISTRY=/tmp/names-open|project|1|the library /tmp/open-lib/libGraticule.so is not loaded, since another user could replace it: /tmp/open-lib may be written by users other than its owner (mode 0777)|-
65534|HOME=/tmp ZL_REGISTRY=/tmp/own-store|hcrf-info C:\vol|1|C:\vol: the folder of its drive C: cannot be used: /tmp/.zl belongs to uid 65533; set HOME to this user's home folder, or ZL_DRIVE_C to a folder of this user's own|-
65534|ZL_REGISTRY=/tmp/own-store ZL_DRIVE_C=/tmp/.zl/drives/c|hcrf-info C:\vol|1|/tmp/.zl belongs to uid 65533; set HOME to this user's home folder, or ZL_DRIVE_C|-
65534|ZL_REGISTRY=/tmp/own-store ZL_DRIVE_C=/tmp/own-drive|hcrf-info C:\vol|1|/tmp/own-drive/vol|-
TABLE
# The other user's store is as he left it: nothing was written into it.
[[ $(stat -c %u /tmp/.local/share/zl-registry/HKLM.hive) -eq $OTHER ]] || fail "his hive changed hands"
! ls -A /tmp/.local/share/zl-registry | grep -qv '^HKLM\.\(hive\|lock\)$' || fail "files were made in his store"
echo "own stores: $n cases"
SCRIPT
exit 0
