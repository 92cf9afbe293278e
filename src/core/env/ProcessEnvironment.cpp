/*
 * Keeps the launch arguments in a process-wide store under its own mutex and copies the process
 * environment into a map. Home, shell and temporary-folder queries are answered from a given map,
 * falling back to the account database and then to fixed paths. current() reading environ and
 * setVariable calling setenv take the same mutex, so they never run at once.
 */
#include "core/env/ProcessEnvironment.h"

#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

extern char** environ;

namespace tb::ProcessEnvironment {

namespace {
// Function-local statics, created on first use, so callers during static initialisation still find
// them.
std::mutex& argumentsMutex() {
    static std::mutex mutex;
    return mutex;
}
Arguments& storedArguments() {
    static Arguments arguments;
    return arguments;
}
// setenv and environ are not safe against each other; serialise our own uses.
std::mutex& environmentMutex() {
    static std::mutex mutex;
    return mutex;
}
} // namespace

Environment current() {
    std::lock_guard lock(environmentMutex());
    Environment environment;
    // Entries without '=' are skipped; a name listed twice keeps its first value, because map
    // emplace does not replace.
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

Arguments arguments() {
    std::lock_guard lock(argumentsMutex());
    return storedArguments();
}

void setArguments(int argc, const char* const* argv) {
    Arguments arguments;
    for (int i = 0; i < argc; ++i) {
        // A null argv entry is recorded as an empty string, so later arguments keep their
        // positions.
        arguments.emplace_back(argv[i] ? argv[i] : "");
    }
    setArguments(std::move(arguments));
}

void setArguments(Arguments arguments) {
    std::lock_guard lock(argumentsMutex());
    storedArguments() = std::move(arguments);
}

void setVariable(const std::string& name, const std::string& value) {
    std::lock_guard lock(environmentMutex());
    ::setenv(name.c_str(), value.c_str(), 1);
}

std::string loginShell(const Environment& environment) {
    if (auto shell = environment.find("SHELL");
        shell != environment.end() && !shell->second.empty() && shell->second.front() == '/') {
        return shell->second;
    }
    // sysconf returns -1 when it gives no limit; a 16384-byte buffer is used then.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* result = nullptr;
    // result stays null when the account has no entry; a relative or missing shell also falls
    // through to /bin/sh.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_shell && result->pw_shell[0] == '/') {
        return result->pw_shell;
    }
    return "/bin/sh";
}

std::filesystem::path accountHomeDirectory() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir && result->pw_dir[0] == '/') {
        return result->pw_dir;
    }
    return "/";
}

std::filesystem::path homeDirectory(const Environment& environment) {
    if (auto it = environment.find("HOME");
        it != environment.end() && !it->second.empty() && it->second.front() == '/') {
        return it->second;
    }
    return accountHomeDirectory();
}

std::filesystem::path temporaryDirectory(const Environment& environment) {
    // XDG_RUNTIME_DIR wins over TMPDIR; an empty or relative value is passed over, so TMPDIR=tmp
    // with no XDG_RUNTIME_DIR gives /tmp.
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        if (auto it = environment.find(name);
            it != environment.end() && !it->second.empty() && it->second.front() == '/') {
            return it->second;
        }
    }
    return "/tmp";
}

} // namespace tb::ProcessEnvironment
