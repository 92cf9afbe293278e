#!/bin/bash
# The whole update path on the real binary under Xvfb. A per-user install of
# version N lives in a temporary home; the update tool turns version N+1 into
# an archive and a signed feed that a loopback server serves; the installed
# copy finds the update on its own, the run presses "Install Update" and then
# "Install & Relaunch" in its window, and the copy downloads, verifies,
# unpacks and installs it and starts N+1 in its place. Checked: `current`
# names N+1, the relaunched process runs N+1's program and reports N+1.
# Screenshots land in $TB_E2E_SHOTS when it is set.
#   update-install.sh <update tool> <copy N> <copy N+1> <secret key> <N> <N+1> <file server>
set -u
. "$(dirname "$(readlink -f "$0")")/sanitizers.sh"
. "$(dirname "$(readlink -f "$0")")/waits.sh"
TOOL="$(readlink -f "$1")"
OLD_BIN="$(readlink -f "$2")"
NEW_BIN="$(readlink -f "$3")"
KEY="$(readlink -f "$4")"
OLD="$5"
NEW="$6"
SERVER_BIN="$(readlink -f "$7")"
for tool in xvfb-run xdotool import; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

if [ -z "${TB_E2E_INNER:-}" ]; then
  WORK="$(mktemp -d)"
  trap 'rm -rf "$WORK"' EXIT
  export TB_E2E_INNER=1 TB_E2E_WORK="$WORK"
  xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
  exit $?
fi

WORK="$TB_E2E_WORK"
SHOTS="${TB_E2E_SHOTS:-$WORK/shots}"
mkdir -p "$SHOTS"
H="$WORK/home"
BUNDLE="$H/.local/opt/Tallybrook"
LOG="$H/.local/share/Tallybrook/Logs/tallybrook-dev.log"
SERVER=""
STARTED=()
finish() {
  # Stop what this run started, by process id.
  for pid in "${STARTED[@]}" $SERVER; do
    kill "$pid" 2>/dev/null
  done
  sleep 0.5
  for pid in "${STARTED[@]}" $SERVER; do
    kill -9 "$pid" 2>/dev/null
  done
  exit "$1"
}
trap 'finish 1' TERM INT
fail() {
  echo "FAIL: $*"
  [ -f "$WORK/app.log" ] && { echo "--- the application's output"; tail -n 40 "$WORK/app.log"; }
  [ -f "$LOG" ] && { echo "--- the developer log"; grep -i "update\|app.start" "$LOG" | tail -n 30; }
  [ -f "$WORK/server.log" ] && { echo "--- requests"; cat "$WORK/server.log"; }
  finish 1
}

# The per-user install of version N, laid out as scripts/install-user.sh lays it out.
mkdir -p "$BUNDLE/versions/$OLD/bin" "$H/.local/bin" "$WORK/config/Tallybrook" "$WORK/run" "$WORK/site/notes"
chmod 700 "$WORK/run"
cp "$OLD_BIN" "$BUNDLE/versions/$OLD/bin/tallybrook"
printf '{\n  "CFBundleIdentifier": "io.tallybrook.Tallybrook",\n  "CFBundleShortVersionString": "%s"\n}\n' \
  "$OLD" >"$BUNDLE/versions/$OLD/Info.json"
ln -s "versions/$OLD" "$BUNDLE/current"
ln -s "../opt/Tallybrook/current/bin/tallybrook" "$H/.local/bin/tallybrook"
chmod -R go-w "$H"

# Version N+1 as a built release folder (debug sections dropped: the archive
# stays small; the program is the same).
mkdir -p "$WORK/release/bin"
cp "$NEW_BIN" "$WORK/release/bin/tallybrook"
command -v strip >/dev/null && strip --strip-debug "$WORK/release/bin/tallybrook"

# The loopback server comes first: the feed names the addresses it serves.
"$SERVER_BIN" "$WORK/site" >"$WORK/server.url" 2>"$WORK/server.log" &
SERVER=$!
wait_until [ -s "$WORK/server.url" ]
URL="$(head -1 "$WORK/server.url")"
[ -n "$URL" ] || fail "the loopback server gave no address"
echo "<p>What is new in $NEW.</p>" >"$WORK/site/notes/$NEW.html"

"$TOOL" sign --key "$KEY" --version "$NEW" --channel stable --notes-url "$URL/notes/$NEW.html" \
  --site-url "$URL" --site "$WORK/site" "$WORK/release" >"$WORK/sign.log" 2>&1 ||
  { cat "$WORK/sign.log"; fail "the update tool refused the release"; }
FEED="$URL/releases/stable/appcast-1.xml"

cat >"$WORK/config/Tallybrook/io.tallybrook.Tallybrook.json" <<JSON
{"app.language": "en", "onboarding.providersDone": true, "settings.enabledProviders": ["codex"],
 "discoverability.firstRunPresentationShown": true, "settings.developerModeEnabled": true,
 "TBAutomaticallyChecksForUpdates": true, "TBFeedURL": "$FEED"}
