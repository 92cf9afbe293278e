#!/usr/bin/env bash
# Prints again what each failed test of a build tree's last CTest run wrote,
# for the end of a long log where a reader (or a truncated CI excerpt) finds
# it: during a parallel run the output of a failure is far up, among the
# others'.
#   failed-test-output.sh <build dir> [lines per test]
set -u
dir="$1/Testing/Temporary"
lines="${2:-60}"
[ -s "$dir/LastTestsFailed.log" ] || exit 0
while IFS=: read -r _ name; do
  echo "=== what the failed test $name wrote (its last $lines lines):"
  awk -v name="$name" '
    $0 ~ /^[0-9]+\/[0-9]+ Testing: / { inside = (substr($0, index($0, ": ") + 2) == name); next }
    inside && /^Output:$/ { getline; printing = 1; next }
    inside && /^<end of output>$/ { printing = 0; inside = 0 }
    printing { print }
  ' "$dir/LastTest.log" | tail -n "$lines"
done <"$dir/LastTestsFailed.log"
