#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tb {

// Where the `claude` executable may be, in which order, and how a version
// number is read out of a path or a text. Pure: the executable test and the
// folder listing are the only file-system access.
namespace ClaudeBinaryLocator {

using ExecutableTest = std::function<bool(const std::string& path)>;

// A regular file the user may execute.
bool isExecutableFile(const std::string& path);

// The first candidate that passes `isExecutable`: the explicit override, the
// login shell's answer, the home-folder installs, the desktop bundle, the
// fixed folders, then every folder of `path` + "/claude".
std::optional<std::string>
resolveClaudeBinary(const std::optional<std::string>& explicitOverride, const std::string& home,
                    const std::optional<std::string>& loginShellPath, const std::string& path,
                    const std::optional<std::string>& desktopBundlePath, const ExecutableTest& isExecutable);

// The newest executable kept by the Claude desktop application under
// <home>/Library/Application Support/Claude/claude-code/<version>/.
std::optional<std::string> discoverClaudeDesktopBundle(const std::string& home,
                                                       const ExecutableTest& isExecutable);

// Case-insensitive comparison in which runs of digits compare as numbers:
// negative, zero or positive.
int compareNumerically(std::string_view a, std::string_view b);

// The search path handed to children: the login shell's folders, the usual
// install folders, then the process's own, without repeats.
std::string augmentedSearchPath(const std::string& loginShellPath, const std::string& home,
                                const std::string& processPath);

// The folders of a ":"-separated search path, empty pieces dropped.
std::vector<std::string> splitSearchPath(std::string_view path);

// The first dotted version number in a text ("2.1.15 (Claude Code)" gives
// "2.1.15"); nothing without one.
std::optional<std::string> normalizedVersion(const std::optional<std::string>& text);

// The version named by the folder that follows a "claude-code" component.
std::optional<std::string> versionFromPath(const std::string& path);

} // namespace ClaudeBinaryLocator
} // namespace tb
