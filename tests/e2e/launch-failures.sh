#!/bin/bash
# The real binary's start-up against its data folder, in a temporary home:
#  1. a read-only data folder (a read-only mount) ends the launch with the
#     folder and the system's reason, on standard error and in a small window
#     under Xvfb, in English and in Chinese; the launch ends when the window
#     is closed;
#  2. a start made while the running copy quits is not lost: the running copy
#     is frozen with the newcomer's connection waiting, told to quit and let
#     go; it does not answer, and the newcomer waits for the lock and runs;
#  3. with the data folder deleted while a copy runs, the lock is made again
#     with the folder, and a second start is handed to the running copy.
#   launch-failures.sh <tallybrook binary> [readonly-en|readonly-zh|race|deleted]...
# Without a part named, all four run; CTest runs each as a test of its own,
# so that none comes near its time limit on a slow or busy machine.
# Exits 77 (skipped) without Xvfb, xdotool, ss, unshare or mount rights.
set -u
. "$(dirname "$(readlink -f "$0")")/sanitizers.sh"
. "$(dirname "$(readlink -f "$0")")/processes.sh"
BIN="$(readlink -f "$1")"
shift
PARTS="${*:-readonly-en readonly-zh race deleted}"
for part in $PARTS; do
  case "$part" in
    readonly-en | readonly-zh | race | deleted) ;;
    *) echo "unknown part: $part"; exit 2 ;;
  esac
done
for tool in Xvfb xdotool ss setsid unshare mount; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
# The read-only mount lives in a mount namespace of this test's own.
if [ -z "${TB_E2E_OWN_MOUNTS:-}" ]; then
  TB_E2E_OWN_MOUNTS=1 exec unshare -m --propagation private bash "$0" "$BIN" $PARTS ||
    { echo "SKIP: no mount namespace"; exit 77; }
fi
WORK="$(mktemp -d)"
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
pass() { echo "ok: $*"; }
PIDS=""
cleanup() {
  end_ours $PIDS
  umount "$WORK/rohome/.local/share/Tallybrook" 2>/dev/null
  [ -n "${TB_E2E_KEEP:-}" ] && echo "kept $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT

# Waits until the command succeeds, at most 120 s: a launch under the
# sanitizers on a machine whose every core is busy takes tens of seconds.
wait_until() {
  local end=$((SECONDS + 120))
  while [ "$SECONDS" -lt "$end" ]; do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}
alive() { kill -0 "$1" 2>/dev/null; }
gone() { ! kill -0 "$1" 2>/dev/null; }
# One start of the binary in home $1 (settings of language $2), output to $3.
start_app() {
  local home="$1" language="$2" out="$3"
  shift 3
  mkdir -p "$home/.config/Tallybrook" "$home/run"
  chmod 700 "$home/run"
  echo "{\"app.language\": \"$language\"}" >"$home/.config/Tallybrook/io.tallybrook.Tallybrook.json"
  setsid env -i HOME="$home" XDG_RUNTIME_DIR="$home/run" PATH=/usr/bin:/bin LANG=C.UTF-8 \
    DBUS_SESSION_BUS_ADDRESS=disabled: ASAN_OPTIONS="$ASAN_OPTIONS" UBSAN_OPTIONS="$UBSAN_OPTIONS" "$@" \
    "$BIN" >"$out" 2>&1 &
  LAST=$!
  PIDS="$PIDS $LAST"
}
status_of() { wait "$1" 2>/dev/null; echo $?; }

# --- 1. A read-only data folder, shown to a desktop user --------------------
# One display and one read-only mount serve both languages.
DISPLAY_NAME=""
readonly_setup() {
  [ -n "$DISPLAY_NAME" ] && return 0
  exec 3>"$WORK/display"
  Xvfb -displayfd 3 -screen 0 1024x700x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  PIDS="$PIDS $!"
  exec 3>&-
  wait_until test -s "$WORK/display" || { echo "SKIP: Xvfb did not start"; exit 77; }
  DISPLAY_NAME=":$(head -1 "$WORK/display")"
  RO_HOME="$WORK/rohome"
  DATA_FOLDER="$RO_HOME/.local/share/Tallybrook"
  mkdir -p "$DATA_FOLDER"
  mount -t tmpfs -o size=1m,mode=700 tmpfs "$DATA_FOLDER" && mount -o remount,ro "$DATA_FOLDER" ||
    { echo "SKIP: cannot mount a read-only folder"; exit 77; }
}
readonly_folder() {
  local language="$1"
  readonly_setup
  case "$language" in
    en) TITLE="Tallybrook can't start"; REASON="Read-only file system" ;;
    *) TITLE="Tallybrook 无法启动"; REASON="文件系统为只读" ;;
  esac
  OUT="$WORK/readonly-$language.log"
  start_app "$RO_HOME" "$language" "$OUT" DISPLAY="$DISPLAY_NAME"
  APP=$LAST
  window_of() { DISPLAY="$DISPLAY_NAME" xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -1; }
  shown() { [ -n "$(window_of "$APP")" ] || gone "$APP"; }
  wait_until shown
  WINDOW="$(window_of "$APP")"
  NAME="$(DISPLAY="$DISPLAY_NAME" xdotool getwindowname "$WINDOW" 2>/dev/null)"
  if [ -n "$WINDOW" ] && alive "$APP" && [ "$NAME" = "$TITLE" ]; then
    pass "$language: the failure is shown in a window titled \"$TITLE\""
    if [ -n "${TB_E2E_SHOTS:-}" ] && command -v import >/dev/null; then
      mkdir -p "$TB_E2E_SHOTS"
      DISPLAY="$DISPLAY_NAME" import -window root "$TB_E2E_SHOTS/launch-readonly-$language.png" 2>/dev/null
    fi
  else
    fail "$language: no window said why the launch ended (window ${WINDOW:-none}, title \"$NAME\")"
  fi
  if grep -qF "$DATA_FOLDER" "$OUT" && grep -qF "$REASON" "$OUT" && ! grep -q 'does not answer\|没有响应' "$OUT"; then
    pass "$language: standard error names the folder and the reason ($REASON)"
  else
    fail "$language: standard error does not say what happened:"
    cat "$OUT"
  fi
  # The user closes the window with its button's key.
  close_window() {
    gone "$APP" && return 0
    DISPLAY="$DISPLAY_NAME" xdotool windowfocus "$WINDOW" key Return 2>/dev/null
    gone "$APP"
  }
  [ -n "$WINDOW" ] && wait_until close_window
  wait_until gone "$APP"
  STATUS="$(status_of "$APP")"
  [ "$STATUS" = 1 ] && pass "$language: the launch ends with status 1 once the window is closed" ||
    fail "$language: the launch ended with status $STATUS"
  [ ! -e "$DATA_FOLDER/tallybrook.sqlite" ] || fail "$language: a database was made"
}

