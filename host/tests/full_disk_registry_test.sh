#!/usr/bin/env bash
# The installers and regsvr with the registry store on a disk that is all
# but full (a small file system of a mount namespace of the test's own,
# 4-8 KiB left): regsvr, stowage and wizard --uninstall each say that the
# disk is full and what was not done, exit non-zero, and leave the store as
# it was.  The same through the file layer's failure point, on any disk.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
readonly FULL=80070070  # ERROR_DISK_FULL as an HRESULT
mkdir -p "$WORK/store" "$WORK/Alpha" "$WORK/Bravo" "$WORK/keys"
echo x >"$WORK/Alpha/CELL1.000"
echo y >"$WORK/Bravo/CELL2.000"

# said NAME RC OUT ERR: the command exited non-zero and said the disk is full.
said() {
    local name="$1" rc="$2" err="$3"
    [[ $rc -ne 0 ]] || fail "$name on a full disk exits 0: $err"
    grep -qiE "not enough space on the disk|disk is full" <<<"$err" || fail "$name on a full disk does not say so: $err"
    ! grep -q "terminate called\|filesystem error" <<<"$err" || fail "$name: uncaught exception: $err"
}

# The store's files, each with its contents' checksum.
snapshot() { (cd "$1" && find . -type f ! -name '*.lock' -print0 | sort -z | xargs -0 -r md5sum); }
export -f snapshot

cat >"$WORK/full.sh" <<EOS
set -u
mount -t tmpfs -o size=256k tmpfs "$WORK/store" || exit 77
export ZL_REGISTRY="$WORK/store/registry"
"$HOST" wizard --install "$WORK/Alpha" --keypath "$WORK/keys" >/dev/null 2>&1 || exit 78
"$HOST" stowage --name Bravo --folder "$WORK/Bravo" >/dev/null 2>&1 || exit 79
# A store as a user's grows: a hive larger than the room left.
"$HOST" regsvr Tessel Warden Radome Bathyscope Protractor Steward >/dev/null 2>&1 || exit 80
[ "\$(stat -c %s "$WORK/store/registry/HKLM.hive")" -gt 8192 ] || exit 81
# Fill the disk but for 4-8 KiB: less than a hive, more than nothing.
dd if=/dev/zero of="$WORK/store/fill" bs=1k count=1024 2>/dev/null
free=\$(( \$(stat -f -c '%a * %S' "$WORK/store") ))
while [ "\$free" -lt 4096 ]; do
    truncate -s -4096 "$WORK/store/fill"
    free=\$(( \$(stat -f -c '%a * %S' "$WORK/store") ))
done
echo "\$free" >"$WORK/free"
snap() { snapshot "$WORK/store/registry"; }
snap >"$WORK/before"
"$HOST" regsvr Graticule >"$WORK/regsvr-out" 2>"$WORK/regsvr-err"; echo \$? >"$WORK/regsvr-rc"
snap >"$WORK/after-regsvr"
"$HOST" stowage --name Charlie --folder "$WORK/Alpha" >"$WORK/stowage-out" 2>"$WORK/stowage-err"; echo \$? >"$WORK/stowage-rc"
snap >"$WORK/after-stowage"
"$HOST" wizard --uninstall Alpha >"$WORK/wizard-out" 2>"$WORK/wizard-err"; echo \$? >"$WORK/wizard-rc"
snap >"$WORK/after-wizard"
EOS
if on_a_small_disk "$WORK/full.sh"; then
    free=$(<"$WORK/free")
    [[ $free -ge 4096 && $free -le 8192 ]] || fail "the disk was left with $free bytes free, not 4-8 KiB"
    for cmd in regsvr stowage wizard; do
        said "$cmd" "$(<"$WORK/$cmd-rc")" "$(<"$WORK/$cmd-err")"
        cmp -s "$WORK/before" "$WORK/after-$cmd" || fail "$cmd on a full disk changed the store: $(diff "$WORK/before" "$WORK/after-$cmd")"
    done
    grep -qF "Graticule was not registered" "$WORK/regsvr-err" || fail "regsvr does not say what was not done: $(<"$WORK/regsvr-err")"
    grep -qF "the Database was not registered" "$WORK/stowage-err" || fail "stowage does not say what was not done: $(<"$WORK/stowage-err")"
    grep -qF "Alpha is still installed" "$WORK/wizard-err" || fail "wizard --uninstall does not say what was not done: $(<"$WORK/wizard-err")"
