#!/bin/bash
# Builds the release and installs it for this user only:
#   ~/.local/opt/Tallybrook/versions/<version>/{bin/tallybrook,Info.json,share/...}
#   ~/.local/opt/Tallybrook/current -> versions/<version>
#   ~/.local/bin/tallybrook -> ../opt/Tallybrook/current/bin/tallybrook
#   ~/.local/share/applications/io.tallybrook.Tallybrook.desktop
# A running copy keeps running; the next start uses the new version.
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT="$PWD"
JOBS="${JOBS:-$(nproc)}"
ID="io.tallybrook.Tallybrook"
HOME_DIR="${HOME:?HOME is not set}"
case "$HOME_DIR" in /*) ;; *) echo "install-user: HOME must be an absolute path" >&2; exit 1 ;; esac
DATA_HOME="${XDG_DATA_HOME:-$HOME_DIR/.local/share}"
case "$DATA_HOME" in /*) ;; *) DATA_HOME="$HOME_DIR/.local/share" ;; esac

VERSION="$(sed -n 's/^project(Tallybrook VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
[ -n "$VERSION" ] || { echo "install-user: no version in CMakeLists.txt" >&2; exit 1; }

[ -f build/release/build.ninja ] || cmake --preset release
cmake --build --preset release -j "$JOBS"

BUNDLE="$HOME_DIR/.local/opt/Tallybrook"
TARGET="$BUNDLE/versions/$VERSION"
STAGE="$BUNDLE/versions/.$VERSION.staging"
rm -rf "$STAGE"
mkdir -p "$BUNDLE/versions"
chmod 0755 "$HOME_DIR/.local/opt" "$BUNDLE" 2>/dev/null || true
cmake --install build/release --prefix "$STAGE" >/dev/null
printf '{\n  "CFBundleIdentifier": "%s",\n  "CFBundleShortVersionString": "%s"\n}\n' "$ID" "$VERSION" >"$STAGE/Info.json"
chmod -R go-w "$STAGE"
rm -rf "$TARGET"
mv "$STAGE" "$TARGET"

# Swap the current version in one rename.
ln -sfn "versions/$VERSION" "$BUNDLE/.current.new"
mv -T "$BUNDLE/.current.new" "$BUNDLE/current"

mkdir -p "$HOME_DIR/.local/bin"
ln -sfn "../opt/Tallybrook/current/bin/tallybrook" "$HOME_DIR/.local/bin/tallybrook"

mkdir -p "$DATA_HOME/applications" "$DATA_HOME/icons/hicolor/scalable/apps"
sed "s|^Exec=.*|Exec=\"$HOME_DIR/.local/bin/tallybrook\"|" "$ROOT/packaging/$ID.desktop" \
  >"$DATA_HOME/applications/.$ID.desktop.new"
mv "$DATA_HOME/applications/.$ID.desktop.new" "$DATA_HOME/applications/$ID.desktop"
cp "$ROOT/packaging/icons/$ID.svg" "$DATA_HOME/icons/hicolor/scalable/apps/$ID.svg"
command -v update-desktop-database >/dev/null && update-desktop-database -q "$DATA_HOME/applications" || true

echo "Installed Tallybrook $VERSION in $TARGET"
echo "Start it with: $HOME_DIR/.local/bin/tallybrook"
