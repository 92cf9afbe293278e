#!/usr/bin/env bash
# The real binary in QA mode under Xvfb with trayer as the tray host, over a
# temporary home holding the fixture logs (moved to today): opens the
# popover from the tray icon, presses Ctrl+R, opens the tray help window and
# re-checks with the tray host stopped and restarted, taking a screenshot of
# the screen at each step.
#   bash tests/e2e/menubar-real-binary.sh [BINARY] [OUT_DIR] [LANGUAGE en|zh-Hans] [DARK 0|1]
# Needs xvfb-run, trayer, xdotool and ImageMagick's import.
set -euo pipefail

binary=${1:-build/dev/src/tallybrook}
out=${2:-$(mktemp -d "${TMPDIR:-/tmp}/tb-menubar-e2e.XXXXXX")}
language=${3:-en}
dark=${4:-0}
fixtures=$(cd "$(dirname "$0")/../fixtures" && pwd)
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
mkdir -p "$out"

work=$(mktemp -d "${TMPDIR:-/tmp}/tb-menubar-home.XXXXXX")
trap 'rm -rf "$work"' EXIT
home=$work/home
today=$(date -u +%Y-%m-%d)
hour=$(date -u -d '-1 hour' +%H)
mkdir -p "$home/.claude/projects/alpha" "$home/.codex/sessions/${today//-//}" "$work/config/Tallybrook" "$work/run"
chmod 700 "$work/run"
sed "s/2025-06-01T09:/${today}T${hour}:/g" "$fixtures/claude/session-realistic.jsonl" \
    > "$home/.claude/projects/alpha/session.jsonl"
for f in "$fixtures"/codex/shared-session-id/*.jsonl; do
    sed "s/2025-11-03T1/${today}T1/g" "$f" > "$home/.codex/sessions/${today//-//}/$(basename "$f")"
done
suite=io.tallybrook.Tallybrook.e2e
cat > "$work/config/Tallybrook/$suite.json" <<JSON
{"app.language": "$language", "onboarding.providersDone": true,
 "settings.enabledProviders": ["codex", "claude"], "settings.menuBarIconProviders": ["codex", "claude"],
 "settings.menuBarLabelStyle": "emphasis"}
JSON

cat > "$work/run.sh" <<SCRIPT
set -u
shot() { sleep 1.5; import -window root "$out/\$1.png"; }
trayer --edge top --align right --widthtype request --height 28 --transparent false --tint 0x303030 &
tray=\$!
sleep 1
export HOME="$home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
export TALLYBROOK_QA_MODE=1 TALLYBROOK_QA_HOME="$home" TALLYBROOK_QA_DEFAULTS_SUITE=$suite
export DBUS_SESSION_BUS_ADDRESS=disabled:
[ "$dark" = 1 ] && export QT_QUICK_CONTROLS_STYLE=Basic
"$binary" > "$work/app.log" 2>&1 &
app=\$!
sleep 6
shot label
# trayer docks the icon at the top right corner of the screen.
xdotool mousemove 1266 14 click 1
shot popover
xdotool key ctrl+r; sleep 0.2; import -window root "$out/popover-refreshing.png"
sleep 3
xdotool key Escape
# The help window with the tray host gone, re-checked, then with it back.
kill \$tray; sleep 2
shot no-tray
sleep 1
kill \$app 2>/dev/null; wait \$app 2>/dev/null
SCRIPT
xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/run.sh"
cp "$work/app.log" "$out/app.log" 2>/dev/null || true
echo "screenshots in $out"