fi

# A registry store on a read-only mount is said to be one, not another
# user's (whoever may write it otherwise); and the radar overlay, whose
# store's disk fills while it runs, says that the pulse it keeps there was
# not stored, and fails (it ran to its end with the store refusing each
# frame's write).  In a mount namespace of the test's own.
mkdir -p "$WORK/ro" "$WORK/grow"
cat >"$WORK/readonly.sh" <<EOS
set -u
export ZL_REGISTRY="$WORK/ro/registry"
"$HOST" regsvr zltextserver >/dev/null 2>&1 || exit 78
mount --bind "$WORK/ro" "$WORK/ro" && mount -o remount,ro,bind "$WORK/ro" || exit 77
"$HOST" regsvr Graticule >/dev/null 2>"$WORK/ro-err"; echo \$? >"$WORK/ro-rc"
umount "$WORK/ro"
mount -t tmpfs -o size=1m tmpfs "$WORK/grow" || exit 77
cp -a "$WORK/ro/registry" "$WORK/grow/registry"
export ZL_REGISTRY="$WORK/grow/registry" TMPDIR="$WORK/grow"
"$HOST" radar --frames 1 --range 926 --out "$WORK/r0.png" >/dev/null 2>&1 || exit 79
# Held as it stores the pulse of its first frame (3704 m: another pulse),
# the disk filled there, and let go.
ZL_FAULTS=stop:registry.open:1 "$HOST" radar --frames 3 --range 3704 --out "$WORK/r1.png" >/dev/null \
    2>"$WORK/pulse-err" &
pid=\$!
for i in \$(seq 600); do grep -q '^State:.*T' /proc/\$pid/status 2>/dev/null && break; sleep 0.05; done
head -c 2000000 /dev/zero >"$WORK/grow/fill" 2>/dev/null
kill -CONT \$pid
wait \$pid; echo \$? >"$WORK/pulse-rc"
echo done >"$WORK/ro-done"
EOS
if on_a_small_disk "$WORK/readonly.sh" "$WORK/ro-done"; then
    err=$(<"$WORK/ro-err")
    [[ $(<"$WORK/ro-rc") -ne 0 && "$err" == *"mounted read-only"* && "$err" != *"belongs to"* ]] ||
        fail "regsvr on a read-only mount: exit $(<"$WORK/ro-rc"): $err"
    err=$(<"$WORK/pulse-err")
    [[ $(<"$WORK/pulse-rc") -eq 1 && "$err" == *"pulse 1, which the overlay keeps in the registry, could not be stored"* &&
        "$err" == *"disk is full"* ]] || fail "radar whose store's disk filled: exit $(<"$WORK/pulse-rc"): $err"
    [[ ! -e "$WORK/r1.png" ]] || fail "the failed radar run left its picture"
fi

# The same at the file layer's failure point, on any disk: the disk full at
# the first write of the store.
export ZL_REGISTRY="$WORK/registry"
"$HOST" wizard --install "$WORK/Alpha" --keypath "$WORK/keys" >/dev/null 2>&1 || fail "install Alpha"
snapshot "$WORK/registry" >"$WORK/before"
while IFS='|' read -r name pattern line; do
    [[ -n "$name" ]] || continue
    eval "args=($line)"
    set +e
    ZL_FAULTS="fail:files.write:0:0x$FULL" "$HOST" "${args[@]}" >/dev/null 2>"$WORK/err" </dev/null; rc=$?
    set -e
    said "$name (fault point)" "$rc" "$(<"$WORK/err")"
    grep -qF "$pattern" "$WORK/err" || fail "$name (fault point) does not say \"$pattern\": $(<"$WORK/err")"
    snapshot "$WORK/registry" >"$WORK/after"
    cmp -s "$WORK/before" "$WORK/after" || fail "$name (fault point) changed the store"
done <<TABLE
regsvr|Graticule was not registered|regsvr Graticule
stowage|the Database was not registered|stowage --name Charlie --folder "$WORK/Alpha"
wizard|Alpha is still installed|wizard --uninstall Alpha
TABLE
echo "full disk, registry: ok"
