# Sourced by the whole-application runs that drive the dashboard window of the
# real binary under Xvfb: the display, a throw-away home holding the fixture
# logs moved to today, the QA settings suite, and the helpers that click and
# read the developer log. Needs BIN, FIXTURES and SHOTS set and waits.sh
# sourced; sets WORK, U, LOG, DISPLAY and the cleanup; the caller starts its
# session in $WORK and sets BUS to its process group.
for tool in Xvfb trayer xdotool dbus-run-session python3 setsid; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
WORK="$(mktemp -d)"
U="$WORK/u"
LOG="$U/home/.local/share/Tallybrook/Logs/tallybrook-dev.log"

exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
XVFB=$!
exec 3>&-
wait_until [ -s "$WORK/display" ]
export DISPLAY=":$(head -1 "$WORK/display")"
BUS=""
cleanup() {
  [ -n "$SHOTS" ] && mkdir -p "$SHOTS" && cp "$LOG" "$U"/app*.log "$SHOTS/" 2>/dev/null
  [ -n "$BUS" ] && kill -KILL -- "-$BUS" 2>/dev/null
  kill "$XVFB" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# The fixture home: a Claude session and the Codex sessions, moved to today
# so the dashboard's windows hold them.
today=$(date -u +%Y-%m-%d)
mkdir -p "$U/home/.claude/projects/-home-dev-projects-alpha" "$U/home/.codex/sessions/${today//-//}" \
  "$U/config/Tallybrook" "$U/run"
chmod 700 "$U/run"
sed "s/2025-06-01T/${today}T/g" "$FIXTURES/claude/session-realistic.jsonl" \
  >"$U/home/.claude/projects/-home-dev-projects-alpha/7c1e2f9a-3b4d-4e5f-8a6b-0c1d2e3f4a5b.jsonl"
for f in "$FIXTURES"/codex/shared-session-id/*.jsonl; do
  sed "s/2025-11-03T/${today}T/g" "$f" >"$U/home/.codex/sessions/${today//-//}/$(basename "$f")"
done
cat >"$U/config/Tallybrook/io.tallybrook.Tallybrook.qa-browsing.json" <<JSON
{"app.language": "en", "onboarding.providersDone": true, "settings.enabledProviders": ["codex", "claude"],
 "settings.menuBarIconProviders": ["codex", "claude"], "settings.developerModeEnabled": true,
 "discoverability.firstRunPresentationShown": true}
JSON

FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
pass() { echo "ok: $*"; }
shot() { [ -n "$SHOTS" ] && mkdir -p "$SHOTS" && command -v import >/dev/null && import -window root "$SHOTS/$1.png"; }
# How many log lines hold every one of the fixed texts given.
log_count() {
  [ -f "$LOG" ] || { echo 0; return; }
  local filter="cat $(printf "%q" "$LOG")"
  for pattern in "$@"; do filter="$filter | grep -F -e $(printf "%q" "$pattern")"; done
  eval "$filter" | wc -l
}
# Whether the log holds N lines that hold every text given; wait_log waits for it.
log_holds() { [ "$(log_count "${@:2}")" -ge "$1" ]; }
wait_log() { wait_until log_holds "$@"; }
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.5; }