# --- 2. A start made while the running copy quits -----------------------------
quit_race() {
  H="$WORK/race"
  start_app "$H" en "$WORK/first.log" QT_QPA_PLATFORM=offscreen
  FIRST=$LAST
  LOCK="$H/.local/share/Tallybrook/instance.lock"
  NOTE="$H/.local/share/Tallybrook/instance.socket"
  holder() { head -1 "$LOCK" 2>/dev/null; }
  first_holds() { [ "$(holder)" = "$FIRST" ] && [ -s "$NOTE" ]; }
  wait_until first_holds || fail "the first copy did not take the lock"
  # An ordinary second start is handed over and ends at once.
  start_app "$H" en "$WORK/probe.log" QT_QPA_PLATFORM=offscreen
  PROBE=$LAST
  wait_until gone "$PROBE"
  [ "$(status_of "$PROBE")" = 0 ] && pass "a second start is handed to the running copy" ||
    { fail "a second start was not handed over"; cat "$WORK/probe.log"; }

  kill -STOP "$FIRST"
  start_app "$H" en "$WORK/second.log" QT_QPA_PLATFORM=offscreen
  SECOND=$LAST
  # The newcomer's connection waits in the queue of the frozen copy's listening
  # socket (Qt binds it under a temporary name, so it is found by its owner).
  waiting() { ss -xlpnH 2>/dev/null | grep -F "pid=$FIRST," | awk '$3 > 0 { found = 1 } END { exit !found }'; }
  wait_until waiting || fail "the second start never reached the running copy"
  kill -TERM "$FIRST"
  kill -CONT "$FIRST"
  wait_until gone "$FIRST"
  [ "$(status_of "$FIRST")" = 0 ] && pass "the first copy quit" || fail "the first copy did not quit cleanly"
  second_holds() { [ "$(holder)" = "$SECOND" ] || gone "$SECOND"; }
  wait_until second_holds
  if alive "$SECOND" && [ "$(holder)" = "$SECOND" ]; then
    pass "the start made during the quit runs: it took the lock"
  else
    fail "the start made during the quit was lost"
    cat "$WORK/second.log"
  fi
  start_app "$H" en "$WORK/third.log" QT_QPA_PLATFORM=offscreen
  THIRD=$LAST
  wait_until gone "$THIRD"
  [ "$(status_of "$THIRD")" = 0 ] && alive "$SECOND" && pass "the new running copy answers later starts" ||
    fail "the new running copy does not answer"
  kill -TERM "$SECOND"
  wait_until gone "$SECOND"
}

# --- 3. The data folder deleted while a copy runs ----------------------------
deleted_folder() {
  H="$WORK/deleted"
  start_app "$H" en "$WORK/keeper.log" QT_QPA_PLATFORM=offscreen
  KEEPER=$LAST
  LOCK="$H/.local/share/Tallybrook/instance.lock"
  NOTE="$H/.local/share/Tallybrook/instance.socket"
  keeper_holds() { [ "$(head -1 "$LOCK" 2>/dev/null)" = "$KEEPER" ] && [ -s "$NOTE" ]; }
  wait_until keeper_holds || fail "the copy did not take the lock"
  rm -rf "$H/.local/share/Tallybrook"
  wait_until keeper_holds && pass "the lock is made again with the folder" || fail "the lock was not made again"
  MODE="$(stat -c %a "$H/.local/share/Tallybrook" 2>/dev/null)"
  [ "$MODE" = 700 ] && pass "the folder made again is 0700" || fail "the folder made again is ${MODE:-missing}"
  start_app "$H" en "$WORK/after-delete.log" QT_QPA_PLATFORM=offscreen
  LATER=$LAST
  wait_until gone "$LATER"
  [ "$(status_of "$LATER")" = 0 ] && alive "$KEEPER" && keeper_holds &&
    pass "a second start after the deletion is handed to the running copy" ||
    { fail "a second copy started after the deletion"; cat "$WORK/after-delete.log"; }
  kill -TERM "$KEEPER"
  wait_until gone "$KEEPER"
}

for part in $PARTS; do
  case "$part" in
    readonly-en) readonly_folder en ;;
    readonly-zh) readonly_folder zh-Hans ;;
    race) quit_race ;;
    deleted) deleted_folder ;;
  esac
done

sanitizer_reports "$WORK" || fail "a sanitizer report"
echo "$((FAILS == 0 ? 1 : 0)) passed, $((FAILS == 0 ? 0 : 1)) failed"
[ "$FAILS" -eq 0 ]
