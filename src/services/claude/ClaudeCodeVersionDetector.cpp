#include "services/claude/ClaudeCodeVersionDetector.h"

#include "core/env/ProcessEnvironment.h"
#include "core/claude/ClaudeBinaryLocator.h"
#include "core/claude/ClaudeCredentials.h"
#include "core/env/LocalQAEnvironment.h"
#include "services/claude/ClaudeChildProcess.h"

#include <mutex>
#include <unistd.h>
#include <vector>

namespace tb::ClaudeCodeVersionDetector {

namespace {

std::optional<std::string> value(const Environment& environment, const char* name) {
    const auto it = environment.find(name);
    if (it == environment.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::string homeOf(const Environment& environment) {
    if (auto home = value(environment, "HOME"); home && !home->empty()) {
        return *home;
    }
    return ProcessEnvironment::accountHomeDirectory().string();
}

// UTF-8 text of a stream, or nothing when it is not UTF-8.
std::optional<std::string> utf8(const std::string& bytes) {
    if (!ClaudeCredentials::isValidUTF8(bytes)) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace

std::optional<std::string> cachedVersion() {
    static std::once_flag once;
    static std::optional<std::string> version;
    std::call_once(once, [] {
        version = detectVersionUncached(ProcessEnvironment::current(), ProcessEnvironment::arguments());
    });
    return version;
}

std::string loginShell(const Environment& environment) {
    return ProcessEnvironment::loginShell(environment);
}

std::optional<std::string> runLoginShellLine(const Environment& environment, const std::string& command,
                                             std::chrono::milliseconds deadline) {
    const auto result = ClaudeChildProcess::run(loginShell(environment), {"-ilc", command}, environment,
                                                {.deadline = deadline});
    if (!result.started || result.timedOut || result.exitCode != 0) {
        return std::nullopt;
    }
    const auto text = utf8(result.standardOutput);
    if (!text) {
        return std::nullopt;
    }
    const std::string_view trimmed = ClaudeCredentials::trimmed(*text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

Environment augmentedEnvironment(const Environment& environment, std::chrono::milliseconds deadline) {
    const std::string shellPath =
        runLoginShellLine(environment, "printf %s \"$PATH\"", deadline).value_or("");
    Environment augmented = environment;
    augmented["PATH"] = ClaudeBinaryLocator::augmentedSearchPath(shellPath, homeOf(environment),
                                                                 value(environment, "PATH").value_or(""));
    return augmented;
}

std::optional<std::string> versionFromProcess(const std::string& binary, const Environment& environment,
                                              std::chrono::milliseconds deadline) {
    const auto result = ClaudeChildProcess::run(binary, {"--version"}, environment,
                                                {.deadline = deadline, .readStandardError = true});
    if (!result.started || result.timedOut || result.exitCode != 0) {
        return std::nullopt;
    }
    std::vector<std::string> texts;
    for (const std::string* stream : {&result.standardOutput, &result.standardError}) {
        if (auto text = utf8(*stream)) {
            texts.push_back(std::move(*text));
        }
    }
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        joined += (i ? "\n" : "") + texts[i];
    }
    return ClaudeBinaryLocator::normalizedVersion(joined);
}

std::optional<std::string> detectVersionUncached(const Environment& environment, const Arguments& arguments,
                                                 std::chrono::milliseconds deadline) {
    if (LocalQAEnvironment::activeConfiguration(environment, arguments)) {
        return std::nullopt;
    }
    const Environment env = augmentedEnvironment(environment, deadline);
    const std::string home = homeOf(env);
    const auto explicitOverride = value(env, "CLAUDE_BINARY");
    const auto login = runLoginShellLine(env, "command -v claude", deadline);
    const std::string path = value(env, "PATH").value_or("");
    const auto desktop =
        ClaudeBinaryLocator::discoverClaudeDesktopBundle(home, ClaudeBinaryLocator::isExecutableFile);
    const auto binary = ClaudeBinaryLocator::resolveClaudeBinary(explicitOverride, home, login, path, desktop,
                                                                 ClaudeBinaryLocator::isExecutableFile);
    if (!binary) {
        return std::nullopt;
    }
    if (auto version = ClaudeBinaryLocator::versionFromPath(*binary)) {
        return version;
    }
    return versionFromProcess(*binary, env, deadline);
}

} // namespace tb::ClaudeCodeVersionDetector
