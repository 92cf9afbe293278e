#!/bin/bash
# The real Codex CLI and Claude Code write their logs against loopback
# stand-ins for their model APIs (tests/e2e/agent-model-standin.py), in a
# temporary home, with no network: a few sessions each, with a resume and a
# fork, and a Codex session on the fast tier. The real binary then imports
# them three times (half-way, after the rest, and once more into a database
# made anew) and each time every usage event must be what the stand-ins
# served, under the session that made the request, with its model and tier:
# input, cached, cache-write and output tokens, and the number of events.
#   real-agents.sh <tallybrook binary>
# The agents come from TB_TEST_CODEX_BINARY and TB_TEST_CLAUDE_BINARY
# (scripts/install-agents.sh; the Makefile sets both); without them it skips.
set -u
. "$(dirname "$(readlink -f "$0")")/sanitizers.sh"
. "$(dirname "$(readlink -f "$0")")/processes.sh"
. "$(dirname "$(readlink -f "$0")")/waits.sh"
BIN="$(readlink -f "$1")"
STANDIN="$(dirname "$(readlink -f "$0")")/agent-model-standin.py"
CODEX="${TB_TEST_CODEX_BINARY:-}"
CLAUDE="${TB_TEST_CLAUDE_BINARY:-}"
[ -n "$CODEX" ] && [ -x "$CODEX" ] || { echo "SKIP: TB_TEST_CODEX_BINARY is not an executable"; exit 77; }
[ -n "$CLAUDE" ] && [ -x "$CLAUDE" ] || { echo "SKIP: TB_TEST_CLAUDE_BINARY is not an executable"; exit 77; }
for tool in python3 dbus-run-session setsid timeout; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
python3 -c 'import sqlite3' 2>/dev/null || { echo "SKIP: python3 has no sqlite3"; exit 77; }

