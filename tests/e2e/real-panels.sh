#!/bin/bash
# The real binary in a real panel: Debian's xfce4-panel (its stock systray
# plugin, at the top) or lxqt-panel (its statusnotifier plugin, at the bottom,
# as Debian's own panel.conf has it), each on Xvfb with openbox, in a private
# session bus, with its own configuration under the test's XDG_CONFIG_HOME.
# One first-run launch: the popover the application opens by itself stays
# inside the work area, on the panel's side, while its content grows; the item
# appears in the panel with its figures drawn (the panel's pixels, not the bus
# properties: a dark pill with light digits that follow a new reading); a
# click opens the popover inside the screen next to the item and a second
# closes it; after a right-click the next click still works. With
# TB_E2E_SHOTS set, screenshots land there.
#   real-panels.sh xfce|lxqt <tallybrook binary>
set -u
. "$(dirname "$(readlink -f "$0")")/sanitizers.sh"
. "$(dirname "$(readlink -f "$0")")/waits.sh"
. "$(dirname "$(readlink -f "$0")")/window-manager.sh"
HOST="$1"
BIN="$(readlink -f "$2")"
# What each desktop's session sets (the item must not trust it).
case "$HOST" in
  xfce) PANEL=xfce4-panel DESKTOP=XFCE ;;
  lxqt) PANEL=lxqt-panel DESKTOP=LXQt ;;
  *) echo "usage: real-panels.sh xfce|lxqt <binary>"; exit 2 ;;
esac
for tool in "$PANEL" Xvfb dbus-run-session openbox xdotool xwininfo xprop import convert python3 dbus-send; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

if [ -z "${TB_E2E_INNER:-}" ]; then
  WORK="$(mktemp -d)"
  trap 'rm -rf "$WORK"' EXIT
  mkdir -p "$WORK/config/xfce4/xfconf/xfce-perchannel-xml" "$WORK/config/lxqt"
  # One panel holding only the tray, so that whatever changes in it is ours.
  cat >"$WORK/config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="28"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
XML
  cat >"$WORK/config/lxqt/panel.conf" <<'CONF'
panels=panel1

[panel1]
plugins=statusnotifier
position=Bottom
desktop=0

[statusnotifier]
alignment=Right
type=statusnotifier
CONF
  export TB_E2E_INNER=1 TB_E2E_WORK="$WORK"
  # Set before the bus starts: the services it starts (xfconfd) read them.
  export XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache" XDG_DATA_HOME="$WORK/data"
  # Once more when the panel could not reach the display (status 3): seen
  # on a shared machine while other runs start and stop their X servers.
  for _ in 1 2; do
    rm -rf "$WORK/user" "$WORK/img" "$WORK/cache" "$WORK/data"
    dbus-run-session -- bash "$0" "$HOST" "$BIN"
    STATUS=$?
    [ "$STATUS" -eq 3 ] || break
    echo "the panel could not reach the display; once more"
  done
  exit $STATUS
fi

W="$TB_E2E_WORK"
U="$W/user"
SHOTS="${TB_E2E_SHOTS:-}"
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
pass() { echo "ok: $*"; }
shot() { [ -n "$SHOTS" ] && mkdir -p "$SHOTS" && import -window root "$SHOTS/$HOST-$1.png"; }
mkdir -p "$U/home" "$U/config/Tallybrook" "$U/run" "$W/img"
chmod 700 "$U/run"

# Pictures as numbers: the bounding box of what differs between two captures,
# and the pixels of a region.
IMG="$W/img.py"
cat >"$IMG" <<'PY'
import sys
def load(path):
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    return int(fields[1]), int(fields[2]), data[pos + 1:]
def px(img, x, y):
    w, _, d = img
    i = (y * w + x) * 3
    return d[i], d[i + 1], d[i + 2]
