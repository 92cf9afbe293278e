/*
 * Finds the executable and builds the environment its child process runs with. resolveBinary
 * collects candidate paths in priority order and returns the first absolute one the supplied test
 * accepts. augmentedEnvironment first swaps in the QA home folders when QA mode is active, then
 * builds PATH from fixed install folders, the login shell's PATH and the inherited PATH, each
 * folder kept once at its first place.
 */
#include "core/appserver/CodexExecutableDiscovery.h"

#include "core/env/ProcessEnvironment.h"
#include "core/env/LocalQAEnvironment.h"

#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tb::CodexExecutableDiscovery {

namespace {

// Only a leading slash counts; an empty path is not absolute.
bool isAbsolute(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

// Splits a colon-separated list and skips empty pieces. For "a::b:" (size 5) it pushes "a" (0 to
// 1), skips the empty piece at 2, pushes "b" (3 to 4), finds the empty tail at 5, and stops once
// start reaches 6.
void appendPieces(std::vector<std::string>& folders, const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find(':', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > start) {
            folders.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
}

} // namespace

// stat follows symbolic links, so a link to a regular file passes; access checks execute
// permission for the process's real user.
bool isExecutableFile(const std::string& path) {
    struct stat status {};
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> resolveBinary(const std::optional<std::string>& explicitOverride,
                                         const std::string& home,
                                         const std::optional<std::string>& loginShellPath,
                                         const ExecutableTest& isExecutable) {
    std::vector<std::string> candidates;
    // An empty override or login-shell answer counts as not given.
    if (explicitOverride && !explicitOverride->empty()) {
        candidates.push_back(*explicitOverride);
    }
    if (loginShellPath && !loginShellPath->empty()) {
        candidates.push_back(*loginShellPath);
    }
    // The app-bundle path is tried under the home folder before the system-wide copy below.
    for (const char* suffix : {"/.npm-global/bin/codex", "/.local/bin/codex", "/.cargo/bin/codex",
                               "/.bun/bin/codex", "/Applications/Codex.app/Contents/Resources/codex"}) {
        candidates.push_back(home + suffix);
    }
    candidates.push_back("/Applications/Codex.app/Contents/Resources/codex");
    candidates.push_back("/opt/homebrew/bin/codex");
    candidates.push_back("/usr/local/bin/codex");
    // The test runs in candidate order and stops at the first pass, so later candidates are never
    // checked once one is accepted.
    for (const std::string& candidate : candidates) {
        if (isAbsolute(candidate) && isExecutable(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

Environment augmentedEnvironment(const Environment& environment, const Arguments& arguments,
                                 const std::optional<std::string>& loginShellPath,
                                 const std::filesystem::path& platformHome) {
    Environment result = environment;
    // The QA rewrite comes before HOME is read below, so the per-user install folders in PATH are
    // built from the QA home.
    if (LocalQAEnvironment::activeConfiguration(environment, arguments)) {
        std::filesystem::path qaHome = LocalQAEnvironment::homeDirectory(environment, arguments);
        result["HOME"] = qaHome.string();
        auto codexHome = LocalQAEnvironment::codexHomeDirectory(environment, arguments);
        // Without its own Codex home setting, QA mode uses the .codex folder inside the QA home.
        result["CODEX_HOME"] = codexHome ? codexHome->string() : (qaHome / ".codex").string();
    }
    auto homeEntry = result.find("HOME");
    // A missing HOME falls back to the platform's account home; an empty HOME is used as it is.
    std::string home = homeEntry != result.end() ? homeEntry->second : platformHome.string();

    std::vector<std::string> folders = {"/opt/homebrew/bin",  "/usr/local/bin",     home + "/.npm-global/bin",
                                        home + "/.local/bin", home + "/.cargo/bin", home + "/.bun/bin"};
    if (loginShellPath) {
        appendPieces(folders, *loginShellPath);
    }
    if (auto path = result.find("PATH"); path != result.end()) {
        appendPieces(folders, path->second);
    }
    // Empty pieces and repeats are skipped. PATH is always written and is never empty, because
    // /opt/homebrew/bin is always the first folder.
    std::set<std::string> seen;
    std::string joined;
    for (const std::string& folder : folders) {
        if (folder.empty() || !seen.insert(folder).second) {
            continue;
        }
        if (!joined.empty()) {
            joined += ':';
        }
        joined += folder;
    }
    result["PATH"] = joined;
    return result;
}

std::string loginShell(const Environment& environment) {
    return ProcessEnvironment::loginShell(environment);
}

} // namespace tb::CodexExecutableDiscovery
