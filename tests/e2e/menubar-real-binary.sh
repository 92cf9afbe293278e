#!/usr/bin/env bash
# The real binary in QA mode under Xvfb with trayer as the tray host, over a
# temporary home holding the fixture logs (moved to today). Screenshots of the
# whole screen go to OUT_DIR:
#   run 1 (tray present, first-run presentation already made): the label,
#   the popover opened by a click on the icon, Ctrl+R ("Refreshing…" and the
#   scan row), Ctrl+D (the dashboard);
#   run 2 (no tray host, first run): the help window the discoverability
#   check opens, Re-check with the tray still gone, then Re-check after
#   trayer is started (the icon is back and the popover opens).
#   bash tests/e2e/menubar-real-binary.sh [BINARY] [OUT_DIR] [LANGUAGE en|zh-Hans] [LABEL emphasis|native]
# Needs xvfb-run, trayer, xdotool and ImageMagick's import.
set -euo pipefail

binary=${1:-build/dev/src/tallybrook}
out=${2:-$(mktemp -d "${TMPDIR:-/tmp}/tb-menubar-e2e.XXXXXX")}
language=${3:-en}
style=${4:-emphasis}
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
# Logs that appear after launch, for Ctrl+R's scan to import (the
# benchmark's corpus generator, built beside the binary).
late=$work/late
corpus=$(dirname "$binary")/../bench/tb_bench
if [[ -x $corpus ]]; then
    "$corpus" corpus --out "$late" --size-mb 300 --seed 3 --threads 2 > /dev/null
fi
mkdir -p "$late/.codex/sessions" "$late/.claude/projects"
suite=io.tallybrook.Tallybrook.e2e
settings() {
    cat > "$work/config/Tallybrook/$suite.json" <<JSON
{"app.language": "$language", "onboarding.providersDone": true,
 "settings.enabledProviders": ["codex", "claude"], "settings.menuBarIconProviders": ["codex", "claude"],
 "settings.menuBarLabelStyle": "$style", "discoverability.firstRunPresentationShown": $1}
JSON
}

cat > "$work/run.sh" <<SCRIPT
set -u
shot() { sleep \${2:-2}; import -window root "$out/\$1.png"; }
click() { xdotool mousemove "\$1" "\$2" click 1; }
# The help window: the one 440 pixels wide; sets X, Y, WIDTH, HEIGHT.
helpWindow() { for w in \$(xdotool search --onlyvisible --classname tallybrook); do
    eval "\$(xdotool getwindowgeometry --shell "\$w")"; [ "\$WIDTH" = 440 ] && return 0; done; return 1; }
recheck() { helpWindow && click \$((X + 50)) \$((Y + HEIGHT - 33)); }
# The popover: the window 360 pixels wide; sets POPOVER to its id.
popover() { for w in \$(xdotool search --onlyvisible --classname tallybrook); do
    eval "\$(xdotool getwindowgeometry --shell "\$w")"; [ "\$WIDTH" = 360 ] && POPOVER=\$w && return 0; done; return 1; }
tray() { trayer --edge top --align right --widthtype request --height 28 --transparent false --tint 0x303030 & }
export HOME="$home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
export TALLYBROOK_QA_MODE=1 TALLYBROOK_QA_HOME="$home" TALLYBROOK_QA_DEFAULTS_SUITE=$suite
export DBUS_SESSION_BUS_ADDRESS=disabled:

# Run 1.
tray; trayPid=\$!; sleep 1
"$binary" > "$work/app1.log" 2>&1 &
app=\$!
shot 1-label 10
# trayer docks the icon in the top right corner; the launch may have opened
# the popover already, which a click would close.
popover || click 1266 14
shot 1-popover
cp -al "$late/.codex/sessions/." "$home/.codex/sessions/"
cp -al "$late/.claude/projects/." "$home/.claude/projects/"
# A click on the header gives the popover the keyboard.
popover && click \$((X + 200)) \$((Y + 20))
xdotool key ctrl+r
shot 1-refreshing 0.2
shot 1-refreshing-later 1
sleep 4
xdotool key ctrl+d
shot 1-dashboard 3
kill \$app; wait \$app 2>/dev/null; kill \$trayPid; wait \$trayPid 2>/dev/null

# Run 2.
sed -i 's/"discoverability.firstRunPresentationShown": true/"discoverability.firstRunPresentationShown": false/' \
    "$work/config/Tallybrook/$suite.json"
"$binary" > "$work/app2.log" 2>&1 &
app=\$!
shot 2-help 20
recheck
shot 2-recheck-hidden
tray; trayPid=\$!; sleep 3
recheck
shot 2-recheck-back 3
kill \$app; wait \$app 2>/dev/null; kill \$trayPid 2>/dev/null
cp "$work"/app*.log "$out/"
find "$home" -name "*.jsonl" -path "*Logs*" -exec cp {} "$out/" \; 2>/dev/null || true
SCRIPT
settings true
xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/run.sh"
echo "screenshots in $out"
