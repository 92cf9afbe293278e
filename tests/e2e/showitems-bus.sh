#!/bin/bash
# The reveal's ShowItems call, seen by a stand-in file manager on a private
# session bus.   showitems-bus.sh <tb_features_tests binary>
set -u
. "$(dirname "$(readlink -f "$0")")/sanitizers.sh"
command -v dbus-run-session >/dev/null || { echo "SKIP: dbus-run-session is missing"; exit 77; }
exec dbus-run-session -- bash -c 'TB_TEST_SESSION_BUS="$DBUS_SESSION_BUS_ADDRESS" exec "$0" --gtest_filter="ShowItemsOnPrivateBus.*"' "$(readlink -f "$1")"
