// What the sanitizers do with a report in every test binary, whatever the
// caller's environment holds (ASAN_OPTIONS and UBSAN_OPTIONS still add to
// it). A report must end the run with a failing status: by default a fault
// found while the process is already in exit() can leave its status at 0.
// The suite also fails a test whose output holds a report (tests/CMakeLists.txt),
// for a report that the exiting main thread cuts short.
extern "C" {

// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizers' own hook names.
const char* __asan_default_options() {
    return "abort_on_error=1:disable_coredump=1:print_summary=1";
}

// NOLINTNEXTLINE(bugprone-reserved-identifier)
const char* __ubsan_default_options() {
    return "abort_on_error=1:halt_on_error=1:print_stacktrace=1:print_summary=1";
}
}
