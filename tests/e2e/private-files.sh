#!/bin/bash
# The real binary's start-up under umask 000, offscreen, in a fresh temporary
# home with developer mode on: once it has written its database, developer
# log, login item and compiled QML, no file or folder it created may be
# writable by group or others, and the folders of its own are 0700.
#   private-files.sh <tallybrook binary>
set -u
. "$(dirname "$(readlink -f "$0")")/sanitizers.sh"
. "$(dirname "$(readlink -f "$0")")/processes.sh"
. "$(dirname "$(readlink -f "$0")")/waits.sh"
BIN="$(readlink -f "$1")"
for tool in dbus-run-session setsid stat find; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
WORK="$(mktemp -d)"
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
pass() { echo "ok: $*"; }
APP=""
cleanup() {
  [ -n "$APP" ] && end_ours "$APP"
  [ -n "${TB_E2E_KEEP:-}" ] && echo "kept $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT

# What the test itself makes: the home, a temporary and a runtime folder, and
# the settings file that turns developer mode on (with the usual umask).
H="$WORK/home"
mkdir -m 700 "$H" "$WORK/tmp" "$WORK/run"
(umask 077; mkdir -p "$H/.config/Tallybrook"
 echo '{"settings.developerModeEnabled": true}' >"$H/.config/Tallybrook/io.tallybrook.Tallybrook.json")
rm -rf "$H/.config"/autostart
# Only .config and its settings folder exist before the run; the rest is the app's.
BEFORE="$(cd "$H" && find . | sort)"

(
  umask 000
  exec setsid env -i HOME="$H" TMPDIR="$WORK/tmp" XDG_RUNTIME_DIR="$WORK/run" PATH=/usr/bin:/bin \
    QT_QPA_PLATFORM=offscreen ASAN_OPTIONS="$ASAN_OPTIONS" UBSAN_OPTIONS="$UBSAN_OPTIONS" LANG=C.UTF-8 \
    dbus-run-session -- "$BIN" >"$WORK/app.log" 2>&1
) &
APP=$!

LOGIN_ITEM="$H/.config/autostart/io.tallybrook.Tallybrook.desktop"
DATA="$H/.local/share/Tallybrook"
QMLCACHE="$H/.cache/io.tallybrook.Tallybrook/qmlcache"
ready() {
  [ -s "$LOGIN_ITEM" ] && [ -s "$DATA/tallybrook.sqlite" ] && [ -s "$DATA/Logs/tallybrook-dev.log" ] &&
    [ -n "$(find "$QMLCACHE" -type f 2>/dev/null | head -1)" ]
}
for _ in $(seq 1 600); do
  ready && break
  kill -0 "$APP" 2>/dev/null || break
  sleep 0.1
done
if ready; then
  pass "the start-up wrote its database, log, login item and QML cache"
else
  fail "the start-up did not write everything"
  ls -laR "$H" "$WORK/tmp" "$WORK/run"
  cat "$WORK/app.log"
fi
# Give the first writes a moment to settle (a rename over the settings file,
# the database's side files) before looking.
sleep 1
kill -TERM -- "-$APP" 2>/dev/null
wait_until ended "$APP"
end_ours "$APP"
wait "$APP" 2>/dev/null
APP=""

# Nothing the run made (or rewrote) is writable by group or others.
SHARED="$(find "$H" "$WORK/tmp" "$WORK/run" -mindepth 1 -perm /022 ! -type l -printf '%m %p\n')"
[ -z "$SHARED" ] && pass "nothing is writable by others" || fail "writable by others:
$SHARED"

# Every folder the run created is 0700.
CREATED_DIRS="$(cd "$H" && comm -13 <(echo "$BEFORE") <(find . -type d | sort))"
OPEN_DIRS=""
for dir in $CREATED_DIRS; do
  mode="$(stat -c %a "$H/$dir")"
  [ "$mode" = 700 ] || OPEN_DIRS="$OPEN_DIRS$mode $dir
"
done
[ -n "$CREATED_DIRS" ] && [ -z "$OPEN_DIRS" ] && pass "the folders it created are 0700" \
  || fail "folders not 0700:
$OPEN_DIRS"
mode="$(stat -c %a "$WORK/run/Tallybrook" 2>/dev/null)"
[ "$mode" = 700 ] && pass "the instance folder is 0700" || fail "the instance folder is ${mode:-missing}"

# The named files, each owner-only (the login item may be 0644).
for file in "$DATA/tallybrook.sqlite" "$DATA/Logs/tallybrook-dev.log" \
  "$H/.config/Tallybrook/io.tallybrook.Tallybrook.json" "$LOGIN_ITEM"; do
  mode="$(stat -c %a "$file" 2>/dev/null)"
  case "$mode" in
    600) pass "${file#$H/} is 600" ;;
    644) [ "$file" = "$LOGIN_ITEM" ] && pass "${file#$H/} is 644" || fail "${file#$H/} is 644" ;;
    *) fail "${file#$H/} is ${mode:-missing}" ;;
  esac
done
grep -q '^Exec=' "$LOGIN_ITEM" 2>/dev/null && pass "the login item is whole" || fail "the login item has no Exec line"

sanitizer_reports "$WORK" || fail "a sanitizer report"
[ "$FAILS" -eq 0 ] || { echo "$FAILS failure(s)"; exit 1; }
