# Sourced by the whole-application tests. Under the sanitizers a report must
# fail the run: the options make the application's status show it, and
# `sanitizer_reports` finds the report text in what the application wrote,
# since a fault while the main thread is already in exit() can still end with
# status 0 (the exiting thread cuts the report short). Leaks are not checked
# in these runs: the application keeps its shared objects to the end.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:disable_coredump=1:print_summary=1"
export UBSAN_OPTIONS="abort_on_error=1:halt_on_error=1:print_stacktrace=1:print_summary=1"

TB_SANITIZER_PATTERN='AddressSanitizer:DEADLYSIGNAL|ERROR: AddressSanitizer|ERROR: LeakSanitizer|SUMMARY: (Address|UndefinedBehavior)Sanitizer|: runtime error: '

# Prints every file under the given files or folders that holds a sanitizer
# report, with the report's first lines; fails when there is one.
sanitizer_reports() {
  local found
  found="$(grep -rlaE --include='*.log' --include='*.txt' --include='*.out' "$TB_SANITIZER_PATTERN" "$@" 2>/dev/null)"
  [ -z "$found" ] && return 0
  local file
  for file in $found; do
    echo "sanitizer report in $file:"
    grep -aE -A 12 "$TB_SANITIZER_PATTERN" "$file" | head -40
  done
  return 1
}
