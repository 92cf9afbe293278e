#pragma once

#include "core/env/ProcessEnvironment.h"
#include "services/updater/Updater.h"
#include "services/updater/UpdateUserDriver.h"

#include <memory>
#include <string>

namespace tb::updates {

struct UpdaterSetup {
    // Null when the running copy cannot be updated (a package under /usr, a
    // build tree, a foreign-owned or writable install).
    std::unique_ptr<Updater> updater;
    // Why there is no updater, for the log; empty when there is one.
    std::string notUpdatableReason;
};

// The updater of the running copy: its install location, the feed address
// (the settings key, else the build information), the feed's public key and
// the stored check settings. The updater is not started.
UpdaterSetup makeUpdaterForRunningCopy(UpdateUserDriver& driver, UpdateInstallHost& host, QObject* parent = nullptr);

// A freshly installed copy is started while the old one is still quitting;
// it waits here, before it touches the data folder, until the old process
// named in its environment has ended.
void waitForPredecessorIfAsked(const Environment& environment);

} // namespace tb::updates
