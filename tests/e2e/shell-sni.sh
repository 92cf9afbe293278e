#!/bin/bash
# Inside a private session bus, a stand-in StatusNotifierWatcher sees the
# real binary's tray item with its tooltip and pixmaps.
#   shell-sni.sh <tallybrook binary> <watcher binary>
set -u
. "$(dirname "$(readlink -f "$0")")/sanitizers.sh"
BIN="$(readlink -f "$1")"
WATCHER="$(readlink -f "$2")"
for tool in xvfb-run dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
if [ -z "${TB_E2E_INNER:-}" ]; then
  WORK="$(mktemp -d)"
  trap 'rm -rf "$WORK"' EXIT
  export TB_E2E_INNER=1 TB_E2E_WORK="$WORK"
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$BIN" "$WATCHER"
fi
U="$TB_E2E_WORK"
mkdir -p "$U/home" "$U/config/Tallybrook" "$U/run"
chmod 700 "$U/run"
echo '{"app.language": "en", "onboarding.providersDone": true, "settings.enabledProviders": ["codex"],
 "discoverability.firstRunPresentationShown": true}' >"$U/config/Tallybrook/io.tallybrook.Tallybrook.e2e.json"
"$WATCHER" >"$U/watcher.log" 2>&1 &
W=$!
for _ in $(seq 1 50); do grep -q ready "$U/watcher.log" && break; sleep 0.1; done
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$U/home" XDG_CONFIG_HOME="$U/config" \
  XDG_DATA_HOME="$U/home/.local/share" XDG_CACHE_HOME="$U/home/.cache" XDG_RUNTIME_DIR="$U/run" \
  TALLYBROOK_QA_MODE=1 TALLYBROOK_QA_HOME="$U/home" TALLYBROOK_QA_DEFAULTS_SUITE=io.tallybrook.Tallybrook.e2e TALLYBROOK_QA_STEPS=wait TALLYBROOK_QA_OUTPUT_DIR="$U/qa" PATH=/usr/bin:/bin \
  "$BIN" >"$U/app.log" 2>&1 &
APP=$!
wait "$W"
RC=$?
kill "$APP" 2>/dev/null
wait "$APP" 2>/dev/null
cat "$U/watcher.log"
sanitizer_reports "$U" || RC=1
exit $RC
