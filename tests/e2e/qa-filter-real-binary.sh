#!/bin/bash
# The real binary in QA mode under Xvfb with trayer as the tray host: its QA
# run opens the dashboard, the filter is set to Codex with xdotool, and the
# run's settings exercise then turns Codex off. QA mode skips the live
# sources, not the interface's rules: the filter goes back to all providers.
#   qa-filter-real-binary.sh <tallybrook binary> <fixtures folder> [screenshot folder]
# Exits 77 (skipped) without Xvfb, trayer, xdotool, dbus-run-session or python3.
set -u
. "$(dirname "$(readlink -f "$0")")/sanitizers.sh"
BIN="$(readlink -f "$1")"
FIXTURES="$(readlink -f "$2")"
SHOTS="${3:-}"
. "$(dirname "$(readlink -f "$0")")/fixture-desktop.sh"

cat >"$WORK/session.sh" <<SCRIPT
set -u
export HOME="$U/home" XDG_CONFIG_HOME="$U/config" XDG_DATA_HOME="$U/home/.local/share"
export XDG_CACHE_HOME="$U/home/.cache" XDG_RUNTIME_DIR="$U/run" PATH=/usr/bin:/bin
export TALLYBROOK_QA_MODE=1 TALLYBROOK_QA_HOME="$U/home" TALLYBROOK_QA_DEFAULTS_SUITE=io.tallybrook.Tallybrook.qa-browsing
# Time to choose the filter before the settings exercise: up to 30 s.
export TALLYBROOK_QA_STEPS="open-dashboard$(printf ',wait%.0s' $(seq 1 30)),exercise-settings,wait,wait,quit"
export TALLYBROOK_QA_OUTPUT_DIR="$U/out"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
trayer --edge top --align right --widthtype request --height 28 --SetDockType true >/dev/null 2>&1 &
sleep 1
touch "$U/ready"
"$BIN" >"$U/app1.log" 2>&1
echo \$? >"$U/app.rc"
SCRIPT
setsid dbus-run-session -- bash "$WORK/session.sh" &
BUS=$!

for _ in $(seq 1 100); do [ -e "$U/ready" ] && break; sleep 0.1; done
WIN=""
for _ in $(seq 1 300); do
  for w in $(xdotool search --onlyvisible --classname tallybrook 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$WIDTH" -ge 820 ] && { WIN=$w; break 2; }
  done
  sleep 0.1
done
[ -n "$WIN" ] && pass "the QA run opened the dashboard" || {
  fail "no dashboard window"; cat "$U/app1.log"; exit 1
}
eval "$(xdotool getwindowgeometry --shell "$WIN")"
xdotool windowfocus "$WIN" 2>/dev/null
wait_log 1 '"dashboard.refresh.finish"' '"success"' || true
sleep 1
# The filter menu, leading in the toolbar; its second entry is "Codex".
for attempt in 1 2 3; do
  click $((X + 45)) $((Y + 23))
  click $((X + 60)) $((Y + 46 + 60))
  wait_log 1 '"settings.provider_filter.change"' '"new_value":"codex"' && break
done
[ "$(log_count '"settings.provider_filter.change"' '"new_value":"codex"')" -ge 1 ] \
  && pass "the filter is on Codex" || fail "the filter never reached Codex"
shot 1-codex

# The exercise turns Codex off, after the run's waits: the filter goes back
# to all providers.
for _ in 1 2 3; do wait_log 1 '"qa.settings.exercise"' && break; done
wait_log 1 '"settings.enabled_providers.apply.skip_live_sources"' '"local-qa"' \
  && pass "the settings exercise ran in QA mode" || fail "no settings exercise"
wait_log 1 '"settings.provider_filter.change"' '"old_value":"codex"' '"new_value":"all"' \
  && pass "turning Codex off reset its filter" || fail "the filter stayed on Codex"
shot 2-all
for _ in $(seq 1 200); do [ -s "$U/app.rc" ] && break; sleep 0.1; done
[ "$(cat "$U/app.rc" 2>/dev/null)" = 0 ] && pass "the QA run ended with 0" \
  || fail "the QA run ended with '$(cat "$U/app.rc" 2>/dev/null)'"
python3 - "$U/out/app-state.json" <<'PY' && pass "the report tracks Claude only" || fail "the report's tracked tools"
import json, sys
report = json.load(open(sys.argv[1]))
sys.exit(0 if report["settings"]["enabledProviders"] == ["claude"] else 1)
PY

sanitizer_reports "$WORK" || { echo "FAIL: a sanitizer report"; FAILS=$((FAILS + 1)); }
if [ "$FAILS" -ne 0 ]; then
  echo "--- app output"; cat "$U/app1.log"
  echo "--- developer log (settings)"; grep -E 'settings\.|provider_filter' "$LOG" 2>/dev/null | cut -c1-400
  echo "$FAILS failure(s)"; exit 1
fi