cmd = sys.argv[1]
if cmd == "bbox":  # before after: x y w h of the pixels that differ, or nothing
    a, b = load(sys.argv[2]), load(sys.argv[3])
    w, h, _ = a
    xs, ys = [], []
    for y in range(h):
        for x in range(w):
            if max(abs(p - q) for p, q in zip(px(a, x, y), px(b, x, y))) > 24:
                xs.append(x); ys.append(y)
    if xs:
        print(min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
elif cmd == "ink":  # image: the counts of dark and of light pixels
    img = load(sys.argv[2])
    w, h, _ = img
    lum = [sum(px(img, x, y)) / 3 for y in range(h) for x in range(w)]
    print(sum(1 for v in lum if v < 90), sum(1 for v in lum if v > 190))
elif cmd == "changed":  # a b: how many pixels differ
    a, b = load(sys.argv[2]), load(sys.argv[3])
    w, h, _ = a
    print(sum(1 for y in range(h) for x in range(w)
              if max(abs(p - q) for p, q in zip(px(a, x, y), px(b, x, y))) > 24))
PY
# A capture of a region of the screen as a PPM file.
grab() { # file x y w h
  import -window root -crop "$4x$5+$2+$3" +repage "$W/img/grab.png" && convert "$W/img/grab.png" "ppm:$1"
}

# A display of its own at a random number (others' runs take 99 upward),
# used once it answers.
XVFB=""
answers() { xwininfo -root >/dev/null 2>&1; }
# Until it answers, or ends (another run took the number first).
answers_or_ended() { answers || ended "$XVFB"; }
for _ in 1 2 3 4 5; do
  N=$((200 + RANDOM % 700))
  [ -e "/tmp/.X$N-lock" ] || [ -e "/tmp/.X11-unix/X$N" ] && continue
  Xvfb ":$N" -screen 0 1280x1000x24 -nolisten tcp -noreset >"$W/xvfb.log" 2>&1 &
  XVFB=$!
  export DISPLAY=":$N"
  wait_until answers_or_ended
  answers && break
  kill "$XVFB" 2>/dev/null
  XVFB=""
done
[ -n "$XVFB" ] || { cat "$W/xvfb.log"; fail "Xvfb did not start"; exit 1; }
# Sets SCREEN_W and SCREEN_H. A busy machine has refused a connection right
# after one that worked.
screen_size() {
  read -r SCREEN_W SCREEN_H < <(xwininfo -root 2>/dev/null | awk '/Width/{w=$2} /Height/{h=$2} END{print w, h}')
  [ -n "$SCREEN_H" ]
}
wait_until screen_size || { cat "$W/xvfb.log"; fail "Xvfb on $DISPLAY does not answer"; exit 1; }
start_openbox "$W/openbox.log" || { cat "$W/openbox.log"; fail "openbox did not start"; }
OPENBOX=$WM_PID
"$PANEL" >"$W/panel.log" 2>&1 &
PANEL_PID=$!

# The panel is up once a watcher runs and the work area leaves room for it.
watcher_owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.kde.StatusNotifierWatcher 2>/dev/null |
    awk '/uint32/{print $2}'
}
# Sets WA to the work area once the panel is up.
panel_up() {
  WA="$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= \([0-9]*\), \([0-9]*\), \([0-9]*\), \([0-9]*\).*/\1 \2 \3 \4/p')"
  if [ -n "$(watcher_owner)" ] && [ -n "$WA" ] && [ "$WA" != "0 0 $SCREEN_W $SCREEN_H" ]; then
    return 0
  fi
  WA=""
  return 1
}
WA=""
wait_until panel_up
if [ -z "$WA" ]; then
  echo "--- panel"; cat "$W/panel.log"
  echo "--- Xvfb on $DISPLAY: $(kill -0 "$XVFB" 2>/dev/null && echo running || echo gone)," \
    "$(xwininfo -root >/dev/null 2>&1 && echo answering || echo not answering)"
  cat "$W/xvfb.log"
  echo "--- openbox: $(kill -0 "$OPENBOX" 2>/dev/null && echo running || echo gone)," \
    "watcher: $(watcher_owner), work area: $(xprop -root _NET_WORKAREA 2>&1)"
  cat "$W/openbox.log"
  fail "$PANEL did not come up with a watcher and a work area"
  if ! kill -0 "$XVFB" 2>/dev/null || grep -qi "connect to display\|cannot open display" "$W/panel.log"; then
    kill "$PANEL_PID" "$OPENBOX" "$XVFB" 2>/dev/null
    exit 3
  fi
  kill "$PANEL_PID" "$OPENBOX" "$XVFB" 2>/dev/null
  exit 1
