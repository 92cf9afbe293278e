#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tb {

// The process environment as a plain map, and the launch arguments (program
// path first). Every query that may be redirected by the QA mode takes both
// explicitly, so tests pass their own.
using Environment = std::map<std::string, std::string>;
using Arguments = std::vector<std::string>;

namespace ProcessEnvironment {

// A fresh copy of the process environment.
Environment current();

// The launch arguments recorded by the entry point; empty until recorded.
Arguments arguments();
void setArguments(int argc, const char* const* argv);
void setArguments(Arguments arguments);

// Sets one variable in the process environment, replacing any value.
void setVariable(const std::string& name, const std::string& value);

// The user's home folder as the account database reports it, ignoring HOME.
std::filesystem::path accountHomeDirectory();

// The user's login shell: SHELL when it is an absolute path, else the
// account's shell when absolute, else /bin/sh.
std::string loginShell(const Environment& environment);

// HOME when it is set and absolute, else the account's home folder.
std::filesystem::path homeDirectory(const Environment& environment);

// The per-user temporary folder: XDG_RUNTIME_DIR, else TMPDIR, else /tmp
// (a variable counts only when it holds an absolute path).
std::filesystem::path temporaryDirectory(const Environment& environment);

} // namespace ProcessEnvironment
} // namespace tb
