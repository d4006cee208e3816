#!/usr/bin/env bash
# The store tests whose processes get a private /tmp, run from a checkout and
# build tree that lie under /tmp, as a newcomer who clones into /tmp has
# them: the private /tmp must not hide chart-host.
#   checkout_under_tmp_test.sh TEST-EXECUTABLE SOURCE-DIR BUILD-DIR
set -euo pipefail
tests="$1" source="$2" build="$3"
if [[ $(id -u) -ne 0 ]]; then
    echo "not root: the private /tmp of these tests needs mounts; skipped"
    exit 77
fi
filter='StoreProcesses.AnExtractWithAPrivateTmpIsKeptOutOfADayAnotherChanges'
filter+=':StoreProcesses.ARecorderWithAPrivateTmpLosesNoRecordOfADayAnExtractHolds'
filter+=':StoreProcesses.NoTmpAndNoOtherUserStopsThoseWhoMayUseTheStore'
# A /tmp of this test's own, holding the trees at the places a clone into
# /tmp would have them.
unshare --mount --propagation private bash -s -- "$tests" "$source" "$build" "$filter" <<'SCRIPT'
set -euo pipefail
tests="$1" source="$2" build="$3" filter="$4"
# The trees may lie under /tmp themselves: held on a folder of /var/tmp
# while the new /tmp is mounted, then bound into it.
held=$(mktemp -d /var/tmp/zl-trees-XXXXXX)
mkdir "$held/source" "$held/build"
mount --bind "$source" "$held/source"
mount --bind "$build" "$held/build"
mount -t tmpfs tmpfs /tmp
# Trees under /tmp already (a clone there) stay at their places, where
# their programs look for their libraries; others are seen under /tmp/clone.
under_tmp() { if [[ "$1" == /tmp/* ]]; then echo "$1"; else echo "/tmp/clone/$2"; fi; }
at_source=$(under_tmp "$source" source) at_build=$(under_tmp "$build" build)
mkdir -p "$at_source"
mount --bind "$held/source" "$at_source"
mkdir -p "$at_build"
mount --bind "$held/build" "$at_build"
umount -l "$held/source" "$held/build"
rmdir "$held/source" "$held/build" "$held"
out=$(ZL_SOURCE_DIR="$at_source" ZL_BUILD_DIR="$at_build" \
      "$at_build/tests/$(basename "$tests")" --gtest_filter="$filter" 2>&1) || { echo "$out"; exit 1; }
echo "$out" | tail -n 5
# All three ran, none skipped.
grep -q '\[  PASSED  \] 3 tests' <<<"$out"
SCRIPT
