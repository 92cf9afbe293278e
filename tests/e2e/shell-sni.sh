#!/bin/bash
# Inside a private session bus, with a stand-in StatusNotifierWatcher and
# host: the real binary's item registers, its label and guide are the label
# model's, a new reading brings the XAyatanaNewLabel signal with the new
# label, Activate opens the popover at the position given, and a watcher that
# restarts gets the item again. With TB_E2E_SHOTS set, the host's drawings of
# the item go there.
#   shell-sni.sh <tallybrook binary> <watcher binary>
set -u
. "$(dirname "$(readlink -f "$0")")/sanitizers.sh"
. "$(dirname "$(readlink -f "$0")")/waits.sh"
BIN="$(readlink -f "$1")"
WATCHER="$(readlink -f "$2")"
for tool in xvfb-run dbus-run-session xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
if [ -z "${TB_E2E_INNER:-}" ]; then
  WORK="$(mktemp -d)"
  trap 'rm -rf "$WORK"' EXIT
  export TB_E2E_INNER=1 TB_E2E_WORK="$WORK"
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24 -noreset" bash "$0" "$BIN" "$WATCHER"
fi
U="$TB_E2E_WORK"
SHOTS="${TB_E2E_SHOTS:-}"
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
pass() { echo "ok: $*"; }
mkdir -p "$U/home" "$U/config/Tallybrook" "$U/run"
chmod 700 "$U/run"
echo '{"app.language": "en", "onboarding.providersDone": true, "settings.enabledProviders": ["codex"],
 "settings.menuBarIconProviders": ["codex"], "settings.menuBarLabelStyle": "native",
 "discoverability.firstRunPresentationShown": true}' >"$U/config/Tallybrook/io.tallybrook.Tallybrook.e2e.json"

. "$(dirname "$(readlink -f "$0")")/codex-reading.sh"
reading 0199aaaa-0000-7000-8000-0000000000a1 40 12 600

# A watcher fed its commands through a FIFO; sets W (its pid) and opens fd 3.
start_watcher() { # name
  mkfifo "$U/$1.in"
  QT_QPA_PLATFORM=offscreen "$WATCHER" --render "$U/shots" --prefix "$1" --deadline 170 \
    <"$U/$1.in" >"$U/$1.log" 2>&1 &
  W=$!
  exec 3>"$U/$1.in"
  wait_until grep -q "watcher: ready" "$U/$1.log"
}
# Waits (up to $3 seconds, 60 unless given) for a fixed line in a log.
wait_line() { # log text [seconds]
  wait_until -t "${3:-60}" grep -qF -- "$2" "$1"
}
mkdir -p "$U/shots"
start_watcher first || fail "the watcher did not start"

# The QA runner scans every few seconds: a later reading shows without a click.
STEPS=$(printf 'wait,refresh-all,%.0s' $(seq 1 40))wait
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$U/home" XDG_CONFIG_HOME="$U/config" \
  XDG_DATA_HOME="$U/home/.local/share" XDG_CACHE_HOME="$U/home/.cache" XDG_RUNTIME_DIR="$U/run" \
  XDG_CURRENT_DESKTOP=GNOME TALLYBROOK_QA_MODE=1 TALLYBROOK_QA_HOME="$U/home" \
  TALLYBROOK_QA_DEFAULTS_SUITE=io.tallybrook.Tallybrook.e2e TALLYBROOK_QA_STEPS="$STEPS" \
  TALLYBROOK_QA_OUTPUT_DIR="$U/qa" PATH=/usr/bin:/bin \
  "$BIN" >"$U/app.log" 2>&1 &
APP=$!

