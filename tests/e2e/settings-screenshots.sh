#!/usr/bin/env bash
# Renders the settings and onboarding screens (en and zh-Hans, light and
# dark, both channels) into a folder, by default build/screenshots/settings.
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots/settings}"
mkdir -p "$out"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# The views' shared stores resolve their folders from these: keep them in a scratch folder.
XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
TB_SCREENSHOT_DIR="$(realpath "$out")" xvfb-run -a build/dev/tests/tb_features_tests \
  --gtest_filter='SettingsScreenshots.*'
ls "$out"
