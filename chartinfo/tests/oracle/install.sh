#!/usr/bin/env bash
# Installs the reference tide predictor into node_modules beside this script
# when it is missing.  Without npm it says so and leaves the oracle tests to
# skip themselves.
set -euo pipefail
cd "$(dirname "$0")"
if [[ -d node_modules/@neaps/tide-predictor ]]; then
    exit 0
fi
if ! command -v npm >/dev/null 2>&1; then
    echo "npm is not available: the tide oracle tests will be skipped"
    exit 0
fi
npm ci --no-audit --no-fund --loglevel=error
