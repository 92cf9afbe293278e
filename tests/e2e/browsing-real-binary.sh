#!/bin/bash
# The dashboard window of the real binary in QA mode, driven by xdotool under
# Xvfb with trayer as the tray host, over a throw-away home holding the
# fixture logs. A second launch opens the dashboard on the overview; then a
# filter change, the History and Sessions tabs, a search and Reload each
# start their view over, and the developer log holds what each did.
#   browsing-real-binary.sh <tallybrook binary> <fixtures folder> [screenshot folder]
# Exits 77 (skipped) without Xvfb, trayer, xdotool, dbus-run-session or python3.
set -u
. "$(dirname "$(readlink -f "$0")")/sanitizers.sh"
. "$(dirname "$(readlink -f "$0")")/waits.sh"
BIN="$(readlink -f "$1")"
FIXTURES="$(readlink -f "$2")"
SHOTS="${3:-}"
. "$(dirname "$(readlink -f "$0")")/fixture-desktop.sh"

# Everything runs on one private session bus, so the second launch finds the
# first through the same runtime folder.
cat >"$WORK/session.sh" <<SCRIPT
set -u
export HOME="$U/home" XDG_CONFIG_HOME="$U/config" XDG_DATA_HOME="$U/home/.local/share"
export XDG_CACHE_HOME="$U/home/.cache" XDG_RUNTIME_DIR="$U/run" PATH=/usr/bin:/bin
export TALLYBROOK_QA_MODE=1 TALLYBROOK_QA_HOME="$U/home" TALLYBROOK_QA_DEFAULTS_SUITE=io.tallybrook.Tallybrook.qa-browsing
# One harmless step: without a list the QA run would open windows and change settings.
export TALLYBROOK_QA_STEPS=wait TALLYBROOK_QA_OUTPUT_DIR="$U/out"
export
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
trayer --edge top --align right --widthtype request --height 28 --SetDockType true >/dev/null 2>&1 &
sleep 1
"$BIN" >"$U/app1.log" 2>&1 &
echo \$! >"$U/app.pid"
touch "$U/ready"
while [ ! -e "$U/launch-again" ]; do sleep 0.1; done
"$BIN" >"$U/app2.log" 2>&1
echo \$? >"$U/second.rc"
sleep 3600
SCRIPT
setsid dbus-run-session -- bash "$WORK/session.sh" &
BUS=$!

wait_until [ -e "$U/ready" ]
# The first launch imports the fixtures and refreshes the dashboard's data.
wait_log 1 '"dashboard.refresh.finish"' '"success"' || true
sleep 3

# --- 1. a second launch opens the dashboard, which shows the overview
internal_before=$(log_count '"dashboard.refresh.start"' '"internal"')
touch "$U/launch-again"
wait_until [ -s "$U/second.rc" ]
[ "$(cat "$U/second.rc" 2>/dev/null)" = 0 ] && pass "the second launch hands over and exits 0" \
  || fail "the second launch: $(cat "$U/second.rc" 2>/dev/null)"
