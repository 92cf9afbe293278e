#!/bin/bash
# The real binary stays reachable under Xvfb with openbox and no tray host,
# on a launch after the first (the first-run presentation already shown):
#  1. the help window opens, as on every launch without a visible icon;
#  2. a second start with another runtime folder (XDG_RUNTIME_DIR unset,
#     another TMPDIR) and a startup id finds the running copy through the data
#     folder, ends at once, and the running copy's window comes back in front
#     of another application's focused window;
#  3. a session bus that accepts connections and never answers: the launch
#     says so, goes on to the help window, and SIGTERM ends it.
#   reachable.sh <tallybrook binary>
# Exits 77 (skipped) without Xvfb, openbox, xdotool, xmessage or python3.
set -u
. "$(dirname "$(readlink -f "$0")")/sanitizers.sh"
. "$(dirname "$(readlink -f "$0")")/waits.sh"
. "$(dirname "$(readlink -f "$0")")/window-manager.sh"
. "$(dirname "$(readlink -f "$0")")/processes.sh"
BIN="$(readlink -f "$1")"
for tool in Xvfb openbox xdotool xmessage python3 setsid; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
WORK="$(mktemp -d)"
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
pass() { echo "ok: $*"; }

# -noreset: the server stays as it is between the checks' short connections.
exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
XVFB=$!
exec 3>&-
wait_until [ -s "$WORK/display" ]
export DISPLAY=":$(head -1 "$WORK/display")"
start_openbox "$WORK/openbox.log" || { fail "openbox did not start"; cat "$WORK/openbox.log"; }
WM=$WM_PID
APP="" COVER="" SILENT=""
cleanup() {
  end_ours $APP $COVER $SILENT
  kill "$WM" 2>/dev/null
  kill "$XVFB" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
HELP_TITLE="Find the panel (tray) icon"
HELP_PATTERN="^Find the panel .tray. icon$"

new_user() {
  U="$WORK/$1"
  mkdir -p "$U/home" "$U/config/Tallybrook" "$U/run" "$U/tmp"
  chmod 700 "$U/run" "$U/tmp"
  echo '{"app.language": "en", "onboarding.providersDone": true, "settings.enabledProviders": ["codex"],
 "discoverability.firstRunPresentationShown": true}' >"$U/config/Tallybrook/io.tallybrook.Tallybrook.e2e.json"
}
# The application in QA mode over the user's folders: "${APP_ENV[@]}" VAR=... COMMAND.
set_app_env() {
  APP_ENV=(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$U/home" XDG_CONFIG_HOME="$U/config"
    XDG_DATA_HOME="$U/home/.local/share" XDG_CACHE_HOME="$U/home/.cache"
    TALLYBROOK_QA_MODE=1 TALLYBROOK_QA_HOME="$U/home" TALLYBROOK_QA_DEFAULTS_SUITE=io.tallybrook.Tallybrook.e2e
    TALLYBROOK_QA_STEPS=wait TALLYBROOK_QA_OUTPUT_DIR="$U/qa" PATH=/usr/bin:/bin)
}
window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
wait_window() {
  local found="" deadline=$((SECONDS + 90))
  while [ "$SECONDS" -lt "$deadline" ]; do
    found="$(window_named "$1")"
    [ -n "$found" ] && break
    kill -0 "$APP" 2>/dev/null || break
    sleep 0.1
  done
  echo "$found"
}
active_name() { xdotool getactivewindow getwindowname 2>/dev/null; }
active_is() { [ "$(active_name)" = "$1" ]; }
# What the window manager is doing, for a failed focus check.
wm_state() {
  echo "openbox: $(kill -0 "$WM" 2>/dev/null && echo running || echo gone);" \
    "$(xprop -root _NET_SUPPORTING_WM_CHECK _NET_ACTIVE_WINDOW 2>&1 | tr '\n' ' ')"
  cat "$WORK/openbox.log"
}

# --- 1 and 2: the help window on a later launch, and a second start
new_user first
set_app_env
"${APP_ENV[@]}" DBUS_SESSION_BUS_ADDRESS=disabled: XDG_RUNTIME_DIR="$U/run" setsid "$BIN" >"$U/app.log" 2>&1 &
APP=$!
HELP="$(wait_window "$HELP_PATTERN")"
if [ -n "$HELP" ]; then pass "a later launch without a visible icon opens the help window"; else
  fail "no help window on a later launch without a visible icon"; tail -n 20 "$U/app.log"; fi

# Another application's window in front, with the focus.
setsid xmessage -name cover -title cover -geometry 1200x760+0+0 "another application" >/dev/null 2>&1 &
COVER=$!
wait_until window_named '^cover$' >/dev/null
wait_until active_is cover || xdotool search --name '^cover$' windowactivate 2>/dev/null
wait_until active_is cover && pass "another window has the focus" \
  || { fail "the cover window has no focus: $(active_name)"; wm_state; }

env -u XDG_RUNTIME_DIR "${APP_ENV[@]}" DBUS_SESSION_BUS_ADDRESS=disabled: TMPDIR="$U/tmp" \
  DESKTOP_STARTUP_ID="e2e-reopen_TIME0" timeout 120 "$BIN" >"$U/second.log" 2>&1
RC=$?
# A copy that ran beside the first would still run at the deadline (124).
[ "$RC" -eq 0 ] && pass "a second start with another runtime folder hands over and ends" \
  || { fail "the second start exited $RC"; cat "$U/second.log"; }
kill -0 "$APP" 2>/dev/null && pass "the first copy runs on" || fail "the first copy ended"
wait_until active_is "$HELP_TITLE" && pass "the running copy's window is in front with the focus" \
  || { fail "the active window is \"$(active_name)\", not the help window"; wm_state; tail -n 20 "$U/app.log"; }
kill "$COVER" 2>/dev/null; COVER=""
kill "$APP" 2>/dev/null
wait_until ended "$APP" && pass "SIGTERM ends the first copy" \
  || { fail "SIGTERM did not end the first copy"; tail -n 20 "$U/app.log"; }
APP=""

# --- 3: a session bus that takes the connection and never answers
new_user silent
python3 - "$U/silent.sock" >"$U/silent.log" 2>&1 <<'PY' &
import socket, sys, time
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(sys.argv[1]); server.listen(16)
print("ready", flush=True)
held = []
while True:
    peer, _ = server.accept()
    held.append(peer)  # read nothing, answer nothing
PY
SILENT=$!
wait_until grep -q ready "$U/silent.log" || fail "the silent bus did not start"
set_app_env
"${APP_ENV[@]}" DBUS_SESSION_BUS_ADDRESS="unix:path=$U/silent.sock" XDG_RUNTIME_DIR="$U/run" setsid "$BIN" >"$U/app.log" 2>&1 &
APP=$!
HELP="$(wait_window "$HELP_PATTERN")"
[ -n "$HELP" ] && pass "a silent session bus: the launch goes on to the help window" \
  || { fail "a silent session bus: no help window"; tail -n 20 "$U/app.log"; }
grep -q "session bus .* did not answer" "$U/app.log" && pass "the launch says the bus did not answer" \
  || { fail "no word of the silent bus"; tail -n 20 "$U/app.log"; }
kill "$APP" 2>/dev/null
wait_until ended "$APP" && pass "SIGTERM ends it" || { fail "SIGTERM did not end the launch"; tail -n 20 "$U/app.log"; }
APP=""

sanitizer_reports "$WORK" || fail "a sanitizer report"
[ "$FAILS" -eq 0 ] && echo "all passed" || echo "$FAILS failed"
[ "$FAILS" -eq 0 ]
