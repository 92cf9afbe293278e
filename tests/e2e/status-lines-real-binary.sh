#!/bin/bash
# The popover's status lines on the real binary under Xvfb with trayer: the
# data folder on a 64 KiB tmpfs, a stand-in codex app server that answers
# "not signed in", a price list on a port nothing listens on. Screenshots of
#   1 the launch (the disk is full, Codex not signed in),
#   2 after the tmpfs grew and Refresh was pressed (the disk line is gone, the
#     price list line says when it is tried again),
#   3 the popover reopened within a minute (the Codex failure stands),
# and the developer log, go to OUT_DIR.
#   bash tests/e2e/status-lines-real-binary.sh BINARY OUT_DIR [zh-Hans|en]
# Needs root (mounts in a namespace of its own), xvfb-run, trayer, xdotool, import.
set -u
BIN=$(readlink -f "$1"); OUT=$2; LANGUAGE=${3:-zh-Hans}
FIX=$(cd "$(dirname "$(readlink -f "$0")")/../fixtures" && pwd)
if [ -z "${OWN_MOUNTS:-}" ]; then OWN_MOUNTS=1 exec unshare -m --propagation private bash "$0" "$@"; fi
mkdir -p "$OUT"
W=$(mktemp -d); H=$W/home
mkdir -p "$H/.config/Tallybrook" "$H/.local/share/Tallybrook" "$H/run" "$H/.codex/sessions/2025/11/03" "$H/.claude/projects/alpha"
chmod 700 "$H/run"
cp "$FIX"/codex/shared-session-id/*.jsonl "$H/.codex/sessions/2025/11/03/"
cp "$FIX/claude/session-realistic.jsonl" "$H/.claude/projects/alpha/session.jsonl"
PORT=$(python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])')
cat > "$H/.config/Tallybrook/io.tallybrook.Tallybrook.json" <<JSON
{"app.language": "$LANGUAGE", "onboarding.providersDone": true, "settings.enabledProviders": ["codex", "claude"],
 "discoverability.firstRunPresentationShown": true, "settings.developerModeEnabled": true, "settings.litellmPricingURL": "http://127.0.0.1:$PORT/prices.json"}
JSON
mount -t tmpfs -o size=64k tmpfs "$H/.local/share/Tallybrook" || { echo "no mount"; exit 77; }
mkdir -p "$W/logs" "$H/.local/share/Tallybrook/Logs"; mount --bind "$W/logs" "$H/.local/share/Tallybrook/Logs"
cat > "$W/run.sh" <<SCRIPT
set -u
shot() { sleep \${2:-2}; import -window root "$OUT/\$1.png"; }
popover() { for w in \$(xdotool search --onlyvisible --classname tallybrook); do
    eval "\$(xdotool getwindowgeometry --shell "\$w")"; [ "\$WIDTH" = 360 ] && POPOVER=\$w && return 0; done; return 1; }
trayer --edge top --align right --widthtype request --height 28 --transparent false --tint 0x303030 &
sleep 1
env HOME=$H XDG_RUNTIME_DIR=$H/run XDG_CONFIG_HOME=$H/.config XDG_DATA_HOME=$H/.local/share PATH=/usr/bin:/bin LANG=C.UTF-8 \
  DBUS_SESSION_BUS_ADDRESS=disabled: CODEX_BINARY=$FIX/appserver/fake-app-server.sh TB_FAKE_APP_SERVER_MODE=reply \
  TB_FAKE_APP_SERVER_REPLY='"error":{"code":-32600,"message":"codex account authentication required to read rate limits"}' \
  "$BIN" > "$W/app.log" 2>&1 &
app=\$!
sleep 10
popover || xdotool mousemove 1266 14 click 1
shot 1-full-disk
mount -o remount,size=60m tmpfs "$H/.local/share/Tallybrook"
popover && xdotool mousemove \$((X + 200)) \$((Y + 20)) click 1 && xdotool key ctrl+r
shot 2-after-refresh 15
xdotool key Escape; sleep 2
xdotool mousemove 1266 14 click 1
shot 3-reopened 4
xdotool key Escape; sleep 1
kill \$app 2>/dev/null; sleep 3
SCRIPT
xvfb-run -a -s "-screen 0 1280x900x24" bash "$W/run.sh"
cp "$W/app.log" "$OUT/app.log"
cp -r "$W/logs" "$OUT/logs"
umount "$H/.local/share/Tallybrook/Logs"; umount "$H/.local/share/Tallybrook"
echo "work in $W"
