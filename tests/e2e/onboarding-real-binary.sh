#!/bin/bash
# The real binary's first run in QA mode, store channel: a fresh home with the
# fixture logs and the history-folder grants already written; xdotool goes
# through every onboarding screen (Chinese, both tools, both tray icons).
# Then the settings file holds the choices, the developer log has the
# finishing steps in order, the database holds the fixture's events and the
# onboarding window is gone.
#   onboarding-real-binary.sh <tallybrook binary> <fixtures folder> [screenshot folder]
set -u
. "$(dirname "$(readlink -f "$0")")/sanitizers.sh"
. "$(dirname "$(readlink -f "$0")")/processes.sh"
. "$(dirname "$(readlink -f "$0")")/waits.sh"
BIN="$(readlink -f "$1")"
FIXTURES="$(readlink -f "$2")"
SHOTS="${3:-}"
for tool in Xvfb xdotool python3 setsid; do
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
APP=""
cleanup() {
  [ -n "$APP" ] && end_ours "$APP"
  kill "$XVFB" 2>/dev/null
  [ -n "${TB_E2E_KEEP:-}" ] && echo "kept $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT

U="$WORK/user"
SUITE=io.tallybrook.Tallybrook.qa-onboarding
SESSION_ID=7c1e2f9a-3b4d-4e5f-8a6b-0c1d2e3f4a5b
mkdir -p "$U/home/.claude/projects/-home-dev-projects-alpha" "$U/home/.codex/sessions/2025/11/03" \
  "$U/config/Tallybrook" "$U/run"
chmod 700 "$U/run"
cp "$FIXTURES/claude/session-realistic.jsonl" "$U/home/.claude/projects/-home-dev-projects-alpha/$SESSION_ID.jsonl"
cp "$FIXTURES"/codex/shared-session-id/*.jsonl "$U/home/.codex/sessions/2025/11/03/"
# The grants a store build keeps (our bookmark records of the two folders).
python3 - "$U/config/Tallybrook/$SUITE.json" "$U/home" <<'PY'
import base64, json, sys
path, home = sys.argv[1], sys.argv[2]
def grant(folder):
    return base64.b64encode(("tallybrook-bookmark-1\n" + folder).encode()).decode()
json.dump({
    "settings.developerModeEnabled": True,
    "discoverability.firstRunPresentationShown": True,
    "historyRoots.codexHome.bookmark": grant(home + "/.codex"),
    "historyRoots.codexHome.path": home + "/.codex",
    "historyRoots.claudeProjects.bookmark": grant(home + "/.claude/projects"),
    "historyRoots.claudeProjects.path": home + "/.claude/projects",
}, open(path, "w"))
PY
SETTINGS="$U/config/Tallybrook/$SUITE.json"
LOG="$U/home/.local/share/Tallybrook/Logs/tallybrook-dev.log"
DB="$U/home/.local/share/Tallybrook/tallybrook.sqlite"

setsid env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$U/home" XDG_CONFIG_HOME="$U/config" \
  XDG_DATA_HOME="$U/home/.local/share" XDG_CACHE_HOME="$U/home/.cache" XDG_RUNTIME_DIR="$U/run" \
  TALLYBROOK_QA_MODE=1 TALLYBROOK_QA_HOME="$U/home" TALLYBROOK_QA_DEFAULTS_SUITE=$SUITE TALLYBROOK_QA_STEPS=wait \
  TALLYBROOK_QA_OUTPUT_DIR="$U/out" \
  TB_DISTRIBUTION=app-store DBUS_SESSION_BUS_ADDRESS=disabled: PATH=/usr/bin:/bin \
  "$BIN" >"$U/app.log" 2>&1 &
APP=$!

# The onboarding window: the application's visible window of that title.
window() { xdotool search --onlyvisible --name '^(Welcome|欢迎)' 2>/dev/null | head -1; }
found_window() { WIN="$(window)"; [ -n "$WIN" ]; }
WIN=""
wait_until found_window
[ -n "$WIN" ] || { fail "no onboarding window"; cat "$U/app.log"; exit 1; }
pass "the onboarding window opened"
shot() { [ -n "$SHOTS" ] && mkdir -p "$SHOTS" && import -window "$WIN" "$SHOTS/$1.png" 2>/dev/null; }
# Keys go to the window. The Tab counts are those of the views' focus chain:
# the button that went on gives up the focus with its screen, so the first
# Tab reaches the next screen's first control. A changed layout shows up
# below as a wrong choice in the settings file.
keys() { xdotool windowactivate --sync "$WIN" 2>/dev/null; xdotool windowfocus --sync "$WIN"; xdotool key --delay 120 "$@"; sleep 0.6; }
setting() { python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1])).get(sys.argv[2])))' "$SETTINGS" "$1"; }

# Keys sent before the view has drawn are lost: wait until the window shows
# more than its background (on a loaded machine that takes seconds).
drawn() { import -window "$WIN" -format %k info: 2>/dev/null; }
for _ in $(seq 1 600); do [ "$(drawn)" -gt 16 ] 2>/dev/null && break; sleep 0.1; done
sleep 0.5
# A choice is written to the settings file shortly after its key.
setting_is() { [ "$(setting "$1")" = "$2" ]; }
await_setting() { wait_until setting_is "$1" "$2"; }
shot 1-language
keys Tab Tab space                              # 使用简体中文继续
await_setting app.language '"zh-Hans"' && pass "language chosen" || fail "language: $(setting app.language)"
shot 2-tools
keys Tab Tab space Tab Tab Tab space           # Claude Code on, then past both folder rows to Continue
shot 3-menubar
keys Tab Tab space Tab space                   # Claude Code's tray icon on, Continue
for _ in $(seq 1 600); do [ -z "$(window)" ] && break; sleep 0.1; done
[ -z "$(window)" ] && pass "the window closed" || { fail "the window is still open"; shot 4-still-open; }

# The import the finish started.
for _ in $(seq 1 1200); do grep -q '"scan.run.finish"' "$LOG" 2>/dev/null && break; sleep 0.1; done
kill -TERM -- "-$APP" 2>/dev/null
wait_until ended "$APP"
end_ours "$APP"
wait "$APP" 2>/dev/null
APP=""

python3 - "$SETTINGS" "$LOG" "$DB" <<'PY' && pass "settings, log and database" || fail "settings, log or database"
import json, sqlite3, sys
settings_path, log_path, db_path = sys.argv[1:4]
problems = []
def want(cond, what):
    if not cond: problems.append(what)
s = json.load(open(settings_path))
want(s.get("app.language") == "zh-Hans", "language %r" % s.get("app.language"))
want(s.get("onboarding.providersDone") is True, "onboarding done")
want(sorted(s.get("settings.enabledProviders", [])) == ["claude", "codex"], "providers %r" % s.get("settings.enabledProviders"))
want(sorted(s.get("settings.menuBarIconProviders", [])) == ["claude", "codex"], "icons %r" % s.get("settings.menuBarIconProviders"))
events = []
for line in open(log_path, encoding="utf-8"):
    try:
        events.append(json.loads(line))
    except Exception:
        pass
names = [e["event"] for e in events]
# The finish, in order: the tools applied (pollers), then the manual scan of
# both, which onboarding already marked done lets through.
apply = names.index("settings.enabled_providers.apply") if "settings.enabled_providers.apply" in names else -1
start = names.index("scan.run.start", apply) if apply >= 0 and "scan.run.start" in names[apply:] else -1
want(apply >= 0 and events[apply].get("enabled_providers") == "claude,codex", "providers applied")
want(start > apply and events[start].get("trigger") == "manual", "manual scan after the apply")
want("scan.run.skip" not in names[apply:], "no skipped scan after the finish")
want(any(e["event"] == "scan.providers" and e.get("scan_providers") == "claude,codex" for e in events[start:]),
     "the scan covers both tools")
want("scan.run.finish" in names[start:], "the scan finished")
db = sqlite3.connect(db_path)
rows = dict(db.execute("SELECT provider, COUNT(*) FROM usage_events GROUP BY provider").fetchall())
want(rows.get("claude") == 2 and rows.get("codex", 0) > 0, "events by provider %r" % rows)
if problems:
    print("\n".join(problems)); sys.exit(1)
PY

sanitizer_reports "$WORK" || { echo "FAIL: a sanitizer report"; FAILS=$((FAILS + 1)); }
if [ "$FAILS" -ne 0 ]; then
  echo "--- app output"; cat "$U/app.log"
  echo "$FAILS failure(s)"; exit 1
fi
