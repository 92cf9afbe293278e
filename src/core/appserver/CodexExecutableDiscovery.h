#pragma once

#include "core/env/ProcessEnvironment.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tb {

// Where the Codex executable is, and what environment its app-server child
// sees. The parts that need no child process; the login-shell runs live with
// the app-server client.
namespace CodexExecutableDiscovery {

using ExecutableTest = std::function<bool(const std::string& path)>;

// An existing regular file that this user may execute.
bool isExecutableFile(const std::string& path);

// The first candidate that is an absolute path and passes the test: the
// override, the login shell's answer, then the fixed install folders under
// `home` and the system. A relative candidate is never taken: it would be
// resolved against whatever the working folder happens to be.
std::optional<std::string> resolveBinary(const std::optional<std::string>& explicitOverride,
                                         const std::string& home,
                                         const std::optional<std::string>& loginShellPath,
                                         const ExecutableTest& isExecutable);

// The child's environment: the QA home and Codex home in QA mode, and a PATH
// of the fixed install folders, then the login shell's, then the inherited
// one, each folder once.
Environment
augmentedEnvironment(const Environment& environment, const Arguments& arguments,
                     const std::optional<std::string>& loginShellPath,
                     const std::filesystem::path& platformHome = ProcessEnvironment::accountHomeDirectory());

// SHELL when it is an absolute path, else the account's shell from the user
// database, else /bin/sh.
std::string loginShell(const Environment& environment);

} // namespace CodexExecutableDiscovery
} // namespace tb
