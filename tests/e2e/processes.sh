# Sourced by the whole-application tests that end, at their close, every
# process they started.
#   end_ours PID...   SIGKILL to each process and its process group, unless
#                     the number now belongs to another program's process.
# A process that ended long ago left its number free, and numbers come round
# again within a minute on a busy machine (pid_max is 32768 here): a kill by
# an old number has ended another test's X server. A number still held by a
# child of this shell is ours; a number no process holds may still name our
# process group, whose number is not given out while the group lives.
end_ours() {
  local pid parent
  for pid in "$@"; do
    if [ -e "/proc/$pid" ]; then
      parent="$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f2)"
      [ "$parent" = "$$" ] || continue
    fi
    kill -KILL -- "-$pid" 2>/dev/null
    kill -KILL "$pid" 2>/dev/null
  done
}