WORK="$(mktemp -d)"
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
pass() { echo "ok: $*"; }
SERVER=""
APP=""
cleanup() {
  [ -n "$APP" ] && end_ours "$APP"
  [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null
  [ -n "${TB_E2E_KEEP:-}" ] && echo "kept $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT

H="$WORK/home"
PROJECT="$WORK/project"
LEDGER="$WORK/ledger.jsonl"
EXPECTED="$WORK/expected.jsonl"
DATA="$H/.local/share/Tallybrook"
DEVLOG="$DATA/Logs/tallybrook-dev.log"
mkdir -m 700 "$H" "$WORK/tmp" "$WORK/run"
mkdir -p "$H/.codex" "$H/.config/Tallybrook" "$PROJECT"
: >"$LEDGER"
: >"$EXPECTED"
echo '{"app.language": "en", "onboarding.providersDone": true, "settings.enabledProviders": ["codex", "claude"],
 "settings.developerModeEnabled": true, "discoverability.firstRunPresentationShown": true}' \
  >"$H/.config/Tallybrook/io.tallybrook.Tallybrook.json"

python3 "$STANDIN" "$WORK/port" "$LEDGER" 2>"$WORK/standin.log" &
SERVER=$!
# Until it names its port, or ends without one.
port_or_end() { [ -s "$WORK/port" ] || ended "$SERVER"; }
wait_until port_or_end
[ -s "$WORK/port" ] || { echo "FAIL: the stand-in did not start"; cat "$WORK/standin.log"; exit 1; }
PORT="$(cat "$WORK/port")"

# Codex reaches the stand-in through a model provider of its own; the key
# is a dummy the stand-in never checks. Without plugins and analytics it
# opens no connection but the stand-in's.
cat >"$H/.codex/config.toml" <<TOML
model = "gpt-5.5"
model_provider = "standin"
approval_policy = "never"

[model_providers.standin]
name = "Loopback stand-in"
base_url = "http://127.0.0.1:$PORT/v1"
wire_api = "responses"
env_key = "TB_STANDIN_API_KEY"

[features]
plugins = false

[analytics]
enabled = false
TOML

# Only what the agents need: no proxy, no credentials of the machine's user.
agent_env=(env -i HOME="$H" PATH="$PATH" LANG=C.UTF-8 TMPDIR="$WORK/tmp" TZ=UTC
  CODEX_HOME="$H/.codex" TB_STANDIN_API_KEY=dummy
  ANTHROPIC_BASE_URL="http://127.0.0.1:$PORT" ANTHROPIC_API_KEY=sk-ant-standin
  CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 DISABLE_AUTOUPDATER=1 DISABLE_TELEMETRY=1)

RUNS=0
# Runs one agent command in the project folder, then books the one model
# reply it was served under the session it ran in.
#   agent <provider> <session or "new"> <command...>
agent() {
  local provider="$1" owner="$2"
  shift 2
  RUNS=$((RUNS + 1))
  local out="$WORK/run-$RUNS.out" before
  before="$(wc -l <"$LEDGER")"
  (cd "$PROJECT" && "${agent_env[@]}" timeout 120 "$@" </dev/null >"$out" 2>"$out.err")
  local code=$?
  if [ "$code" -ne 0 ]; then
    fail "run $RUNS ($provider $*) exited $code"
    tail -20 "$out" "$out.err"
    return 1
  fi
  if [ "$owner" = new ]; then
    # `codex exec --json` names the new thread in its "thread.started" event.
    owner="$(python3 -c 'import json, sys
print(next(e["thread_id"] for e in map(json.loads, open(sys.argv[1])) if e.get("type") == "thread.started"))' "$out")"
  fi
  LAST_SESSION="$owner"
  python3 - "$LEDGER" "$before" "$provider" "$owner" "$EXPECTED" <<'PY' || fail "run $RUNS was not served one reply"
import json, sys
ledger, before, provider, owner, expected = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
lines = [json.loads(line) for line in open(ledger).readlines()[before:]]
api = "responses" if provider == "codex" else "messages"
replies = [entry for entry in lines if entry["api"] == api]
# The agent names its session in a header of every request.
if len(replies) != 1 or replies[0]["session"] != owner:
    print("served %s for session %s" % (lines, owner))
    sys.exit(1)
with open(expected, "a") as out:
    out.write(json.dumps(dict(replies[0], provider=provider, owner=owner)) + "\n")
PY
}

# How many scans the developer log has seen finish.
finished_scans() {
  local count
  count="$(grep -c '"scan.run.finish"' "$DEVLOG" 2>/dev/null)"
  echo "${count:-0}"
}

# Starts the real binary offscreen in the temporary home, waits for its
# launch import to finish (a new scan record in the developer log) and quits it.
launch() {
  local name="$1" before
  before="$(finished_scans)"
  setsid env -i HOME="$H" TMPDIR="$WORK/tmp" XDG_RUNTIME_DIR="$WORK/run" PATH=/usr/bin:/bin TZ=UTC \
    QT_QPA_PLATFORM=offscreen ASAN_OPTIONS="$ASAN_OPTIONS" UBSAN_OPTIONS="$UBSAN_OPTIONS" LANG=C.UTF-8 \
    dbus-run-session -- "$BIN" >"$WORK/app-$name.log" 2>&1 &
  APP=$!
  local finished=0
  for _ in $(seq 1 1200); do
    [ "$(finished_scans)" -gt "$before" ] && { finished=1; break; }
    kill -0 "$APP" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM -- "-$APP" 2>/dev/null
  wait_until ended "$APP"
  end_ours "$APP"
  wait "$APP" 2>/dev/null
  APP=""
  if [ "$finished" -eq 1 ]; then
    pass "$name: the launch import finished"
  else
    fail "$name: no finished import in the developer log"
    cat "$WORK/app-$name.log"
    tail -20 "$DEVLOG" 2>/dev/null
    return 1
  fi
  python3 - "$DEVLOG" "$name" <<'PY' && pass "$name: the import reports success, no broken line" || fail "$name: import report"
import json, sys
finish = [json.loads(line) for line in open(sys.argv[1]) if '"scan.run.finish"' in line][-1]
text = json.dumps(finish)
ok = '"result": "success"' in text and '"broken_lines": 0' in text and '"errors": 0' in text
if not ok:
    print(text)
sys.exit(0 if ok else 1)
PY
}

# Every stored usage event against what the stand-ins served: the same
# events under the same session and model, count for count.
#   compare <name> [<rows file to write>]
compare() {
  python3 - "$DATA/tallybrook.sqlite" "$EXPECTED" "$1" "${2:-}" <<'PY'
import collections, json, sqlite3, sys
db_path, expected_path, name, rows_path = sys.argv[1:5]
FIELDS = ("events", "input", "cached", "cacheWrite", "cacheWrite5m", "cacheWrite1h", "output", "reasoning", "total")

def key(provider, session, model):
    return "%s %s %s" % (provider, session, model)

expected = collections.defaultdict(list)
for entry in map(json.loads, open(expected_path)):
    if entry["provider"] == "codex":
        event = (entry["input"], entry["cached"], 0, 0, 0, entry["output"], entry["reasoning"], entry["total"],
                 None, "priority" if entry["serviceTier"] in ("priority", "fast") else "not priority")
    else:
        one_hour = entry["cacheWrite1h"]
        event = (entry["input"], entry["cached"], entry["cacheWrite"], entry["cacheWrite"] - one_hour, one_hour,
                 entry["output"], 0, entry["input"] + entry["cached"] + entry["cacheWrite"] + entry["output"],
                 entry["id"], None)
    expected[key(entry["provider"], entry["owner"], entry["model"])].append(event)

db = sqlite3.connect("file:%s?mode=ro" % db_path, uri=True)
stored = collections.defaultdict(list)
rows = []
problems = []
for row in db.execute(
        "SELECT provider, session_id, model_id, input_tokens, cached_input_tokens, cache_creation_tokens, "
        "cache_creation_5m_tokens, cache_creation_1h_tokens, output_tokens, reasoning_output_tokens, "
        "total_tokens, provider_message_id, codex_service_tier_preference, value_usd, timestamp "
        "FROM usage_events ORDER BY provider, session_id, timestamp, id"):
    provider, session, model = row[0], row[1], row[2]
    tier = None
    if provider == "codex":
        tier = "priority" if row[12] == "priority" else "not priority"
    stored[key(provider, session, model)].append(tuple(row[3:11]) + (row[11] if provider == "claude" else None, tier))
    rows.append(list(row[:13]) + [row[14]])
    if not row[13] > 0:
        problems.append("%s: an event of %s valued %r" % (key(provider, session, model), row[11], row[13]))

def sums(events):
    return [len(events)] + [sum(event[i] for event in events) for i in range(8)]

for group in sorted(set(expected) | set(stored)):
    want, got = sorted(expected.get(group, []), key=repr), sorted(stored.get(group, []), key=repr)
    if want != got:
        problems.append("%s:\n    served  %s\n    stored  %s" % (
            group, dict(zip(FIELDS, sums(want))), dict(zip(FIELDS, sums(got)))))
        for event in want:
            if event not in got:
                problems.append("    missing %s" % (event,))
        for event in got:
            if event not in want:
                problems.append("    extra   %s" % (event,))

sessions = {provider_session for provider_session in db.execute("SELECT provider, session_id FROM sessions")}
for group in expected:
    provider, session, _ = group.split(" ")
    if (provider, session) not in sessions:
        problems.append("no session row for %s %s" % (provider, session))

if rows_path:
    json.dump(rows, open(rows_path, "w"))
if problems:
    print("%s:\n  %s" % (name, "\n  ".join(problems)))
    sys.exit(1)
print("%s: %d events in %d session-model groups" % (name, len(rows), len(expected)))
PY
}

# --- 1. The first sessions of each agent, imported half-way.
# Claude's session ids are chosen so that the fork's sorts before the
# original's: a fresh import meets the fork's copies first.
CLAUDE_ORIGINAL=f7e6d5c4-0000-4000-8000-000000000001
CLAUDE_FORK=07e6d5c4-0000-4000-8000-000000000002
agent codex new "$CODEX" exec --skip-git-repo-check --json -m gpt-5.4-mini "Say hello." &&
  CODEX_ORIGINAL="$LAST_SESSION"
agent claude "$CLAUDE_ORIGINAL" "$CLAUDE" -p "Say hello." --model claude-sonnet-4-6 --session-id "$CLAUDE_ORIGINAL"
[ "$FAILS" -eq 0 ] || exit 1
launch first
compare "first import" && pass "the half-way import holds what was served" || fail "the half-way import"

# --- 2. A resume and a fork of each, and a Codex session on the fast tier
# over two turns.
agent codex "$CODEX_ORIGINAL" "$CODEX" exec --skip-git-repo-check --json resume "$CODEX_ORIGINAL" "Once more."
agent codex new "$CODEX" exec --skip-git-repo-check --json -m gpt-5.5 -c service_tier=fast "Quickly." &&
  CODEX_FAST="$LAST_SESSION"
agent codex "$CODEX_FAST" "$CODEX" exec --skip-git-repo-check --json -c service_tier=fast resume "$CODEX_FAST" \
  "Quickly again."
agent codex new "$CODEX" exec --skip-git-repo-check --json fork "$CODEX_ORIGINAL" "Another way." &&
  CODEX_FORK="$LAST_SESSION"
agent claude "$CLAUDE_ORIGINAL" "$CLAUDE" -p "Once more." --model claude-sonnet-4-6 --resume "$CLAUDE_ORIGINAL"
agent claude "$CLAUDE_FORK" "$CLAUDE" -p "Another way." --model claude-opus-4-8 --resume "$CLAUDE_ORIGINAL" \
  --fork-session --session-id "$CLAUDE_FORK"
[ "$FAILS" -eq 0 ] || exit 1
# What the agents wrote is what the comparison rests on: the fork's log
# holds copies of the original's replies, marked with the session that made
# them, and the Codex fork names its parent.
python3 - "$H" "$CLAUDE_FORK" "$CLAUDE_ORIGINAL" "$CODEX_FORK" "$CODEX_ORIGINAL" <<'PY' \
  && pass "the agents wrote a fork with copies and a forked rollout" || fail "the agents' logs are not as expected"
import glob, json, sys
home, fork, original, codex_fork, codex_original = sys.argv[1:6]
[fork_log] = glob.glob("%s/.claude/projects/*/%s.jsonl" % (home, fork))
copies = [line for line in map(json.loads, open(fork_log))
          if line.get("type") == "assistant" and line.get("requestSessionId") == original]
[rollout] = glob.glob("%s/.codex/sessions/*/*/*/rollout-*-%s.jsonl" % (home, codex_fork))
meta = json.loads(open(rollout).readline())["payload"]
problems = []
if len(copies) != 2:
    problems.append("%d copied replies in the fork" % len(copies))
if meta.get("forked_from_id") != codex_original:
    problems.append("the Codex fork names %r" % meta.get("forked_from_id"))
if problems:
    print("\n".join(problems))
    sys.exit(1)
PY
python3 - "$LEDGER" <<'PY' && pass "nothing but the two model APIs was asked of the stand-in" || fail "other requests"
import json, sys
other = [entry for entry in map(json.loads, open(sys.argv[1])) if entry["api"] == "other"]
for entry in other:
    print("%s %s" % (entry["method"], entry["path"]))
sys.exit(1 if other else 0)
PY

launch second
compare "the import after the resumes and forks" "$WORK/rows-incremental.json" \
  && pass "the later import holds what was served" || fail "the later import"
python3 - "$H/.local/share/Tallybrook/tallybrook.sqlite" "$CODEX_FORK" "$CODEX_ORIGINAL" <<'PY' \
  && pass "the Codex fork is listed under its parent" || fail "the Codex fork's parent"
import sqlite3, sys
db = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True)
[(parent,)] = db.execute("SELECT parent_session_id FROM sessions WHERE session_id = ?", (sys.argv[2],)).fetchall()
if parent != sys.argv[3]:
    print("the fork's parent is %r" % parent)
    sys.exit(1)
PY

# --- 3. The same logs into a database made anew: the same rows, times
# included, whatever order the files were met in.
rm -f "$DATA"/tallybrook.sqlite*
launch rebuilt
compare "the import into a new database" "$WORK/rows-rebuilt.json" \
  && pass "the rebuilt database holds what was served" || fail "the rebuilt database"
python3 - "$WORK/rows-incremental.json" "$WORK/rows-rebuilt.json" <<'PY' \
  && pass "the rebuilt database has the same rows" || fail "the rebuilt database's rows differ"
import json, sys
a, b = (sorted(map(tuple, json.load(open(path)))) for path in sys.argv[1:3])
for row in a:
    if row not in b:
        print("only before the rebuild: %s" % (row,))
for row in b:
    if row not in a:
        print("only after the rebuild:  %s" % (row,))
sys.exit(0 if a == b else 1)
PY

sanitizer_reports "$WORK" && pass "no sanitizer report" || fail "a sanitizer report"
[ "$FAILS" -eq 0 ] || { echo "$FAILS failure(s)"; exit 1; }
