#!/bin/bash
# The X server goes away during the first import, as when a user logs out
# while a long history is being read: a plain start (developer mode on, so
# that the importers log as they go) on a fresh Xvfb with a tray host and a
# new data folder, the server killed at several moments of the import. Each
# run must end with Qt's word for the lost display and status 1, neither
# by a signal nor with a sanitizer report; the database must be whole, and
# the next start must import exactly what one uninterrupted import does.
#   display-loss.sh <tallybrook binary> <tb_bench binary> [corpus MB]   (default 200)
set -u
. "$(dirname "$(readlink -f "$0")")/sanitizers.sh"
. "$(dirname "$(readlink -f "$0")")/processes.sh"
BIN="$(readlink -f "$1")"
BENCH="$(readlink -f "$2")"
SIZE_MB="${3:-200}"
for tool in Xvfb setsid sqlite3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
WORK="$(mktemp -d)"
PIDS=""
cleanup() {
  end_ours $PIDS
  [ -n "${TB_E2E_KEEP:-}" ] && echo "kept $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
pass() { echo "ok: $*"; }

# Waits (at most about 120 s) until the command succeeds.
wait_until() {
  local _
  for _ in $(seq 1 6000); do
    "$@" && return 0
    sleep 0.02
  done
  return 1
}
gone() { ! kill -0 "$1" 2>/dev/null; }
status_of() { wait "$1" 2>/dev/null; echo $?; }

"$BENCH" corpus --out "$WORK/home" --size-mb "$SIZE_MB" --seed 58 >"$WORK/corpus.log" 2>&1 ||
  { cat "$WORK/corpus.log"; echo "FAIL: no corpus"; exit 1; }
# A project folder whose name reads as a cookie header, which the log must
# hide whole.
COOKIE_FOLDER="Cookie: sessionid=AAAA1111; csrftoken=LEAKME2222"
first_project="$(find "$WORK/home/.claude/projects" -mindepth 1 -maxdepth 1 -type d | sort | head -1)"
mv "$first_project" "$WORK/home/.claude/projects/$COOKIE_FOLDER"
# A broken line in one of its logs: the import names the file where it leaves it out.
cookie_log="$(find "$WORK/home/.claude/projects/$COOKIE_FOLDER" -name '*.jsonl' | sort | head -1)"
{ echo '{"broken'; cat "$cookie_log"; } >"$WORK/broken.jsonl" && mv "$WORK/broken.jsonl" "$cookie_log"

# A fresh X server with a tray host; sets XVFB and DISPLAY_NAME.
start_display() {
  local out="$1"
  mkdir -p "$(dirname "$out")"
  exec 3>"$out.display"
  Xvfb -displayfd 3 -screen 0 1024x700x24 -nolisten tcp -noreset >"$out.xvfb.log" 2>&1 &
  XVFB=$!
  PIDS="$PIDS $XVFB"
  exec 3>&-
  wait_until test -s "$out.display" || return 1
  DISPLAY_NAME=":$(head -1 "$out.display")"
  if command -v trayer >/dev/null; then
    DISPLAY="$DISPLAY_NAME" trayer --edge top --align right --widthtype request --height 28 \
      >/dev/null 2>&1 &
    PIDS="$PIDS $!"
  fi
}

# A plain start on data folder $1 (made on first use) against display $2.
start_app() {
  local run="$1" display="$2" out="$3"
  mkdir -p "$run/config/Tallybrook" "$run/data" "$run/run"
  chmod 700 "$run/run"
  [ -f "$run/config/Tallybrook/io.tallybrook.Tallybrook.json" ] ||
    cat >"$run/config/Tallybrook/io.tallybrook.Tallybrook.json" <<JSON
{"app.language": "en", "onboarding.providersDone": true, "settings.enabledProviders": ["codex", "claude"],
 "settings.menuBarIconProviders": ["codex", "claude"], "discoverability.firstRunPresentationShown": true,
 "settings.developerModeEnabled": true}
JSON
  setsid env -i HOME="$WORK/home" XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data" \
    XDG_CACHE_HOME="$run/cache" XDG_RUNTIME_DIR="$run/run" DISPLAY="$display" PATH=/usr/bin:/bin \
    LANG=C.UTF-8 DBUS_SESSION_BUS_ADDRESS=disabled: ASAN_OPTIONS="$ASAN_OPTIONS" UBSAN_OPTIONS="$UBSAN_OPTIONS" \
    "$BIN" >"$out" 2>&1 &
  APP=$!
  PIDS="$PIDS $APP"
}
devlog() { echo "$1/data/Tallybrook/Logs/tallybrook-dev.log"; }
count_in() {
  local n
  n="$(grep -c "$2" "$1" 2>/dev/null)"
  echo "${n:-0}"
}
# Kills the X server as a logout does, and reaps it without a word.
kill_display() {
  kill -KILL "$XVFB" 2>/dev/null
  { wait "$XVFB"; } 2>/dev/null
}
at_least() { [ "$(count_in "$1" "$2")" -ge "$3" ]; }
database() { echo "$1/data/Tallybrook/tallybrook.sqlite"; }
# Every imported row, in one order, without the row ids.
figures() {
  sqlite3 "$(database "$1")" \
    "SELECT session_id, timestamp, model_id, input_tokens, cached_input_tokens, output_tokens,
            reasoning_output_tokens, total_tokens, printf('%.9f', value_usd) FROM usage_events
     ORDER BY session_id, timestamp, model_id, total_tokens, input_tokens, output_tokens;
     SELECT session_id FROM sessions ORDER BY session_id;
     SELECT source_path, file_size FROM import_state ORDER BY source_path;" | md5sum
}
# Runs $1 until its import has finished, then quits it as the desktop does.
import_to_the_end() {
  local run="$1" label="$2"
  start_display "$run/$label" || { fail "$label: Xvfb did not start"; return 1; }
  local before
  before="$(count_in "$(devlog "$run")" '"scan.run.finish"')"
  start_app "$run" "$DISPLAY_NAME" "$run/$label.log"
  if ! wait_until at_least "$(devlog "$run")" '"scan.run.finish"' "$((before + 1))"; then
    fail "$label: the import did not finish"
    tail -n 20 "$run/$label.log"
    return 1
  fi
  kill -TERM "$APP"
  wait_until gone "$APP"
  local status
  status="$(status_of "$APP")"
  kill_display
  [ "$status" -eq 0 ] || { fail "$label: the quit ended with status $status"; tail -n 20 "$run/$label.log"; }
}

# One uninterrupted import: what every interrupted one must come to.
REF="$WORK/reference"
import_to_the_end "$REF" first || exit 1
PROGRESS="$(count_in "$(devlog "$REF")" '"scan.progress.update"')"
EXPECTED="$(figures "$REF")"
[ "$PROGRESS" -ge 8 ] || { echo "FAIL: only $PROGRESS progress events in the reference import"; exit 1; }
echo "reference import: $PROGRESS progress events"
if grep -qF 'Cookie: <redacted>","provider":"claude"' "$(devlog "$REF")" && ! grep -rq "AAAA1111\|LEAKME2222" "$REF/data/Tallybrook/Logs"; then
  pass "the developer log hides every cookie of a folder named like a cookie header"
else
  fail "the developer log shows a cookie of the folder named like a cookie header"
  grep -h "AAAA1111\|LEAKME2222" -r "$REF/data/Tallybrook/Logs" | cut -c1-300 | head -3
fi

# The kill moments: the import's first file, a quarter and half of it.
for moment in 1 $((PROGRESS / 4)) $((PROGRESS / 2)); do
  RUN="$WORK/kill-at-$moment"
  start_display "$RUN/killed" || { fail "Xvfb did not start"; continue; }
  start_app "$RUN" "$DISPLAY_NAME" "$RUN/killed.log"
  if ! wait_until at_least "$(devlog "$RUN")" '"scan.progress.update"' "$moment"; then
    fail "moment $moment: never reached"
    tail -n 20 "$RUN/killed.log"
    continue
  fi
  kill_display
  if ! wait_until gone "$APP"; then
    fail "moment $moment: the application did not end after its display went"
    continue
  fi
  STATUS="$(status_of "$APP")"
  problems=""
  at_least "$(devlog "$RUN")" '"scan.run.finish"' 1 && problems="$problems the import had ended already;"
  [ "$STATUS" -eq 1 ] || problems="$problems exit status $STATUS;"
  grep -q "The X11 connection broke" "$RUN/killed.log" || problems="$problems no word of the lost display;"
  sanitizer_reports "$RUN" >"$RUN/sanitizer.txt" || problems="$problems a sanitizer report;"
  [ "$(sqlite3 "$(database "$RUN")" 'PRAGMA integrity_check' 2>&1)" = ok ] ||
    problems="$problems the database is damaged;"
  if [ -n "$problems" ]; then
    fail "moment $moment:$problems"
    cat "$RUN/sanitizer.txt"
    tail -n 20 "$RUN/killed.log"
    continue
  fi
  pass "moment $moment: the display's loss ended the run with status 1, database whole"
  import_to_the_end "$RUN" resumed || continue
  sanitizer_reports "$RUN" >"$RUN/sanitizer.txt" || { fail "moment $moment: a sanitizer report"; cat "$RUN/sanitizer.txt"; }
  if [ "$(figures "$RUN")" = "$EXPECTED" ]; then
    pass "moment $moment: the next start imported exactly"
  else
    fail "moment $moment: the next start's import differs from an uninterrupted one"
  fi
done

echo "$FAILS failed"
[ "$FAILS" -eq 0 ]
