#!/usr/bin/env bash
# Renders every phase of the update window (both languages, light and dark)
# offscreen into PNGs under OUT_DIR (default: a new temporary folder).
#   bash tests/e2e/update-screenshots.sh [OUT_DIR]
set -euo pipefail
out=${1:-$(mktemp -d "${TMPDIR:-/tmp}/tb-update-shots.XXXXXX")}
mkdir -p "$out"
TB_SCREENSHOT_DIR=$out build/dev/tests/tb_features_tests --gtest_filter='UpdateWindowScreenshotsTest.*'
echo "screenshots in $out"
