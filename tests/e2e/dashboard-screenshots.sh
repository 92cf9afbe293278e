#!/usr/bin/env bash
# Screenshots of the main window over a fixture database: the empty state,
# the overview wide and narrow, the hint, and the trend tooltip with the
# heatmap bubble, in English and Chinese, light and dark. The software
# renderer draws them; open each PNG to check it by eye.
#   tests/e2e/dashboard-screenshots.sh [build-dir] [output-dir]
set -euo pipefail
build=${1:-build/dev}
out=${2:-build/screenshots/dashboard}
mkdir -p "$out"
export TB_SCREENSHOT_DIR=$(realpath "$out")
xvfb-run -a "$build/tests/tb_features_tests" --gtest_filter='MainWindowViewTest.Screenshots'
ls -1 "$TB_SCREENSHOT_DIR"
