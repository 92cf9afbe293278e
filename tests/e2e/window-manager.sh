# Sourced by the whole-application tests that need a window manager on their
# Xvfb (waits.sh sourced first).
#   start_openbox LOG   starts openbox on $DISPLAY, its output in LOG, and
#                       waits until it manages the screen; sets WM_PID.
# A start that ends at once (its display refused it, as a busy machine has
# done) is tried again, twice; the log then holds what each start said.
openbox_manages() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
openbox_manages_or_ended() { openbox_manages || ended "$WM_PID"; }
start_openbox() {
  local try
  : >"$1"
  for try in 1 2 3; do
    openbox >>"$1" 2>&1 &
    WM_PID=$!
    wait_until openbox_manages_or_ended
    openbox_manages && return 0
    kill "$WM_PID" 2>/dev/null
    echo "(openbox start $try did not manage the screen)" >>"$1"
  done
  return 1
}
