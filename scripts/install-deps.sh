#!/usr/bin/env bash
# Installs the Debian packages Tallybrook needs to build, run and test.
# Idempotent: apt-get runs only when a package is missing.
set -euo pipefail
# Node.js 20 and npm come with the machine (the real agents for tests are npm packages).

packages=(
  # build
  cmake g++ make pkg-config ninja-build ccache lld
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-charts-dev qt6-svg-dev
  qt6-l10n-tools qcoro-qt6-dev libgl-dev libegl-dev libxkbcommon-dev libxcb1-dev
  libsimdjson-dev nlohmann-json3-dev
  libsqlite3-dev libsqlitecpp-dev libicu-dev libsystemd-dev libsecret-1-dev libsodium-dev libarchive-dev libxml2-dev
  libdbus-1-dev
  # run time: the platform plugins, the QML modules and the fonts (Noto CJK draws Chinese)
  qt6-qpa-plugins qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-dialogs qml6-module-qtcharts fonts-dejavu-core fonts-noto-cjk
  # run time: Qt's own texts in Chinese (the file dialog without a desktop portal)
  qt6-translations-l10n
  # tests
  googletest libgtest-dev libgmock-dev libbenchmark-dev tzdata
  dbus-daemon gnome-keyring libsecret-tools
  xvfb xauth x11-utils xdotool imagemagick trayer openbox python3
  # tests: the real panels the item is tried in
  xfce4-panel lxqt-panel
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
