/*
 * Sends one storage-category line to the systemd journal with its priority, the bundle identifier
 * and a category field, and falls back to syslog when the journal refuses it.
 */
#include "core/storage/StorageSystemLog.h"

#include "core/env/BuildInfo.h"

#include <syslog.h>
#include <systemd/sd-journal.h>

namespace tb::StorageSystemLog {

namespace {

// Maps a developer log level to its syslog priority; a value outside the four listed levels gets
// LOG_INFO.
int priority(DeveloperLogLevel level) {
    switch (level) {
    case DeveloperLogLevel::debug:
        return LOG_DEBUG;
    case DeveloperLogLevel::info:
        return LOG_INFO;
    case DeveloperLogLevel::warning:
        return LOG_WARNING;
    case DeveloperLogLevel::error:
        return LOG_ERR;
    }
    return LOG_INFO;
}

} // namespace

void write(DeveloperLogLevel level, const std::string& line) {
    // The line is an argument, never the format: paths may hold '%'.
    const int sent =
        sd_journal_send("MESSAGE=%s", line.c_str(), "PRIORITY=%d", priority(level), "SYSLOG_IDENTIFIER=%s",
                        BuildInfo::bundleIdentifier, "TB_CATEGORY=%s", "storage", nullptr);
    // sd_journal_send returns a negative errno on failure, so only then is the line written a
    // second time, through syslog with the same priority.
    if (sent < 0) {
        syslog(priority(level), "%s", line.c_str());
    }
}

} // namespace tb::StorageSystemLog
