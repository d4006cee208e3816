#!/usr/bin/env bash
# Installs the reference tide predictor into FOLDER (a folder of the build
# tree: the tests write nothing into the source tree): the package files and
# the prediction script beside this script are copied there, and its npm
# packages installed from the lock file when they are missing.
#   install.sh FOLDER
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
target="${1:?usage: install.sh FOLDER}"
mkdir -p "$target"
for f in package.json package-lock.json predict.mjs; do
    cmp -s "$here/$f" "$target/$f" || cp "$here/$f" "$target/$f"
done
[[ -d "$target/node_modules/@neaps/tide-predictor" ]] && exit 0
if ! command -v npm >/dev/null 2>&1; then
    echo "npm is not installed: install the Debian packages of scripts/packages.txt (nodejs, npm)" >&2
    exit 1
fi
cd "$target"
npm ci --no-audit --no-fund --loglevel=error
