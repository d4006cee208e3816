#!/usr/bin/env bash
# A BSTR is freed by its owner (zl::Bstr, platform/owners.h) and nowhere
# else: no source of a deliverable, stand-in or chart-host frees one by
# hand, where an early return or an exception would leak it or free it
# twice.  Tests, benchmarks and fuzz targets may free what they take apart.
set -euo pipefail
ROOT="$1"
cd "$ROOT"
found=$(grep -rln --include='*.cpp' --include='*.h' 'SysFreeString' . |
        grep -v '^\./platform/\|^\./testsupport/\|/tests/\|/bench/\|/fuzz/\|^\./build' || true)
[[ -z "$found" ]] || { echo "FAIL: BSTRs freed by hand outside their owner: $found" >&2; exit 1; }
exit 0