# The dashboard: the application's window at least 820 pixels wide; sets WIN.
dashboard_window() {
  for w in $(xdotool search --onlyvisible --classname tallybrook 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$WIDTH" -ge 820 ] && { WIN=$w; return 0; }
  done
  return 1
}
WIN=""
wait_until dashboard_window
[ -n "$WIN" ] && pass "the dashboard window is open" || {
  fail "no dashboard window"
  echo "--- app output"; cat "$U/app1.log"; echo "--- second launch"; cat "$U/app2.log" 2>/dev/null
  exit 1
}
eval "$(xdotool getwindowgeometry --shell "$WIN")"
xdotool windowfocus "$WIN" 2>/dev/null
wait_log $((internal_before + 1)) '"dashboard.refresh.start"' '"internal"' \
  && pass "showing the dashboard asks for a refresh with the trigger internal" \
  || fail "no dashboard.refresh with the trigger internal"
wait_log 1 '"dashboard.refresh.finish"' '"success"' && pass "the dashboard refresh finished" \
  || fail "no finished dashboard refresh"
sleep 2
shot 1-overview

# The toolbar's places in this window: the filter menu leading, the tab picker
# centred, Reload before Open Settings trailing.
TOOLBAR_Y=$((Y + 23))
CENTRE=$((X + WIDTH / 2))

# --- 2. a filter change on the dashboard
click $((X + 45)) "$TOOLBAR_Y"
shot 2-filter-menu
click $((X + 60)) $((Y + 46 + 60))   # the menu's second entry, "Codex"
wait_log 1 '"settings.provider_filter.change"' && pass "the filter change is logged" \
  || fail "no settings.provider_filter.change"
wait_log 1 '"settings.provider_filter.change"' 'codex' && pass "the filter is now Codex" \
  || fail "the filter change did not name codex"
shot 2-codex

# --- 3. the History tab loads its list and the newest day
click "$CENTRE" "$TOOLBAR_Y"
wait_log 1 '"query.days.list.finish"' '"success"' '"filter":"codex"' && pass "History lists the days under the filter" \
  || fail "no finished query.days.list"
wait_log 1 '"query.day.detail.finish"' '"success"' && pass "History loads the newest day" \
  || fail "no finished query.day.detail"
sleep 1
shot 3-history
# Expand the day's first session: walk down the detail column until a press
# lands on a session row.
for y in $(seq $((Y + 140)) 20 $((Y + HEIGHT - 40))); do
  click $((X + 340 + (WIDTH - 340) / 2)) "$y"
  [ "$(log_count '"query.session_events_on_day.finish"')" -ge 1 ] && break
done
wait_log 1 '"query.session_events_on_day.finish"' '"success"' && pass "expanding a session loads its events" \
  || fail "no finished query.session_events_on_day"
shot 3-expanded

# Reload starts the History view over: its list loads again.
lists=$(log_count '"query.days.list.finish"' '"success"')
click $((X + WIDTH - 195)) "$TOOLBAR_Y"
wait_log $((lists + 1)) '"query.days.list.finish"' '"success"' && pass "Reload loads the History list again" \
  || fail "Reload did not reload the History list"

# A filter change starts it over too.
click $((X + 45)) "$TOOLBAR_Y"
click $((X + 60)) $((Y + 46 + 20))   # "All"
wait_log 1 '"query.days.list.finish"' '"success"' '"filter":"all"' && pass "a filter change loads the History list again" \
  || fail "no History list under the new filter"

# --- 4. the Sessions tab: the list, a search, a session's detail
click $((CENTRE + 105)) "$TOOLBAR_Y"
wait_log 1 '"query.sessions.list.finish"' '"success"' && pass "Sessions lists the sessions" \
  || fail "no finished query.sessions.list"
sleep 1
SEARCH="Zebrafish"
click $((X + 160)) $((Y + 70))
xdotool type --delay 60 "$SEARCH"
wait_log 1 '"query.sessions.list.start"' "\"search_length\":${#SEARCH}" && pass "the search reloads with its length" \
  || fail "no query.sessions.list with search_length ${#SEARCH}"
if grep -qi "$SEARCH" "$LOG"; then fail "the search text is in the developer log"; else pass "the search text is not logged"; fi
shot 4-search
xdotool key ctrl+a BackSpace
sleep 1
wait_log 1 '"query.sessions.list.start"' '"search_length":0' || true
sleep 1
# The first row: below the search field and the sort picker.
for y in $(seq $((Y + 150)) 15 $((Y + 260))); do
  click $((X + 120)) "$y"
  [ "$(log_count '"query.session.detail.finish"')" -ge 1 ] && break
done
wait_log 1 '"query.session.detail.finish"' '"success"' && pass "choosing a session loads its detail" \
  || fail "no finished query.session.detail"
shot 4-session
sessions=$(log_count '"query.sessions.list.finish"' '"success"')
click $((X + WIDTH - 195)) "$TOOLBAR_Y"
wait_log $((sessions + 1)) '"query.sessions.list.finish"' '"success"' && pass "Reload loads the Sessions list again" \
  || fail "Reload did not reload the Sessions list"

# Back to History: a tab switch builds the History view anew, which lists again.
lists=$(log_count '"query.days.list.finish"' '"success"')
click "$CENTRE" "$TOOLBAR_Y"
wait_log $((lists + 1)) '"query.days.list.finish"' '"success"' && pass "returning to History lists the days again" \
  || fail "returning to History did not reload its list"

# --- 5. every query's finish carries its fields
python3 - "$LOG" <<'PY' && pass "each query's finish has its fields" || fail "query finish fields"
import json, sys
want = {
    "query.days.list": {"rows", "filter"},
    "query.day.detail": {"day", "found", "filter"},
    "query.session_events_on_day": {"rows", "session_id", "day"},
    "query.sessions.list": {"rows", "filter"},
    "query.session.detail": {"session_id", "found"},
}
seen = {}
for line in open(sys.argv[1], errors="replace"):
    try:
        entry = json.loads(line)
    except ValueError:
        continue
    name = entry.get("event", "")
    if name.endswith(".finish") and name[: -len(".finish")] in want and entry.get("result") == "success":
        seen.setdefault(name[: -len(".finish")], []).append(entry)
problems = []
for name, fields in want.items():
    if name not in seen:
        problems.append("no finish of " + name)
        continue
    if not any(fields <= set(e) and "duration_ms" in e for e in seen[name]):
        problems.append("%s lacks %s: %s" % (name, fields, json.dumps(seen[name][0])[:300]))
if problems:
    print("\n".join(problems)); sys.exit(1)
PY

sanitizer_reports "$WORK" || { echo "FAIL: a sanitizer report"; FAILS=$((FAILS + 1)); }
if [ "$FAILS" -ne 0 ]; then
  echo "--- app output"; cat "$U/app1.log"
  echo "--- developer log (queries and refreshes)"; grep -E 'query\.|dashboard\.refresh|provider_filter' "$LOG" 2>/dev/null | cut -c1-400
  echo "$FAILS failure(s)"; exit 1
fi
