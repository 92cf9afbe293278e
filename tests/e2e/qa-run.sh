#!/bin/bash
# The scripted QA run on the real binary: Xvfb, trayer as the tray host, a
# private session bus, a throw-away QA home with the Claude fixture, and a
# seeded defaults suite. Each run has a 60 s deadline, after which its process
# group is killed and the run fails with its output and developer log.
#   qa-run.sh <tallybrook binary> <fixtures folder>
set -u
. "$(dirname "$(readlink -f "$0")")/sanitizers.sh"
. "$(dirname "$(readlink -f "$0")")/processes.sh"
. "$(dirname "$(readlink -f "$0")")/waits.sh"
BIN="$(readlink -f "$1")"
FIXTURES="$(readlink -f "$2")"
for tool in Xvfb trayer dbus-run-session python3 setsid; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
WORK="$(mktemp -d)"
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
pass() { echo "ok: $*"; }

exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
XVFB=$!
exec 3>&-
wait_until [ -s "$WORK/display" ]
export DISPLAY=":$(head -1 "$WORK/display")"
TRAYER=""
cleanup() {
  [ -n "$TRAYER" ] && kill "$TRAYER" 2>/dev/null
  kill "$XVFB" 2>/dev/null
  [ -n "${TB_E2E_KEEP:-}" ] && echo "kept $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT

SESSION_ID=7c1e2f9a-3b4d-4e5f-8a6b-0c1d2e3f4a5b
new_home() {
  U="$WORK/$1"
  mkdir -p "$U/home/.claude/projects/-home-dev-projects-alpha" "$U/home/.codex/sessions/2025/11/03" \
    "$U/config/Tallybrook" "$U/run"
  chmod 700 "$U/run"
  cp "$FIXTURES/claude/session-realistic.jsonl" "$U/home/.claude/projects/-home-dev-projects-alpha/$SESSION_ID.jsonl"
  cp "$FIXTURES"/codex/shared-session-id/*.jsonl "$U/home/.codex/sessions/2025/11/03/"
  cat >"$U/config/Tallybrook/io.tallybrook.Tallybrook.qa-e2e.json" <<JSON
{"app.language": "en", "onboarding.providersDone": true, "settings.enabledProviders": ["codex", "claude"],
 "settings.menuBarIconProviders": ["codex", "claude"], "settings.developerModeEnabled": true,
 "discoverability.firstRunPresentationShown": true}
JSON
}
# Runs the app in the background in a process group of its own.
start_app() {
  setsid env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$U/home" XDG_CONFIG_HOME="$U/config" \
    XDG_DATA_HOME="$U/home/.local/share" XDG_CACHE_HOME="$U/home/.cache" XDG_RUNTIME_DIR="$U/run" \
    TALLYBROOK_QA_MODE=1 TALLYBROOK_QA_HOME="$U/home" TALLYBROOK_QA_DEFAULTS_SUITE=io.tallybrook.Tallybrook.qa-e2e \
    TALLYBROOK_QA_OUTPUT_DIR="$U/out" TALLYBROOK_QA_STEPS="$1" PATH=/usr/bin:/bin \
    dbus-run-session -- "$BIN" >"$U/app.log" 2>&1 &
  APP=$!
}
# Waits for the app to exit by itself; past the deadline kills its group.
wait_exit() {
  for _ in $(seq 1 600); do
    kill -0 "$APP" 2>/dev/null || { wait "$APP"; return $?; }
    sleep 0.1
  done
  end_ours "$APP"
  echo "--- app output"; cat "$U/app.log"
  echo "--- developer log"; cat "$U/home/.local/share/Tallybrook/Logs/tallybrook-dev.log" 2>/dev/null
  return 124
}
stop_app() { end_ours "$APP"; wait "$APP" 2>/dev/null; }
check_report() { python3 - "$U/out/app-state.json" "$@"; }

DEFAULT_STEPS="open-dashboard,open-settings,open-menubar-help,show-popover,refresh-all,exercise-settings,wait,snapshot"

# --- 1. with a tray host: the whole script, then quit
trayer --edge top --align right --widthtype request --height 28 --SetDockType true >/dev/null 2>&1 &
TRAYER=$!
sleep 1
new_home tray
start_app "$DEFAULT_STEPS,quit"
PID=$APP
if wait_exit; then pass "the run exits 0"; else fail "the run did not exit 0"; fi
check_report "$PID" "$U" <<'PY' && pass "the report describes the run" || fail "report"
import json, sys
path, pid, home = sys.argv[1], int(sys.argv[2]), sys.argv[3]
r = json.load(open(path))
problems = []
def want(cond, what):
    if not cond: problems.append(what)
want(r["qaSteps"] == "open-dashboard,open-settings,open-menubar-help,show-popover,refresh-all,exercise-settings,wait,snapshot,quit".split(","), "qaSteps")
want(r["databasePath"].startswith(home + "/home/"), "database path in the QA home")
want(r["developerLogPath"].startswith(home + "/home/"), "log path in the QA home")
want(r["statusItemVisibility"] == "visible", "visible with trayer: " + r["statusItemVisibility"])
visible = {w.get("identifier") for w in r["windows"] if w["isVisible"]}
want({"dashboard", "settings", "menubar-help"} <= visible, "windows visible: %s" % visible)
s = r["settings"]
want(s["pollIntervalSeconds"] == 900, "poll interval")
want(s["quotaDisplayMode"] == "remaining", "display mode")
want(s["showDockIconForWindows"] is False, "dock icon")
want("codex" not in s["menuBarIconProviders"] and "codex" not in s["enabledProviders"], "codex off")
m = r.get("menuBar", {})
want((m.get("claudeEvents"), m.get("claudeSessions"), m.get("claudeTokens")) == (2, 1, 2784), "claude figures %s" % m)
want(r["pid"] > 0, "pid")
if problems:
    print("\n".join(problems)); sys.exit(1)
PY
# The pid in the report is the app's own, below dbus-run-session: check it ran.
grep -q '"qa.snapshot.write"' "$U/home/.local/share/Tallybrook/Logs/tallybrook-dev.log" 2>/dev/null \
  && pass "the developer log has the snapshot" || fail "no snapshot event in the developer log"

# --- 2. default steps without quit: the report appears whole and the app runs on
new_home running
start_app "$DEFAULT_STEPS"
wait_until [ -s "$U/out/app-state.json" ]
sleep 1
if kill -0 "$APP" 2>/dev/null && python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$U/out/app-state.json" 2>/dev/null; then
  pass "the report is whole and the app runs on"
else
  fail "no whole report, or the app ended"
fi
stop_app

# --- 3. unknown steps: every one named on stderr, a non-zero exit, nothing started
new_home unknown
start_app "open-dashboard,bogus,Snapshot,quit"
wait_exit; CODE=$?
[ "$CODE" -ne 0 ] && [ "$CODE" -ne 124 ] && pass "unknown steps exit non-zero ($CODE)" \
  || fail "unknown steps exited $CODE"
grep -q 'unknown QA steps "bogus", "Snapshot"' "$U/app.log" && pass "every unknown step is named" \
  || { fail "the unknown steps are not both named"; cat "$U/app.log"; }
[ ! -e "$U/out/app-state.json" ] && [ ! -e "$U/home/.local/share/Tallybrook" ] \
  && pass "unknown steps start nothing" || fail "a run with unknown steps started"

# --- 3b. an output folder others may write: said on stderr, a non-zero exit, no report
new_home openfolder
mkdir -p "$U/out"; chmod 777 "$U/out"
start_app "snapshot,quit"
wait_exit; CODE=$?
[ "$CODE" -ne 0 ] && [ "$CODE" -ne 124 ] && pass "a shared output folder exits non-zero ($CODE)" \
  || fail "a shared output folder exited $CODE"
grep -q "the QA output folder $U/out is writable by other users" "$U/app.log" \
  && pass "the refused folder is named on stderr" || { fail "no word of the refused folder"; cat "$U/app.log"; }
[ ! -e "$U/out/app-state.json" ] && pass "no report in a shared folder" || fail "a report in a shared folder"

# --- 4. no tray host: "clipped"
kill "$TRAYER" 2>/dev/null; wait "$TRAYER" 2>/dev/null; TRAYER=""
sleep 1
new_home clipped
start_app "snapshot,quit"
if wait_exit; then pass "the run without a tray exits 0"; else fail "the run without a tray did not exit 0"; fi
check_report <<'PY' && pass "clipped without a tray host" || fail "visibility without a tray host"
import json, sys
sys.exit(0 if json.load(open(sys.argv[1]))["statusItemVisibility"] == "clipped" else 1)
PY

sanitizer_reports "$WORK" && pass "no sanitizer report" || fail "a sanitizer report"
[ "$FAILS" -eq 0 ] || { echo "$FAILS failure(s)"; exit 1; }
