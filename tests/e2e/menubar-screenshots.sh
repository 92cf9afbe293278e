#!/usr/bin/env bash
# Renders the popover and the tray help window (both languages, light and
# dark) into PNGs under OUT_DIR (default: a new temporary folder) with the
# view models over a real application state in a temporary home.
#   bash tests/e2e/menubar-screenshots.sh [OUT_DIR]
set -euo pipefail
out=${1:-$(mktemp -d "${TMPDIR:-/tmp}/tb-menubar-shots.XXXXXX")}
mkdir -p "$out"
TB_SCREENSHOT_DIR=$out build/dev/tests/tb_features_tests --gtest_filter='MenuBarScreenshotsTest.*'
echo "screenshots in $out"
