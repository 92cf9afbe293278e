#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tb {

// The kinds of system-log entries; each maps to a journal priority.
enum class SystemLogType {
    debug,  // 7
    info,   // 6
    notice, // 5, the default type
    error,  // 3
};

int journalPriority(SystemLogType type);

// One category of the application's system log: journal entries carry the
// bundle identifier as SYSLOG_IDENTIFIER and the category as TB_CATEGORY.
// Without a journal the entries go to syslog. Cheap to copy.
class SystemLogger {
public:
    explicit SystemLogger(std::string category) : category_(std::move(category)) {}

    const std::string& category() const { return category_; }

    // Whether entries of that type are kept; the journal keeps every type and
    // filters on reading.
    bool isEnabled(SystemLogType type) const;

    // Writes a line that is already redacted (the developer log's summary).
    void write(SystemLogType type, const std::string& line) const;

    // For components that write to the system log directly: secrets are
    // redacted before the text leaves the process.
    void debug(std::string_view text) const;
    void info(std::string_view text) const;
    void notice(std::string_view text) const;
    void error(std::string_view text) const;

private:
    std::string category_;
};

// The application's named loggers, made once; other categories get a logger
// of their own from `logger`.
namespace Log {

const SystemLogger& app();
const SystemLogger& appServer();
const SystemLogger& importer();
const SystemLogger& poller();
const SystemLogger& pricing();
const SystemLogger& storage();
const SystemLogger& ui();
const SystemLogger& discover();
const SystemLogger& updater();

SystemLogger logger(const std::string& category);

// Every line written to the system log is also handed to the mirror, when
// one is set (tests observe the log through it). Thread-safe; pass an empty
// function to remove it.
using Mirror = std::function<void(const std::string& category, SystemLogType type, const std::string& line)>;
void setMirror(Mirror mirror);

} // namespace Log
} // namespace tb
