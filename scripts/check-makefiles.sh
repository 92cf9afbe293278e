#!/usr/bin/env bash
# Configures the tree with CMake's default generator (Unix Makefiles) and
# checks that no generated file is the output of a custom command in two
# targets: a Makefile build runs such a command once per target, at the same
# time, and the runs trip over each other. Configuring takes seconds; the
# Ninja builds of `make test` build everything else.
#   check-makefiles.sh [build folder]   (default build/makefiles)
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build/makefiles}"
mkdir -p "$dir"
cmake -S . -B "$dir" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DTB_BUILD_TESTS=ON >"$dir/configure.log" 2>&1 ||
  { cat "$dir/configure.log"; echo "check-makefiles: the Unix Makefiles configuration failed" >&2; exit 1; }

# Each target's build.make holds a rule for every custom command output it
# builds; objects, CMake's own files and per-target folders are not shared.
shared="$(find "$dir" -name build.make -print0 |
  xargs -0 awk '/^[^\t#%$][^:]*:/ {
      split($0, rule, ":"); out = rule[1]
      if (out ~ /\.(o|o\.d|i|s)$/ || out ~ /^\./ || out ~ /CMakeFiles\/[^ ]*\.dir\// || out ~ / / || out == "cmake_force") next
      print out "\t" FILENAME
    }' | sort -u | cut -f1 | uniq -d)"
if [ -n "$shared" ]; then
  echo "check-makefiles: outputs built by more than one target (give each one custom target):" >&2
  echo "$shared" >&2
  exit 1
fi
echo "check-makefiles: the Unix Makefiles configuration has no output shared by two targets"