fi
read -r WX WY WW WH <<<"$WA"
pass "$PANEL up: the watcher is $(tr '\0' ' ' </proc/"$(watcher_owner)"/cmdline | cut -c1-80), work area $WX,$WY ${WW}x$WH"
# The panel's strip: the screen outside the work area.
if [ "$WY" -gt 0 ]; then
  SIDE=top STRIP_Y=0 STRIP_H=$WY
else
  SIDE=bottom STRIP_Y=$((WY + WH)) STRIP_H=$((SCREEN_H - WY - WH))
fi
sleep 1 # the panel's first drawing
xdotool mousemove 640 500
grab "$W/img/empty.ppm" 0 "$STRIP_Y" "$SCREEN_W" "$STRIP_H"

# A true first run of a user who finished onboarding: the first-run
# presentation is still to come, and no Codex log yet; the first reading comes
# while the popover is open, and its content grows with it.
. "$(dirname "$(readlink -f "$0")")/codex-reading.sh"
echo '{"app.language": "en", "onboarding.providersDone": true, "settings.enabledProviders": ["codex"],
 "settings.menuBarIconProviders": ["codex"], "discoverability.firstRunPresentationShown": false}' \
  >"$U/config/Tallybrook/io.tallybrook.Tallybrook.e2e.json"

# The QA runner rescans every few seconds, so that a later reading shows.
STEPS=$(printf 'wait,refresh-all,%.0s' $(seq 1 60))wait
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$U/home" XDG_CONFIG_HOME="$U/config" \
  XDG_DATA_HOME="$U/home/.local/share" XDG_CACHE_HOME="$U/home/.cache" XDG_RUNTIME_DIR="$U/run" \
  TALLYBROOK_QA_MODE=1 TALLYBROOK_QA_HOME="$U/home" TALLYBROOK_QA_DEFAULTS_SUITE=io.tallybrook.Tallybrook.e2e \
  TALLYBROOK_QA_STEPS="$STEPS" TALLYBROOK_QA_OUTPUT_DIR="$U/qa" PATH=/usr/bin:/bin XDG_CURRENT_DESKTOP="$DESKTOP" \
  "$BIN" >"$W/app.log" 2>&1 &
APP=$!

# The item's label as the host reads it.
item_label() {
  dbus-send --session --print-reply --dest="org.kde.StatusNotifierItem-$APP-1" /StatusNotifierItem \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierItem string:XAyatanaLabel 2>/dev/null
}
popover_id() { xdotool search --onlyvisible --name '^Tallybrook popover$' 2>/dev/null | head -1; }
# x y w h of the visible popover, or nothing.
popover_frame_once() {
  local id
  id="$(popover_id)"
  [ -n "$id" ] || return 1
  xwininfo -id "$id" 2>/dev/null | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width/{w=$2} /Height/{h=$2} END{if (w) print x, y, w, h}'
}
# xwininfo asks for the size and the place in two requests: a move and resize
# that lands between them reads as the new place with the old size. A frame
# counts once two reads in a row agree.
popover_frame() {
  local a b
  for _ in 1 2 3 4 5; do
    a="$(popover_frame_once)" || return 1
    b="$(popover_frame_once)" || return 1
    [ "$a" = "$b" ] && break
  done
  echo "$b"
}
popover_is() { # shown|hidden
  if [ -n "$(popover_id)" ]; then [ "$1" = shown ]; else [ "$1" = hidden ]; fi
}
wait_popover() { # shown|hidden [seconds, 60 unless given]
  wait_until -t "${2:-60}" popover_is "$1"
}
# Inside the work area, and against the panel's side of it (the 8-pixel
# margin, and a little for the item's own place).
inside_next_to_panel() { # x y w h
  [ "$1" -ge "$WX" ] && [ "$2" -ge "$WY" ] && [ $(($1 + $3)) -le $((WX + WW)) ] && [ $(($2 + $4)) -le $((WY + WH)) ] ||
    return 1
  if [ "$SIDE" = bottom ]; then [ $(($2 + $4)) -ge $((WY + WH - 40)) ]; else [ "$2" -le $((WY + 40)) ]; fi
}

