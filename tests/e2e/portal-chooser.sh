#!/bin/bash
# The folder and save panels through the desktop portal's file chooser,
# answered by the stand-in portal on a private session bus.
#   portal-chooser.sh <tb_features_tests binary> <tb_fake_portal binary>
set -u
. "$(dirname "$(readlink -f "$0")")/sanitizers.sh"
command -v dbus-run-session >/dev/null || { echo "SKIP: dbus-run-session is missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TB_FAKE_PORTAL_ANSWER="$work/answer" TB_FAKE_PORTAL_REQUESTS="$work/requests"
exec dbus-run-session -- bash -c '
  . "$2" # waits.sh
  "$1" 0 > "$TB_FAKE_PORTAL_ANSWER.ready" &
  portal=$!
  ready_or_ended() { grep -q ready "$TB_FAKE_PORTAL_ANSWER.ready" 2>/dev/null || ended "$portal"; }
  wait_until -t 30 ready_or_ended # inside the 60-s limit of the test
  TB_TEST_SESSION_BUS="$DBUS_SESSION_BUS_ADDRESS" "$0" --gtest_filter="PortalFileChooserOnPrivateBus.*"
  status=$?
  kill "$portal"
  wait "$portal" 2>/dev/null
  exit $status' "$(readlink -f "$1")" "$(readlink -f "$2")" "$(dirname "$(readlink -f "$0")")/waits.sh"
