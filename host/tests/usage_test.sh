#!/usr/bin/env bash
# chart-host's own face: usage on no arguments and --help (exit 0, on
# stdout), an unknown command refused (non-zero, usage on stderr), and an
# error that names its HRESULT's meaning.
set -euo pipefail
HOST="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$HOST") || fail "no arguments: exit $?"
grep -q "^usage: chart-host COMMAND" <<<"$out" || fail "no arguments: no usage: $out"
grep -q "^  raster-draw " <<<"$out" || fail "no arguments: the commands are not listed"
out=$("$HOST" --help) || fail "--help: exit $?"
grep -q "^usage: chart-host COMMAND" <<<"$out" || fail "--help: no usage"

set +e
err=$("$HOST" no-such-command 2>&1 >/dev/null); rc=$?
set -e
[[ $rc -ne 0 ]] || fail "an unknown command exits 0"
grep -q "unknown command 'no-such-command'" <<<"$err" || fail "unknown command not named: $err"

# A volume that is no volume: the reader's HRESULT comes with its text.
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
set +e
out=$("$HOST" hcrf-info "$WORK"); rc=$?
set -e
[[ $rc -ne 0 ]] || fail "hcrf-info of an empty folder exits 0"
grep -Eq "open failed: HRESULT 0x[0-9A-F]{8} \([^)]+\)" <<<"$out" || fail "no HRESULT text: $out"
exit 0
