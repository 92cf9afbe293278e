#pragma once

#include "core/env/ProcessEnvironment.h"
#include "services/platform/ServiceClock.h"

#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

namespace tb {

// Runs one command in the user's interactive login shell, to learn what the
// user's own terminal would see (its PATH, where `codex` is).
namespace LoginShell {

// The shell's trimmed standard output when it exits with status 0 within the
// deadline; nothing otherwise. Standard input and error are the null device
// (startup files that prompt or chatter can neither block nor fill a pipe);
// standard output is read while the shell runs, up to a few KiB: a shell
// that writes more is stopped there and gives nothing, like one that overruns
// the deadline (its process group terminated, then killed). Output that is
// not UTF-8 counts as empty.
QCoro::Task<std::optional<std::string>> run(std::string command, Environment environment, ServiceClock& clock,
                                            std::chrono::milliseconds deadline = std::chrono::seconds(2));

} // namespace LoginShell
} // namespace tb
