#pragma once

#include "core/env/ProcessEnvironment.h"

#include <chrono>
#include <optional>
#include <string>

namespace tb {

// Finds the installed Claude Code and its version, once per run. Every child
// gets a deadline; nothing is logged and every failure just means no version.
namespace ClaudeCodeVersionDetector {

inline constexpr std::chrono::milliseconds childDeadline{2000};

// Detected on first use, with the process's environment and arguments; later
// calls (from any thread) return the same answer at once.
std::optional<std::string> cachedVersion();

// One detection over an explicit environment.
std::optional<std::string> detectVersionUncached(const Environment& environment, const Arguments& arguments,
                                                 std::chrono::milliseconds deadline = childDeadline);

// The environment handed to children: PATH widened by the login shell's
// search path and the usual install folders.
Environment augmentedEnvironment(const Environment& environment, std::chrono::milliseconds deadline);

// $SHELL, else the account's shell, else /bin/sh; only absolute paths count.
std::string loginShell(const Environment& environment);

// The trimmed output of one command run by the login shell with -ilc.
std::optional<std::string> runLoginShellLine(const Environment& environment, const std::string& command,
                                             std::chrono::milliseconds deadline);

// The version that `binary --version` prints on either stream.
std::optional<std::string> versionFromProcess(const std::string& binary, const Environment& environment,
                                              std::chrono::milliseconds deadline);

} // namespace ClaudeCodeVersionDetector
} // namespace tb