# --- 1. the first-run popover, as its content grows
if wait_popover shown 90; then
  pass "the first-run popover opened by itself"
  sleep 1
  shot first-run-open
  read -r PX PY PW PH <<<"$(popover_frame)"
  FIRST="${PW}x$PH" PREV="${PW}x$PH" SIZES=" ${PW}x$PH" BAD="" LAST_CHANGE=$SECONDS SEEN=""
  reading 0199bbbb-0000-7000-8000-0000000000b1 40 12 600
  # Until the reading is in the item's label and the popover has then kept
  # its size for 2 s (60 s at most).
  END=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$END" ]; do
    F="$(popover_frame)" || break
    read -r PX PY PW PH <<<"$F"
    [ "${PW}x$PH" != "$PREV" ] && PREV="${PW}x$PH" LAST_CHANGE=$SECONDS
    case "$SIZES " in *" ${PW}x$PH "*) ;; *) SIZES="$SIZES ${PW}x$PH" ;; esac
    inside_next_to_panel $PX $PY $PW $PH || BAD="$BAD $PX,$PY:${PW}x$PH"
    [ -z "$SEEN" ] && item_label | grep -q "40%" && SEEN=$SECONDS
    [ -n "$SEEN" ] && [ $((SECONDS - SEEN)) -ge 2 ] && [ $((SECONDS - LAST_CHANGE)) -ge 2 ] && break
    sleep 0.2
  done
  shot first-run-grown
  echo "first-run popover sizes seen:$SIZES (last at $PX,$PY)"
  [ -n "$SEEN" ] && pass "the reading came while it was open" || fail "the reading never reached the label"
  [ "$SIZES" != " $FIRST" ] && pass "its size followed its content:$SIZES" || fail "its size never changed from $FIRST"
  [ -z "$BAD" ] && pass "it stayed inside the work area next to the $SIDE panel" || fail "outside the work area or off the panel:$BAD"
else
  fail "no first-run popover"
fi

# --- 2. the item appears in the panel, its figures drawn
xdotool mousemove 640 500
# Sets ITEM to where the strip differs from the empty panel's.
item_drawn() {
  grab "$W/img/item.ppm" 0 "$STRIP_Y" "$SCREEN_W" "$STRIP_H"
  ITEM="$(python3 "$IMG" bbox "$W/img/empty.ppm" "$W/img/item.ppm")"
  [ -n "$ITEM" ]
}
ITEM=""
wait_until item_drawn
if [ -n "$ITEM" ]; then
  read -r IX IY IW IH <<<"$ITEM"
  IY=$((IY + STRIP_Y))
  pass "the item appeared in the panel at $IX,$IY (${IW}x$IH)"
else
  fail "nothing appeared in the panel"
  IX=0 IY=0 IW=1 IH=1
fi
# The reading is in the icon once the first scan is done: the pixels settle.
sleep 3
grab "$W/img/figure1.ppm" "$IX" "$IY" "$IW" "$IH"
read -r DARK LIGHT < <(python3 "$IMG" ink "$W/img/figure1.ppm")
if [ "$IH" -ge 16 ] && [ "$DARK" -ge 40 ] && [ "$LIGHT" -ge 15 ]; then
  pass "the item is a ${IW}x$IH dark pill with light digits ($DARK dark, $LIGHT light pixels)"
else
  fail "the item (${IW}x$IH, $DARK dark, $LIGHT light pixels) is not the figures' pill"
fi
[ -n "$SHOTS" ] && convert "$W/img/figure1.ppm" -scale 800% "$SHOTS/$HOST-item-40.png"

# --- 3. a click opens the popover next to the item; a second closes it
CX=$((IX + IW / 2)) CY=$((IY + IH / 2))
click() { xdotool mousemove "$CX" "$CY" click "$1"; sleep 0.4; xdotool mousemove 640 500; }
# The first-run popover may still be open: a click on the item closes it.
if [ -n "$(popover_id)" ]; then
  click 1
  wait_popover hidden && pass "a click closed the first-run popover" || fail "a click left the first-run popover open"
  sleep 0.5
