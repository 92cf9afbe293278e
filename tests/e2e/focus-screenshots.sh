#!/usr/bin/env bash
# Pictures of every window driven by the keyboard, one per step of the
# keyboard paths with the focus indicator in view, in English and Chinese,
# light and dark (software renderer):
#   bash tests/e2e/focus-screenshots.sh [OUT_DIR] [BUILD_DIR]
set -euo pipefail
out=${1:-build/screenshots/focus}
build=${2:-build/dev}
mkdir -p "$out"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
TB_SCREENSHOT_DIR=$(realpath "$out") QT_QUICK_BACKEND=software \
    xvfb-run -a "$build/tests/tb_features_tests" --gtest_filter='Windows/KeyboardPaths.*'
ls "$out"
