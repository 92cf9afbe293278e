# Sourced by the whole-application tests: waits on a condition, never on a
# fixed time. The bound covers a slow machine busy with other work (CI shares
# its cores); a run that goes well stops waiting as soon as the condition holds.
#   wait_until [-t SECONDS] COMMAND [ARG...]   (60 s unless -t says otherwise)
# Runs COMMAND every tenth of a second until it succeeds; fails at the bound.
wait_until() {
  local bound=60
  if [ "${1:-}" = "-t" ]; then
    bound="$2"
    shift 2
  fi
  local deadline=$((SECONDS + bound))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
# Whether the process has ended: the usual condition of a wait, alone or
# beside another (a start that may fail: its condition, or its end).
ended() { ! kill -0 "$1" 2>/dev/null; }
