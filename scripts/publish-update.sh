#!/bin/bash
# The whole release step for the per-user install's updates: builds the
# release with the update key's public half and the channel's feed address,
# installs it into a release folder, and signs it with tallybrook-update-tool
# into the site folder (the archive, and the feed extended with its entry),
# ready to upload to the address the site is served at.
#   scripts/publish-update.sh --key <secret key file> --site <folder> --site-url <address>
#                             --notes-url <address> [--channel <channel>]
# The version is the project's (CMakeLists.txt). The build lives in build/publish.
set -euo pipefail

# Paths are the caller's: each one is made absolute before the script moves
# to the repository's root.
SCRIPT="$(readlink -f "$0")"
absolute() {
  case "$1" in
    '' | /*) printf '%s\n' "$1" ;;
    *) printf '%s\n' "$PWD/$1" ;;
  esac
}
JOBS="${JOBS:-$(nproc)}"
KEY="" SITE="" SITE_URL="" NOTES_URL="" CHANNEL="stable"
usage() {
  sed -n '7,8p' "$SCRIPT" | sed 's/^# *//' >&2
  exit 2
}
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --key) KEY="$(absolute "$2")" ;;
    --site) SITE="$(absolute "$2")" ;;
    --site-url) SITE_URL="${2%/}" ;;
    --notes-url) NOTES_URL="$2" ;;
    --channel) CHANNEL="$2" ;;
    *) usage ;;
  esac
  shift 2
done
[ -n "$KEY" ] && [ -n "$SITE" ] && [ -n "$SITE_URL" ] && [ -n "$NOTES_URL" ] || usage
cd "$(dirname "$SCRIPT")/.."

VERSION="$(sed -n 's/^project(Tallybrook VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
[ -n "$VERSION" ] || { echo "publish-update: no version in CMakeLists.txt" >&2; exit 1; }

BUILD=build/publish
TOOL="$BUILD/src/tallybrook-update-tool"
[ -f "$BUILD/build.ninja" ] ||
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTB_SANITIZE=OFF -DTB_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target tallybrook-update-tool
# The tool refuses a missing key or one open to other users before anything is built.
PUBLIC_KEY="$("$TOOL" public-key "$KEY")"

cmake -S . -B "$BUILD" -DTB_UPDATE_PUBLIC_KEY="$PUBLIC_KEY" \
  -DTB_FEED_URL="$SITE_URL/releases/$CHANNEL/appcast-1.xml" >/dev/null
cmake --build "$BUILD" -j "$JOBS"

STAGE="$(mktemp -d)"
trap 'rm -rf "$STAGE"' EXIT
cmake --install "$BUILD" --prefix "$STAGE" >/dev/null
chmod -R go-w "$STAGE"
"$TOOL" sign --key "$KEY" --version "$VERSION" --channel "$CHANNEL" --notes-url "$NOTES_URL" \
  --site-url "$SITE_URL" --site "$SITE" "$STAGE"
echo "Tallybrook $VERSION is signed; upload $SITE/releases/$CHANNEL/ to $SITE_URL/releases/$CHANNEL/."
