#pragma once

#include "core/env/ProcessEnvironment.h"
#include "services/updater/Updater.h"
#include "services/updater/UpdateUserDriver.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/types.h>

namespace tb {
class SettingsDomain;
}

namespace tb::updates {

struct UpdaterSetup {
    // Null when the running copy cannot be updated (a package under /usr, a
    // build tree, a foreign-owned or writable install).
    std::unique_ptr<Updater> updater;
    // Why there is no updater, for the log; empty when there is one.
    std::string notUpdatableReason;
    // The same, as the settings tell the user.
    NotUpdatableKind notUpdatableKind = NotUpdatableKind::other;
};

// The updater of the running copy: its install location, the feed address
// (the settings key, else the build information), the feed's public key and
// the stored check settings. The updater is not started.
UpdaterSetup makeUpdaterForRunningCopy(UpdateUserDriver& driver, UpdateInstallHost& host,
                                       QObject* parent = nullptr);

// What decides about the updater of a copy; the running copy's is read from
// the process (the program /proc/self/exe, the build information, the
// application's settings domain).
struct RunningCopy {
    std::filesystem::path executable;
    Environment environment;
    const nlohmann::json* infoDictionary = nullptr;
    std::shared_ptr<SettingsDomain> settings;
    uid_t uid = 0;
    std::int64_t processId = 0;
};
UpdaterSetup makeUpdater(const RunningCopy& copy, UpdateUserDriver& driver, UpdateInstallHost& host,
                         QObject* parent = nullptr);

// A freshly installed copy is started while the old one is still quitting;
// it waits here, before it touches the data folder, until the old process
// named in its environment has ended.
void waitForPredecessorIfAsked(const Environment& environment);

// Whether process `pid` has ended (or never ran) within `timeout`.
bool waitForProcessToEnd(pid_t pid, std::chrono::milliseconds timeout);

} // namespace tb::updates
