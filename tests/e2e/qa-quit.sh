#!/bin/bash
# A scripted quit while the launch's work is still going: the QA steps
# refresh-all,snapshot,quit on a 20 MB generated history, run several times
# on the real binary. Every run must exit 0, within its deadline, with its
# report written and no sanitizer report. A quit that lands while the views
# are being compiled in the background once crashed at exit.
#   qa-quit.sh <tallybrook binary> <tb_bench binary> [runs]   (runs: default 4)
set -u
. "$(dirname "$(readlink -f "$0")")/sanitizers.sh"
. "$(dirname "$(readlink -f "$0")")/processes.sh"
BIN="$(readlink -f "$1")"
BENCH="$(readlink -f "$2")"
RUNS="${3:-4}"
for tool in dbus-run-session setsid; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }

"$BENCH" corpus --out "$WORK/corpus" --size-mb 20 --seed 40 >"$WORK/corpus.log" 2>&1 ||
  { cat "$WORK/corpus.log"; echo "FAIL: no corpus"; exit 1; }

for run in $(seq 1 "$RUNS"); do
  U="$WORK/run-$run"
  mkdir -p "$U/config/Tallybrook" "$U/run"
  chmod 700 "$U/run"
  cp -r "$WORK/corpus" "$U/home"
  cat >"$U/config/Tallybrook/io.tallybrook.Tallybrook.qa-quit.json" <<JSON
{"app.language": "en", "onboarding.providersDone": true, "settings.enabledProviders": ["codex", "claude"],
 "settings.menuBarIconProviders": ["codex", "claude"], "discoverability.firstRunPresentationShown": true}
JSON
  setsid env -u WAYLAND_DISPLAY -u DISPLAY QT_QPA_PLATFORM=offscreen HOME="$U/home" XDG_CONFIG_HOME="$U/config" \
    XDG_DATA_HOME="$U/home/.local/share" XDG_CACHE_HOME="$U/home/.cache" XDG_RUNTIME_DIR="$U/run" \
    TALLYBROOK_QA_MODE=1 TALLYBROOK_QA_HOME="$U/home" TALLYBROOK_QA_DEFAULTS_SUITE=io.tallybrook.Tallybrook.qa-quit \
    TALLYBROOK_QA_OUTPUT_DIR="$U/out" TALLYBROOK_QA_STEPS=refresh-all,snapshot,quit PATH=/usr/bin:/bin \
    dbus-run-session -- "$BIN" >"$U/app.log" 2>&1 &
  APP=$!
  STATUS=124
  for _ in $(seq 1 900); do
    kill -0 "$APP" 2>/dev/null || { wait "$APP"; STATUS=$?; break; }
    sleep 0.1
  done
  [ "$STATUS" -eq 124 ] && end_ours "$APP"
  problems=""
  [ "$STATUS" -eq 0 ] || problems="exit status $STATUS;"
  [ -s "$U/out/app-state.json" ] || problems="$problems no report;"
  sanitizer_reports "$U" >"$U/sanitizer.txt" || problems="$problems a sanitizer report;"
  if [ -n "$problems" ]; then
    fail "run $run: $problems"
    cat "$U/sanitizer.txt"
    tail -n 20 "$U/app.log"
  else
    echo "ok: run $run quit cleanly"
  fi
  rm -rf "$U/home"
done

echo "$((RUNS - FAILS)) passed, $FAILS failed"
[ "$FAILS" -eq 0 ]
