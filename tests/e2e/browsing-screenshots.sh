#!/usr/bin/env bash
# Pictures of the History and Sessions tabs over a fixture database, in
# English and Chinese, light and dark, with the software renderer:
#   bash tests/e2e/browsing-screenshots.sh [OUT_DIR] [BUILD_DIR]
set -euo pipefail
out=${1:-build/screenshots/browsing}
build=${2:-build/dev}
mkdir -p "$out"
TB_SCREENSHOT_DIR=$(realpath "$out") QT_QUICK_BACKEND=software \
    xvfb-run -a "$build/tests/tb_features_tests" --gtest_filter='BrowsingScreenshotsTest.*'
ls "$out"
