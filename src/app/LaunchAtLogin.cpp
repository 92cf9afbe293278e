/*
 * Manages an XDG autostart desktop entry that starts the running executable at login, plus a
 * controller that makes the entry's presence match an on/off setting. The service fixes the entry
 * path once, at construction, from the environment. It writes a generated entry to register and
 * deletes the file to unregister. Its status re-reads the file on every call and parses the
 * "[Desktop Entry]" group through desktopEntryKeys, unescapeValue and execProgram, which undo the
 * quoting that entryText writes. The controller reads the status first, calls register or
 * unregister only when the status differs from the setting, and records any thrown failure in
 * lastError and the developer log.
 */
#include "app/LaunchAtLogin.h"

#include "app/AppLog.h"
#include "core/env/BuildInfo.h"
#include "core/env/OutsideFile.h"
#include "core/env/PrivateFile.h"

#include <map>
#include <QCoreApplication>
#include <sstream>
#include <stdexcept>

namespace tb {

namespace {

// Resolving /proc/self/exe gives the real binary even when the app was started through a symlink.
// When that link can't be read or comes back empty, Qt's applicationFilePath is used instead.
std::filesystem::path runningExecutable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) {
        return QCoreApplication::applicationFilePath().toStdString();
    }
    return path;
}

// A desktop entry is a few lines; the folder is the desktop's, not ours.
std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::error_code error;
    // Reads are capped at 64 KiB. The error detail is dropped here; statusOf treats a missing text
    // as notRegistered.
    return OutsideFile::read(path, 64 * 1024, error);
}

// Only spaces, tabs and carriage returns are stripped. The carriage return matters for CRLF files,
// where getline leaves a trailing '\r' on each line. An all-blank line gives "", for example " \t"
// → "".
std::string trim(std::string text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The keys of the [Desktop Entry] group.
std::map<std::string, std::string> desktopEntryKeys(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::istringstream lines(text);
    std::string line;
    bool inGroup = false;
    // Blank lines and '#' comment lines are skipped. Any group header switches inGroup, so only
    // the keys between "[Desktop Entry]" and the next header are kept.
    while (std::getline(lines, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line[0] == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (inGroup && equals != std::string::npos) {
            // Lines without '=' are ignored. emplace keeps the first of duplicated keys: "Exec=a"
            // followed by "Exec=b" yields "a".
            keys.emplace(trim(line.substr(0, equals)), trim(line.substr(equals + 1)));
        }
    }
    return keys;
}

// A desktop entry's string value: "\s", "\n", "\t", "\r" and "\\" escapes.
std::string unescapeValue(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // An unknown escape yields the character itself, so "\x" → "x". A backslash at the very
        // end is copied as is.
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            out += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
        } else {
            out += value[i];
        }
    }
    return out;
}

} // namespace

SystemLaunchAtLoginService::SystemLaunchAtLoginService()
    : SystemLaunchAtLoginService(ProcessEnvironment::current(), runningExecutable()) {}

SystemLaunchAtLoginService::SystemLaunchAtLoginService(Environment environment,
                                                       std::filesystem::path executable)
    : path_(entryPath(environment)), executable_(std::move(executable)) {}

// XDG_CONFIG_HOME is used only when it is absolute; a relative or absent value falls back to
// <home>/.config. For example, XDG_CONFIG_HOME=/tmp/c gives /tmp/c/autostart/<bundle
// identifier>.desktop.
std::filesystem::path SystemLaunchAtLoginService::entryPath(const Environment& environment) {
    std::filesystem::path config;
    const auto configured = environment.find("XDG_CONFIG_HOME");
    if (configured != environment.end() && std::filesystem::path(configured->second).is_absolute()) {
        config = configured->second;
    } else {
        config = ProcessEnvironment::homeDirectory(environment) / ".config";
    }
    return config / "autostart" / (std::string(BuildInfo::bundleIdentifier) + ".desktop");
}

