#!/bin/bash
# The status item's own StatusNotifierItem against a stand-in watcher, on a
# private session bus of its own.
#   statusnotifier-bus.sh <tb_shell_tests binary>
set -u
. "$(dirname "$(readlink -f "$0")")/sanitizers.sh"
command -v dbus-run-session >/dev/null || { echo "SKIP: dbus-run-session is missing"; exit 77; }
exec dbus-run-session -- bash -c 'TB_TEST_SESSION_BUS="$DBUS_SESSION_BUS_ADDRESS" "$0" --gtest_filter="StatusNotifierOnPrivateBus.*"' \
  "$(readlink -f "$1")"