fi
click 1
if wait_popover shown; then
  sleep 0.5
  read -r PX PY PW PH <<<"$(popover_frame)"
  shot click-open
  MID=$((PX + PW / 2))
  if inside_next_to_panel $PX $PY $PW $PH && { [ $((MID - CX)) -le 2 ] && [ $((CX - MID)) -le 2 ] ||
    [ $((PX + PW)) -ge $((WX + WW - 8)) ] || [ "$PX" -le $((WX + 8)) ]; }; then
    pass "a click opened the popover at $PX,$PY (${PW}x$PH) next to the item at $CX,$CY"
  else
    fail "the popover at $PX,$PY ${PW}x$PH is not next to the item at $CX,$CY inside $WA"
  fi
  click 1
  wait_popover hidden && pass "a second click closed it" || fail "a second click left it open"
else
  fail "a click opened no popover"
fi

# --- 4. a right-click: lxqt-panel asks the item for its context menu, which
# opens the popover as a click does; xfce4-panel's tray shows its own plugin
# menu for an item without one, which a user closes. Either way the clicks
# after it work.
sleep 0.5
visible_windows() { xdotool search --onlyvisible --name '.*' 2>/dev/null | wc -l; }
more_windows() { [ "$(visible_windows)" -gt "$BEFORE" ]; }
no_more_windows() { [ "$(visible_windows)" -le "$BEFORE" ]; }
BEFORE=$(visible_windows)
click 3
if [ "$HOST" = lxqt ]; then
  wait_popover shown && pass "a right-click opened the popover" || fail "a right-click opened nothing"
  click 1
  wait_popover hidden && pass "the next click closed it" || fail "the next click did nothing"
else
  MENU=0
  wait_until more_windows && MENU=1
  shot right-click
  if [ "$MENU" = 1 ] && [ -z "$(popover_id)" ]; then
    pass "a right-click showed the panel's own menu"
    xdotool key Escape
    wait_until no_more_windows
  else
    fail "a right-click showed no panel menu (popover: $(popover_id))"
  fi
fi
sleep 0.5
click 1
wait_popover shown && pass "the click after the right-click opened the popover" ||
  fail "the click after the right-click opened nothing"
click 1
wait_popover hidden

# --- 5. a new reading changes the figure the panel draws
reading 0199bbbb-0000-7000-8000-0000000000b2 55 20 60
# Sets CHANGED to how many of the item's pixels differ from the first figure's.
figure_changed() {
  grab "$W/img/figure2.ppm" "$IX" "$IY" "$IW" "$IH"
  CHANGED="$(python3 "$IMG" changed "$W/img/figure1.ppm" "$W/img/figure2.ppm")"
  [ "$CHANGED" -ge 10 ]
}
CHANGED=0
wait_until figure_changed
if [ "$CHANGED" -ge 10 ]; then
  sleep 1
  grab "$W/img/figure2.ppm" "$IX" "$IY" "$IW" "$IH"
  read -r DARK LIGHT < <(python3 "$IMG" ink "$W/img/figure2.ppm")
  [ "$DARK" -ge 40 ] && [ "$LIGHT" -ge 15 ] && pass "the panel drew the new figure ($CHANGED pixels changed)" ||
    fail "the new drawing is not the figures' pill"
  [ -n "$SHOTS" ] && convert "$W/img/figure2.ppm" -scale 800% "$SHOTS/$HOST-item-55.png"
else
  fail "the panel's drawing did not follow the new reading"
fi
shot panel

kill "$APP" 2>/dev/null
wait "$APP" 2>/dev/null
kill "$PANEL_PID" "$OPENBOX" 2>/dev/null
wait "$PANEL_PID" "$OPENBOX" 2>/dev/null
kill "$XVFB" 2>/dev/null
wait "$XVFB" 2>/dev/null
if [ "$FAILS" -ne 0 ]; then
  echo "--- application"; tail -40 "$W/app.log"
  echo "--- panel"; tail -20 "$W/panel.log"
fi
sanitizer_reports "$W/app.log" || fail "a sanitizer report"
[ "$FAILS" -eq 0 ] && echo "all passed" || echo "$FAILS failed"
exit $([ "$FAILS" -eq 0 ] && echo 0 || echo 1)