std::string SystemLaunchAtLoginService::entryText(const std::filesystem::path& executable) {
    // Exec quoting: the argument in double quotes with `"`, `` ` ``, `$` and
    // `\` escaped; then the value's own escaping doubles every backslash.
    std::string quoted = "\"";
    // Example: the path /opt/a"b becomes "/opt/a\"b" after this pass. The second pass then doubles
    // the backslash, giving the line Exec="/opt/a\\"b".
    for (char c : executable.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    std::string escaped;
    // A newline in the path is written as "\n", so the value stays on one line and
    // desktopEntryKeys reads it back whole.
    for (char c : quoted) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    // X-GNOME-Autostart-enabled is written as true, so a fresh entry passes every check in
    // statusOf.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tallybrook\n"
           "Comment=AI coding agent usage in the panel\n"
           "Exec=" +
           escaped +
           "\n"
           "Icon=io.tallybrook.Tallybrook\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// Returns nothing when the Exec key is missing, a quoted program has no closing quote, or the
// program comes out empty. Tracing the example from entryText: unescapeValue turns "/opt/a\\"b"
// into "/opt/a\"b", and the quoted branch then drops the backslash, giving /opt/a"b.
std::optional<std::string> SystemLaunchAtLoginService::execProgram(const std::string& entryText) {
    const auto keys = desktopEntryKeys(entryText);
    const auto exec = keys.find("Exec");
    if (exec == keys.end()) {
        return std::nullopt;
    }
    const std::string value = unescapeValue(exec->second);
    std::string program;
    if (!value.empty() && value[0] == '"') {
        std::size_t i = 1;
        // Inside quotes, a backslash makes the next character literal, so an escaped quote does
        // not end the program name.
        for (; i < value.size() && value[i] != '"'; ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) {
                ++i;
            }
            program += value[i];
        }
        if (i >= value.size()) {
            return std::nullopt; // no closing quote
        }
    } else {
        // An unquoted value ends at the first space: "tallybrook --x" gives "tallybrook". With no
        // space, find returns npos and substr keeps the whole value.
        program = value.substr(0, value.find(' '));
    }
    if (program.empty()) {
        return std::nullopt;
    }
    return program;
}

// The checks run in order, and this function only ever returns enabled or notRegistered. Hidden
// must be exactly "true", and the GNOME flag exactly "false", to disable the entry. The program
// must equal executable.string() character for character, so an entry written by a copy at another
// path reads as notRegistered.
LaunchAtLoginServicing::Status
SystemLaunchAtLoginService::statusOf(const std::optional<std::string>& entryText,
                                     const std::filesystem::path& executable) {
    if (!entryText) {
        return Status::notRegistered;
    }
    const auto keys = desktopEntryKeys(*entryText);
    const auto hidden = keys.find("Hidden");
    if (hidden != keys.end() && hidden->second == "true") {
        return Status::notRegistered;
    }
    const auto gnome = keys.find("X-GNOME-Autostart-enabled");
    if (gnome != keys.end() && gnome->second == "false") {
        return Status::notRegistered;
    }
    const auto program = execProgram(*entryText);
    if (!program || *program != executable.string()) {
        return Status::notRegistered;
    }
    return Status::enabled;
}

LaunchAtLoginServicing::Status SystemLaunchAtLoginService::status() const {
    // Nothing is cached: every call re-reads the file from disk.
    return statusOf(readFile(path_), executable_);
}

void SystemLaunchAtLoginService::registerApp() {
    // Its Exec= line is what the session runs at login: owner-only whatever
    // the umask (missing folders 0700, the file 0600), so no other user can
    // change it.
    std::error_code error;
    PrivateFile::writeAtomically(path_, entryText(executable_), error);
    // The failure is thrown as runtime_error naming the path; LaunchAtLoginController::apply
    // catches it and keeps the text.
    if (error) {
        throw std::runtime_error("Could not write the login item " + path_.string() + ": " + error.message());
    }
}

void SystemLaunchAtLoginService::unregisterApp() {
    std::error_code error;
    // A file that is already gone is not an error for std::filesystem::remove, so unregistering
    // twice does not throw.
    std::filesystem::remove(path_, error);
    if (error) {
        throw std::runtime_error("Could not remove the login item " + path_.string() + ": " +
                                 error.message());
    }
}

LaunchAtLoginController::LaunchAtLoginController(std::shared_ptr<LaunchAtLoginServicing> service,
                                                 std::function<void(const AppLogEvent&)> logObserver)
    : service_(std::move(service)), logObserver_(std::move(logObserver)) {}

std::optional<bool> LaunchAtLoginController::isRegistered() const {
    using Status = LaunchAtLoginServicing::Status;
    const Status status = service_->status();
    // requiresApproval counts as registered. This override always returns a value, never nothing,
    // and it needs a non-null service.
    return status == Status::enabled || status == Status::requiresApproval;
}

void LaunchAtLoginController::apply(bool enabled) {
    const bool registered = isRegistered().value_or(false);
    const AppLog log(logObserver_);
    try {
        // The service is only called on a mismatch. An entry that points at another executable
        // reads as notRegistered, so enabling rewrites it.
        if (enabled && !registered) {
            service_->registerApp();
        } else if (!enabled && registered) {
            service_->unregisterApp();
        }
    } catch (const std::exception& error) {
        lastError_ = error.what();
        log.event("settings.launch_at_login.apply", DeveloperLogLevel::error, "settings",
                  {.trigger = "settings",
                   .result = "failed",
                   .fields = {{"enabled", enabled}, {"error", std::string(error.what())}}});
        return;
    }
    // Any success, including when nothing needed doing, clears an earlier error.
    lastError_.reset();
    log.event("settings.launch_at_login.apply", DeveloperLogLevel::info, "settings",
              {.trigger = "settings", .result = "success", .fields = {{"enabled", enabled}}});
}

} // namespace tb
