#!/bin/bash
# The real binary's update-window preview under Xvfb: a notes file, a blank
# file and a missing file, in English and Chinese, light and dark (a stand-in
# desktop portal gives the colour scheme on a private session bus). Each
# window is captured and checked: not blank, dark darker than light.
# Screenshots land in $TB_E2E_SHOTS when it is set.
#   update-preview.sh <tallybrook binary> <tb_fake_portal binary> [notes|blank|missing]...
# Without a scenario named, all three run; CTest runs each as a test of its
# own, four launches each.
set -u
. "$(dirname "$(readlink -f "$0")")/sanitizers.sh"
BIN="$(readlink -f "$1")"
PORTAL="$(readlink -f "$2")"
shift 2
SCENARIOS="${*:-notes blank missing}"
for scenario in $SCENARIOS; do
  case "$scenario" in
    notes | blank | missing) ;;
    *) echo "unknown scenario: $scenario"; exit 2 ;;
  esac
done
HERE="$(cd "$(dirname "$0")" && pwd)"
for tool in xvfb-run dbus-run-session xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

if [ -z "${TB_E2E_INNER:-}" ]; then
  WORK="$(mktemp -d)"
  trap 'rm -rf "$WORK"' EXIT
  export TB_E2E_INNER=1 TB_E2E_WORK="$WORK"
  xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$BIN" "$PORTAL" $SCENARIOS
  exit $?
fi

WORK="$TB_E2E_WORK"
SHOTS="${TB_E2E_SHOTS:-$WORK/shots}"
mkdir -p "$SHOTS"
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
pass() { echo "ok: $*"; }

cp "$HERE/../fixtures/updater/preview-notes.html" "$WORK/notes.html"
printf '  \n\t\n' >"$WORK/blank.html"

# One launch of the preview, captured into a file: scenario, language, scheme,
# window title, file.
launch() {
  local scenario=$1 language=$2 scheme=$3 title=$4 file=$5 path
  case "$scenario" in
    notes) path="$WORK/notes.html" ;;
    blank) path="$WORK/blank.html" ;;
    missing) path="$WORK/missing.html" ;;
  esac
  local U="$WORK/$scenario-$language-$scheme"
  mkdir -p "$U/home" "$U/config/Tallybrook" "$U/run"
  chmod 700 "$U/run"
  cat >"$U/config/Tallybrook/io.tallybrook.Tallybrook.e2e.json" <<JSON
{"app.language": "$language", "onboarding.providersDone": true, "settings.enabledProviders": ["codex"],
 "discoverability.firstRunPresentationShown": true}
JSON
  dbus-run-session -- bash -c '
    . "$7" # waits.sh
    "$0" "$1" still >"$2/portal.out" 2>&1 &
    PORTAL_PID=$!
    # The colour scheme is read at start-up: the portal must own its name first.
    ready_or_ended() { grep -q "fake portal ready" "$1" 2>/dev/null || ended "$PORTAL_PID"; }
    wait_until ready_or_ended "$2/portal.out"
    grep -q "fake portal ready" "$2/portal.out" ||
      { echo "the stand-in portal did not start"; cat "$2/portal.out"; exit 1; }
    env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$2/home" XDG_CONFIG_HOME="$2/config" \
      XDG_DATA_HOME="$2/home/.local/share" XDG_CACHE_HOME="$2/home/.cache" XDG_RUNTIME_DIR="$2/run" \
      TALLYBROOK_QA_MODE=1 TALLYBROOK_QA_HOME="$2/home" TALLYBROOK_QA_DEFAULTS_SUITE=io.tallybrook.Tallybrook.e2e TALLYBROOK_QA_STEPS=wait TALLYBROOK_QA_OUTPUT_DIR="$2/qa" \
      PATH=/usr/bin:/bin "$3" \
      --tallybrook-preview-update-window-html "$4" --tallybrook-preview-update-window-version 1.4.0 \
      --tallybrook-preview-current-version=1.3.2 --tallybrook-preview-locale en >"$2/app.log" 2>&1 &
    APP=$!
    W=""
    for _ in $(seq 1 600); do
      W="$(xdotool search --onlyvisible --name "^$5\$" 2>/dev/null | head -1)"
      [ -n "$W" ] && break
      kill -0 "$APP" 2>/dev/null || break
      sleep 0.1
    done
    if [ -n "$W" ]; then
      # A busy machine may map the window before it has drawn: take it again
      # until it shows more than one colour.
      drawn() { # window file
        import -window "$1" "$2" 2>/dev/null || return 1
        s="$(convert "$2" -colorspace Gray -format "%[fx:standard_deviation]" info:)"
        awk -v s="$s" "BEGIN { exit !(s > 0.02) }"
      }
      wait_until drawn "$W" "$6"
      # Then once more after the notes have faded in.
      sleep 3
      import -window "$W" "$6" 2>/dev/null
    fi
    if [ -z "$W" ]; then
      if kill -0 "$APP" 2>/dev/null; then
        echo "the application was still running, with no window"
      else
        wait "$APP"
        echo "the application had exited with status $?"
      fi
      tail -n 30 "$2/app.log"
    fi
    kill "$APP" 2>/dev/null; wait "$APP" 2>/dev/null
    kill "$PORTAL_PID" 2>/dev/null; wait "$PORTAL_PID" 2>/dev/null
    [ -n "$W" ]
  ' "$PORTAL" "$scheme" "$U" "$BIN" "$path" "$title" "$file" "$HERE/waits.sh"
}

# One run: scenario, language ("en" or "zh-Hans"), scheme (1 dark, 2 light).
capture() {
  local scenario=$1 language=$2 scheme=$3
  local title="Update Available"
  [ "$language" = "zh-Hans" ] && title="发现新版本"
  local look=light
  [ "$scheme" = 1 ] && look=dark
  local file="$SHOTS/preview-$scenario-${language%%-*}-$look.png"
  # One launch: one that shows no window fails, reported with the
  # application's state and log.
  launch "$scenario" "$language" "$scheme" "$title" "$file" ||
    { fail "$scenario $language $look: no window titled $title"; return; }
  local spread
  spread="$(convert "$file" -colorspace Gray -format "%[fx:standard_deviation]" info:)"
  if awk -v s="$spread" 'BEGIN { exit !(s > 0.02) }'; then
    pass "$scenario $language $look drawn ($file)"
  else
    fail "$scenario $language $look looks blank (spread $spread)"
  fi
}

mean() { convert "$1" -colorspace Gray -format "%[fx:mean]" info:; }

for scenario in $SCENARIOS; do
  for language in en zh-Hans; do
    capture "$scenario" "$language" 2
    capture "$scenario" "$language" 1
    light="$SHOTS/preview-$scenario-${language%%-*}-light.png"
    dark="$SHOTS/preview-$scenario-${language%%-*}-dark.png"
    if [ -f "$light" ] && [ -f "$dark" ]; then
      if awk -v l="$(mean "$light")" -v d="$(mean "$dark")" 'BEGIN { exit !(d < l - 0.2) }'; then
        pass "$scenario $language dark differs from light"
      else
        fail "$scenario $language dark is not darker than light"
      fi
    fi
  done
done

sanitizer_reports "$WORK" || fail "a sanitizer report"
[ "$FAILS" -eq 0 ] && echo "all passed" || echo "$FAILS failed"
[ "$FAILS" -eq 0 ]