# --- 1. the item registers with the label model's label and guide
if wait_line "$U/first.log" "watcher: item complete" 90; then
  pass "the item registered and is complete"
  # The last reading before "item complete" is the one that counted.
  LAST="$(sed -n '1,/item complete/p' "$U/first.log")"
  echo "$LAST" | grep -qx "Id=Tallybrook Status=Active ItemIsMenu=0" && pass "Id and Status" || fail "Id/Status"
  # The first reading may arrive after the item's first label ("--").
  wait_line "$U/first.log" "5h 40% · 7d 12%" && pass "label is the reading's" || fail "label never read 5h 40% · 7d 12%"
  echo "$LAST" | grep -qx "XAyatanaLabelGuide=5h 100% · 7d 100%" && pass "guide is the widest label" \
    || fail "guide: $(echo "$LAST" | grep XAyatanaLabelGuide)"
  echo "$LAST" | grep -q "^IconPixmap 22x22 (1936 bytes)" && pass "22-pixel icon" || fail "no 22-pixel icon"
else
  fail "no complete item"
fi

# --- 2. a new reading: the label signal carries the new label and guide
reading 0199aaaa-0000-7000-8000-0000000000a2 55 20 60
if wait_line "$U/first.log" "watcher: signal XAyatanaNewLabel label=5h 55% · 7d 20% guide=5h 100% · 7d 100%"; then
  pass "a new reading emits XAyatanaNewLabel"
  wait_line "$U/first.log" "XAyatanaLabel=5h 55% · 7d 20%" && pass "the property follows" || fail "property kept the old label"
  wait_line "$U/first.log" "ToolTip title=5h 55% · 7d 20%" && pass "the tooltip follows" || fail "tooltip kept the old label"
else
  fail "no XAyatanaNewLabel with the new reading"
fi

# --- 3. Activate opens the popover at the host's position
echo "activate 600 12" >&3
wait_line "$U/first.log" "watcher: activated" && pass "Activate answered" || fail "Activate failed"
# The popover's window; sets P.
found_popover() { P="$(xdotool search --onlyvisible --name '^Tallybrook popover$' 2>/dev/null | head -1)"; [ -n "$P" ]; }
P=""
wait_until found_popover
if [ -n "$P" ]; then
  sleep 0.5
  read -r PX PY PW PH < <(xwininfo -id "$P" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width/{w=$2} /Height/{h=$2} END{print x, y, w, h}')
  CENTRE=$((PX + PW / 2))
  if [ "$CENTRE" -ge 598 ] && [ "$CENTRE" -le 602 ] && [ "$PY" -ge 12 ] && [ "$PY" -le 40 ]; then
    pass "popover at $PX,$PY (${PW}x$PH), centred under 600,12"
  else
    fail "popover at $PX,$PY ${PW}x$PH is not under 600,12"
  fi
  [ -n "$SHOTS" ] && command -v import >/dev/null && mkdir -p "$SHOTS" && import -window root "$SHOTS/sni-popover.png"
else
  fail "no popover after Activate"
fi

# --- 4. the watcher restarts: the new one gets the item again
echo quit >&3
exec 3>&-
wait "$W"
start_watcher second || fail "the second watcher did not start"
if wait_line "$U/second.log" "watcher: item complete"; then
  pass "the restarted watcher got the item again"
  grep -q "XAyatanaLabel=5h 55% · 7d 20%" "$U/second.log" && pass "with the current label" || fail "re-registered with another label"
else
  fail "the item did not register with the restarted watcher"
fi
echo quit >&3
exec 3>&-
wait "$W"

kill "$APP" 2>/dev/null
wait "$APP" 2>/dev/null
echo "--- first watcher"; cat "$U/first.log"
echo "--- second watcher"; cat "$U/second.log"
if [ "$FAILS" -ne 0 ]; then
  echo "--- application"; tail -40 "$U/app.log"
fi
[ -n "$SHOTS" ] && mkdir -p "$SHOTS" && cp "$U"/shots/*.png "$SHOTS"/ 2>/dev/null
sanitizer_reports "$U" || fail "a sanitizer report"
[ "$FAILS" -eq 0 ] && echo "all passed" || echo "$FAILS failed"
exit $([ "$FAILS" -eq 0 ] && echo 0 || echo 1)
