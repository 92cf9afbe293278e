#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <QObject>
#include <string>

namespace tb::updates {

// Why a copy cannot update itself, in the words the settings use.
enum class NotUpdatableKind {
    storeBuild, // updated by the store
    package,    // installed by a package manager (/usr, /opt, …)
    buildTree,  // run from a build folder
    noUpdateKey, // built without the key that checks updates
    other,      // not the user's own per-user install, or not safely so
};

// What an installation needs of the running application. Main thread only.
class UpdateInstallHost {
public:
    virtual ~UpdateInstallHost() = default;
    // Stop the pollers and the file watcher, let a running scan end and close
    // the database, then call `ready` (on the main thread). Nothing may write
    // the data folder after `ready` until resume or quit.
    virtual void prepareForInstall(std::function<void()> ready) = 0;
    // The prepared installation failed (the old version stays current): bring
    // the stopped services back.
    virtual void resumeAfterFailedInstall() = 0;
    // The new copy has started and waits for this process to end: quit.
    virtual void quitAfterInstall() = 0;
};

// The updater object the update controller owns: one per run, outside the
// store channel. It reports through the UpdateUserDriver it was made with.
// Main thread only.
class Updater : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~Updater() override = default;

    // Starts the schedule of automatic checks. Returns the error's text when
    // the updater cannot run (it then stays inert but answers the getters).
    virtual std::optional<std::string> start() = 0;

    // A check the user asked for (callback 2 first, then 3, 6 or 7).
    virtual void checkForUpdates() = 0;

    virtual bool canCheckForUpdates() const = 0;
    virtual std::optional<std::chrono::system_clock::time_point> lastUpdateCheckDate() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    // Kept by the updater across runs; the change signal follows.
    virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
    // Whether a verified, unpacked update waits to be installed (on screen,
    // or kept after its window closed).
    virtual bool hasStagedUpdate() const { return false; }
    // Installs the update kept after its window closed (callbacks 3, 13 and
    // 14 on). False, and nothing happens, when none is kept or a session is
    // under way.
    virtual bool installStagedUpdate() { return false; }

signals:
    void canCheckForUpdatesChanged();
    void lastUpdateCheckDateChanged();
    void automaticallyChecksForUpdatesChanged();
    void stagedUpdateChanged();
};

} // namespace tb::updates