JSON

# A tray host, as on a desktop: without one the panel-icon help window
# opens at every launch.
if command -v trayer >/dev/null && [ -z "${TRAYER_PID:-}" ]; then
  trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
  TRAYER_PID=$!
  STARTED+=("$TRAYER_PID")
  sleep 1
fi
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$H" XDG_CONFIG_HOME="$WORK/config" \
  XDG_DATA_HOME="$H/.local/share" XDG_CACHE_HOME="$H/.cache" XDG_RUNTIME_DIR="$WORK/run" \
  DBUS_SESSION_BUS_ADDRESS=disabled: PATH=/usr/bin:/bin \
  "$H/.local/bin/tallybrook" >"$WORK/app.log" 2>&1 &
OLD_PID=$!
STARTED+=("$OLD_PID")

# The update window, once it shows `text` in `phase` (a screenshot differs
# from the one before), gets its rightmost button pressed.
window() {
  local W="" deadline=$((SECONDS + 120))
  while [ "$SECONDS" -lt "$deadline" ]; do
    W="$(xdotool search --onlyvisible --name '^Update Available$' 2>/dev/null | head -1)"
    [ -n "$W" ] && break
    kill -0 "$OLD_PID" 2>/dev/null || fail "version $OLD ended before its update window showed"
    sleep 0.1
  done
  echo "$W"
}
press() {
  local W=$1 name=$2
  local geometry width height
  geometry="$(xdotool getwindowgeometry --shell "$W")"
  width="$(echo "$geometry" | sed -n 's/^WIDTH=//p')"
  height="$(echo "$geometry" | sed -n 's/^HEIGHT=//p')"
  import -window "$W" "$SHOTS/update-$name.png" 2>/dev/null
  # The buttons stand in a bar along the bottom; the prominent one is last.
  xdotool mousemove --window "$W" $((width - 60)) $((height - 30)) click 1
}

W="$(window)"
[ -n "$W" ] || fail "no update window appeared"
# Wait for the offer itself: its release notes come from the loopback server.
wait_until grep -q "GET /notes/$NEW.html" "$WORK/server.log"
sleep 1
press "$W" offer
# Downloading, verifying and unpacking end in the ready phase: the unpacked
# version waits in its staging folder, and the downloaded archive is gone.
ready() {
  ls -d "$BUNDLE/versions/.staging-$NEW-"* >/dev/null 2>&1 &&
    grep -q "GET /releases/stable/Tallybrook-$NEW-" "$WORK/server.log" &&
    [ -z "$(find "$BUNDLE/.downloads" -type f 2>/dev/null)" ]
}
for _ in $(seq 1 600); do
  ready && break
  kill -0 "$OLD_PID" 2>/dev/null || fail "version $OLD ended before the update was ready"
  sleep 0.1
done
ready || fail "the update never became ready to install"
sleep 1
W="$(window)"
press "$W" ready

# The old copy quits; the new one starts, waits for it, and reports itself.
for _ in $(seq 1 600); do
  grep "\"app.start\"" "$LOG" 2>/dev/null | grep -q "\"version\":\"$NEW\"" && break
  sleep 0.1
done
START="$(grep "\"app.start\"" "$LOG" | grep "\"version\":\"$NEW\"" | tail -1)"
[ -n "$START" ] || fail "no copy of version $NEW started"
NEW_PID="$(echo "$START" | sed -n 's/.*"pid":\([0-9]*\).*/\1/p')"
[ -n "$NEW_PID" ] && STARTED+=("$NEW_PID")

FAILS=0
check() {
  if [ "$1" = "$2" ]; then echo "ok: $3"; else echo "FAIL: $3 (got \"$1\", expected \"$2\")"; FAILS=$((FAILS + 1)); fi
}
check "$(readlink "$BUNDLE/current")" "versions/$NEW" "current names $NEW"
check "$(readlink "/proc/$NEW_PID/exe" 2>/dev/null)" "$BUNDLE/versions/$NEW/bin/tallybrook" \
  "the relaunched copy runs $NEW's program"
check "$(sed -n 's/.*"CFBundleShortVersionString": *"\([^"]*\)".*/\1/p' "$BUNDLE/current/Info.json")" "$NEW" \
  "the installed Info.json names $NEW"
check "$(grep -c "GET /releases/stable/Tallybrook-$NEW-" "$WORK/server.log")" 1 "the archive was downloaded once"
wait_until ended "$OLD_PID"
kill -0 "$OLD_PID" 2>/dev/null && { echo "FAIL: version $OLD is still running"; FAILS=$((FAILS + 1)); }
check "$(find "$BUNDLE/.downloads" -type f 2>/dev/null | wc -l)" 0 "no download left behind"
sanitizer_reports "$WORK" || { echo "FAIL: a sanitizer report"; FAILS=$((FAILS + 1)); }
[ "$FAILS" -eq 0 ] || fail "$FAILS checks failed"
echo "PASS"
finish 0
