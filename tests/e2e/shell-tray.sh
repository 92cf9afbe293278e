#!/bin/bash
# The real binary under Xvfb with trayer as its tray host: the popover opens
# under the icon and closes on a second click; without a tray host the help
# window opens with a taskbar entry, which goes once trayer arrives; a second
# start brings up the dashboard; without any display the binary says so and
# writes nothing. Screenshots land in $TB_E2E_SHOTS when it is set.
#   shell-tray.sh <tallybrook binary>
set -u
. "$(dirname "$(readlink -f "$0")")/sanitizers.sh"
. "$(dirname "$(readlink -f "$0")")/waits.sh"
BIN="$(readlink -f "$1")"
for tool in xvfb-run trayer xdotool xwininfo xprop; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

if [ -z "${TB_E2E_INNER:-}" ]; then
  WORK="$(mktemp -d)"
  trap 'rm -rf "$WORK"' EXIT
  export TB_E2E_INNER=1 TB_E2E_WORK="$WORK"
  xvfb-run -a -s "-screen 0 1280x800x24 -noreset" bash "$0" "$BIN"
  exit $?
fi

WORK="$TB_E2E_WORK"
SHOTS="${TB_E2E_SHOTS:-}"
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
pass() { echo "ok: $*"; }

# A fresh user for each scenario: its own XDG folders and a QA home, no
# session bus, settings that finished onboarding in English. The QA runner
# only waits: its default script would open windows of its own.
new_user() {
  U="$WORK/$1"
  mkdir -p "$U/home" "$U/config/Tallybrook" "$U/run"
  chmod 700 "$U/run"
  cat >"$U/config/Tallybrook/io.tallybrook.Tallybrook.e2e.json" <<JSON
{"app.language": "en", "onboarding.providersDone": true, "settings.enabledProviders": ["codex"],
 "discoverability.firstRunPresentationShown": ${2:-false}}
JSON
}
# It replaces its shell, so that a background start's $! is the binary itself.
run_app() {
  exec env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$U/home" XDG_CONFIG_HOME="$U/config" \
    XDG_DATA_HOME="$U/home/.local/share" XDG_CACHE_HOME="$U/home/.cache" XDG_RUNTIME_DIR="$U/run" \
    TALLYBROOK_QA_MODE=1 TALLYBROOK_QA_HOME="$U/home" TALLYBROOK_QA_DEFAULTS_SUITE=io.tallybrook.Tallybrook.e2e TALLYBROOK_QA_STEPS=wait \
    TALLYBROOK_QA_OUTPUT_DIR="$U/qa" DBUS_SESSION_BUS_ADDRESS=disabled: \
    PATH=/usr/bin:/bin "$BIN" "$@"
}
start_trayer() {
  trayer --edge top --align right --widthtype request --height 28 --transparent false --tint 0x303030 \
    --SetDockType true >/dev/null 2>&1 &
  TRAYER=$!
}
# Window id of the first window whose name matches.
window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
# Sets W to the window's id.
found_window() { W="$(window_named "$1")"; [ -n "$W" ]; }
gone() { [ -z "$(window_named "$1")" ]; }
# Generous: a sanitizer build on a busy machine takes seconds to start.
wait_for_window() { wait_until found_window "$1" && echo "$W"; }
wait_gone() { wait_until gone "$1"; }
geometry() { xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width/{w=$2} /Height/{h=$2} END{print x, y, w, h}'; }
skips_taskbar() { xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR; }
shot() { [ -n "$SHOTS" ] && mkdir -p "$SHOTS" && import -window root "$SHOTS/$1.png"; }
# The docked icon: our window that lies inside trayer's panel.
icon_window() { xwininfo -root -tree | grep '"io.tallybrook.Tallybrook": ("tallybrook"' | awk '{print $1; exit}'; }

# --- 1. tray present: a click opens the popover under the icon, another closes it
new_user tray true
start_trayer
sleep 1
run_app >"$U/app.log" 2>&1 &
APP=$!
found_icon() { ICON="$(icon_window)"; [ -n "$ICON" ]; }
ICON=""
wait_until found_icon
if [ -z "$ICON" ]; then
  fail "the icon never docked in trayer"
else
  sleep 0.5
  read -r IX IY IW IH < <(geometry "$ICON")
  xdotool mousemove $((IX + IW / 2)) $((IY + IH / 2)) click 1
  if P="$(wait_for_window "Tallybrook popover")"; then
    read -r PX PY PW PH < <(geometry "$P")
    CENTRE=$((PX + PW / 2))
    if [ "$PY" -ge $((IY + IH)) ] && [ "$((PX + PW))" -le $((1280 - 8)) ] && [ "$PX" -ge 8 ]; then
      pass "popover at $PX,$PY (${PW}x$PH) under the icon at $IX,$IY"
    else
      fail "popover at $PX,$PY ${PW}x$PH is not under the icon at $IX,$IY (centre $CENTRE)"
    fi
    skips_taskbar "$P" && pass "popover skips the taskbar" || fail "popover is in the taskbar"
    shot tray-popover
    xdotool mousemove $((IX + IW / 2)) $((IY + IH / 2)) click 1
    wait_gone "Tallybrook popover" && pass "second click closes the popover" || fail "popover stayed open"
  else
    fail "no popover after a click on the icon"
  fi
fi

# --- 2. a second start shows the dashboard and ends at once
(run_app >"$U/second.log" 2>&1)
RC=$?
[ "$RC" -eq 0 ] && pass "second start exits 0" || fail "second start exited $RC"
if D="$(wait_for_window Tallybrook)"; then
  read -r _ _ DW DH < <(geometry "$D")
  [ "$DW" = 980 ] && [ "$DH" = 680 ] && pass "dashboard 980x680" || fail "dashboard is ${DW}x$DH"
else
  fail "the second start did not bring up the dashboard"
fi
kill "$APP" "$TRAYER" 2>/dev/null
wait "$APP" "$TRAYER" 2>/dev/null
kill -0 "$APP" 2>/dev/null && fail "the first copy did not end"

# --- 3. no tray host: the help window with a taskbar entry, gone from the taskbar once trayer starts
new_user notray false
run_app >"$U/app.log" 2>&1 &
APP=$!
if H="$(wait_for_window "Find the panel .tray. icon")"; then
  pass "help window opens without a tray host"
  sleep 0.3
  skips_taskbar "$H" && fail "help window has no taskbar entry" || pass "help window has a taskbar entry"
  shot notray-help
  start_trayer
  OK=""
  wait_until skips_taskbar "$H" && OK=1
  [ -n "$OK" ] && pass "taskbar entry goes once trayer starts" || fail "help window kept its taskbar entry"
  shot notray-then-tray
else
  fail "no help window without a tray host"
  xwininfo -root -tree | grep -v "has no name"
fi
kill "$APP" "${TRAYER:-}" 2>/dev/null
wait "$APP" 2>/dev/null

# --- 4. no display at all: one line, exit 1, nothing written
new_user nodisplay true
rm -rf "$U/config/Tallybrook"
OUT="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$U/home" XDG_CONFIG_HOME="$U/config" \
  XDG_DATA_HOME="$U/home/.local/share" XDG_CACHE_HOME="$U/home/.cache" XDG_RUNTIME_DIR="$U/run" \
  "$BIN" 2>&1)"
RC=$?
[ "$RC" -eq 1 ] && pass "no display exits 1" || fail "no display exited $RC"
[ "$OUT" = "tallybrook: no graphical session. Try: xvfb-run -a make run (with trayer), or QT_QPA_PLATFORM=offscreen make run." ] \
  && pass "no display message" || fail "message was: $OUT"
LEFT="$(find "$U/home" "$U/config" "$U/run" -mindepth 1 | head -5)"
[ -z "$LEFT" ] && pass "nothing written without a display" || fail "written: $LEFT"

sanitizer_reports "$WORK" || fail "a sanitizer report"
[ "$FAILS" -eq 0 ] && echo "all passed" || echo "$FAILS failed"
exit $([ "$FAILS" -eq 0 ] && echo 0 || echo 1)
