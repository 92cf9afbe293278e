#!/usr/bin/env bash
# Installs the Debian packages Tallybrook needs to build, run and test.
# Idempotent: apt-get runs only when a package is missing.
set -euo pipefail
# Node.js 20 and npm come with the machine (the real agents for tests are npm packages).

packages=(
  # build
  cmake g++ make pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools qcoro-qt6-dev
  libsimdjson-dev nlohmann-json3-dev
  libsqlite3-dev libsqlitecpp-dev libicu-dev libsystemd-dev libsecret-1-dev
  # tests
  googletest libgtest-dev libgmock-dev libbenchmark-dev tzdata
  dbus-daemon gnome-keyring libsecret-tools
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
