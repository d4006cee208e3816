# What a chart-host test script starts with (sourced): strict mode, fail(),
# a work folder of its own that goes at the end, and a registry store in it.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
WORK="$(mktemp -d)"
trap 'chmod -R u+w "$WORK"; rm -rf "$WORK"' EXIT
export ZL_REGISTRY="$WORK/registry"
