#include "core/log/SystemLog.h"

#include "core/env/BuildInfo.h"
#include "core/log/DeveloperLogSanitizer.h"

#include <memory>
#include <mutex>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

namespace tb {

namespace {

bool journalAvailable() {
    static const bool available = ::access("/run/systemd/journal/socket", F_OK) == 0;
    return available;
}

void writeSyslog(int priority, const std::string& category, const std::string& line) {
    static std::once_flag opened;
    std::call_once(opened, [] { ::openlog(BuildInfo::bundleIdentifier, LOG_PID, LOG_USER); });
    ::syslog(priority, "[%s] %s", category.c_str(), line.c_str());
}

std::mutex& mirrorMutex() {
    static std::mutex mutex;
    return mutex;
}

// Never destroyed, like the named loggers below: a worker may still log while
// the process ends.
std::shared_ptr<const Log::Mirror>& mirrorSlot() {
    static auto* const mirror = new std::shared_ptr<const Log::Mirror>;
    return *mirror;
}

std::shared_ptr<const Log::Mirror> currentMirror() {
    std::lock_guard lock(mirrorMutex());
    return mirrorSlot();
}

} // namespace

int journalPriority(SystemLogType type) {
    switch (type) {
    case SystemLogType::debug:
        return LOG_DEBUG;
    case SystemLogType::info:
        return LOG_INFO;
    case SystemLogType::notice:
        return LOG_NOTICE;
    case SystemLogType::error:
        return LOG_ERR;
    }
    return LOG_NOTICE;
}

bool SystemLogger::isEnabled(SystemLogType) const {
    return true;
}

void SystemLogger::write(SystemLogType type, const std::string& line) const {
    if (!isEnabled(type)) {
        return;
    }
    const int priority = journalPriority(type);
    // The line is passed as an argument, never as a format.
    if (!journalAvailable() ||
        sd_journal_send("MESSAGE=%s", line.c_str(), "PRIORITY=%i", priority, "SYSLOG_IDENTIFIER=%s",
                        BuildInfo::bundleIdentifier, "TB_CATEGORY=%s", category_.c_str(), nullptr) < 0) {
        writeSyslog(priority, category_, line);
    }
    if (auto mirror = currentMirror(); mirror && *mirror) {
        (*mirror)(category_, type, line);
    }
}

void SystemLogger::debug(std::string_view text) const {
    write(SystemLogType::debug, DeveloperLogSanitizer::redact(text));
}
void SystemLogger::info(std::string_view text) const {
    write(SystemLogType::info, DeveloperLogSanitizer::redact(text));
}
void SystemLogger::notice(std::string_view text) const {
    write(SystemLogType::notice, DeveloperLogSanitizer::redact(text));
}
void SystemLogger::error(std::string_view text) const {
    write(SystemLogType::error, DeveloperLogSanitizer::redact(text));
}

namespace Log {

const SystemLogger& app() {
    static const auto* const logger = new SystemLogger("app");
    return *logger;
}
const SystemLogger& appServer() {
    static const auto* const logger = new SystemLogger("appserver");
    return *logger;
}
const SystemLogger& importer() {
    static const auto* const logger = new SystemLogger("importer");
    return *logger;
}
const SystemLogger& poller() {
    static const auto* const logger = new SystemLogger("poller");
    return *logger;
}
const SystemLogger& pricing() {
    static const auto* const logger = new SystemLogger("pricing");
    return *logger;
}
const SystemLogger& storage() {
    static const auto* const logger = new SystemLogger("storage");
    return *logger;
}
const SystemLogger& ui() {
    static const auto* const logger = new SystemLogger("ui");
    return *logger;
}
const SystemLogger& discover() {
    static const auto* const logger = new SystemLogger("discover");
    return *logger;
}
const SystemLogger& updater() {
    static const auto* const logger = new SystemLogger("updater");
    return *logger;
}

SystemLogger logger(const std::string& category) {
    for (const SystemLogger* named : {&app(), &appServer(), &importer(), &poller(), &pricing(), &storage(),
                                      &ui(), &discover(), &updater()}) {
        if (named->category() == category) {
            return *named;
        }
    }
    return SystemLogger(category);
}

void setMirror(Mirror mirror) {
    auto shared = mirror ? std::make_shared<const Mirror>(std::move(mirror)) : nullptr;
    std::lock_guard lock(mirrorMutex());
    mirrorSlot() = std::move(shared);
}

} // namespace Log
} // namespace tb
