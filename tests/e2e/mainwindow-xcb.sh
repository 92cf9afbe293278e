#!/bin/bash
# The main window's view tests on a real X server: resizes during filter
# changes run through the xcb platform as a desktop drives them, not only
# offscreen.   mainwindow-xcb.sh <tb_features_tests binary>
set -u
. "$(dirname "$(readlink -f "$0")")/sanitizers.sh"
command -v xvfb-run >/dev/null || { echo "SKIP: xvfb-run is missing"; exit 77; }
# -noreset: the server stays up between the test's own connections.
exec xvfb-run -a -s "-screen 0 1400x1000x24 -noreset" env TB_TEST_QPA=xcb QT_QUICK_BACKEND=software \
  "$(readlink -f "$1")" --gtest_filter='MainWindowViewTest.ResizesDuringFilterChanges*'
