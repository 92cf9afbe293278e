/*
 * Builds and owns the updater's user driver and updater, unless this is the store build or no
 * updater can be made for the running copy. In either of those cases it keeps only a not-updatable
 * kind and fixed mirror values. The three mirrored values change only through setters, and each
 * setter emits stateChanged. Changes to the persistent availability's version and primary action
 * are forwarded as stateChanged too. Installing tries the driver's offered update, then a staged
 * update, then falls back to a fresh check.
 */
#include "features/updater/UpdaterController.h"

#include "core/env/DistributionChannel.h"
#include "core/log/SystemLog.h"

namespace tb {

UpdaterController::UpdaterController(PersistentUpdateAvailability& updateAvailability,
                                     std::function<void()> onUpdateWindowClosed, Dependencies dependencies,
                                     QObject* parent)
    : UpdaterControlling(parent), updateAvailability_(updateAvailability), dependencies_(std::move(dependencies)) {
    connect(&updateAvailability_, &PersistentUpdateAvailability::versionChanged, this,
            &UpdaterControlling::stateChanged);
    connect(&updateAvailability_, &PersistentUpdateAvailability::primaryActionChanged, this,
            &UpdaterControlling::stateChanged);
    // An injected channel test wins over DistributionChannel::current(), so tests can force either
    // branch.
    const bool appStore = dependencies_.isAppStoreChannel
                              ? dependencies_.isAppStoreChannel()
                              : DistributionChannel::current() == DistributionChannel::appStore;
    std::string disabledBecause;
    if (appStore) {
        disabledBecause = "Update framework disabled for the store build";
        notUpdatableKind_ = updates::NotUpdatableKind::storeBuild;
    } else {
        // The driver is made first because every way of making the updater receives it by
        // reference.
        userDriver_ = std::make_unique<CustomUserDriver>(updateAvailability_, std::move(onUpdateWindowClosed),
                                                         dependencies_.driver);
        updates::UpdaterSetup setup;
        // Precedence: an injected factory, then the running-copy factory over the install host,
        // else a setup with no updater and only a reason.
        if (dependencies_.makeUpdater) {
            setup = dependencies_.makeUpdater(*userDriver_);
        } else if (dependencies_.installHost) {
            setup = updates::makeUpdaterForRunningCopy(*userDriver_, *dependencies_.installHost);
        } else {
            setup.notUpdatableReason = "no installation host";
        }
        updater_ = std::move(setup.updater);
        // Dropping the driver here makes canInstallAtOnce and isUpdateWindowVisible report false,
        // just as in the store build.
        if (!updater_) {
            // Not an updatable copy: the same harmless controller as the store build.
            userDriver_.reset();
            notUpdatableKind_ = setup.notUpdatableKind;
            disabledBecause = "Update framework disabled: " +
                              (setup.notUpdatableReason.empty() ? std::string("the running copy cannot be updated")
                                                                : setup.notUpdatableReason);
        }
    }
    // With no updater the settings see checking disabled, no last date and automatic checks off.
    // The early return leaves no updater connections.
    if (!updater_) {
        setCanCheckForUpdates(false);
        setLastUpdateCheckDate(std::nullopt);
        setAutomaticallyChecksForUpdates(false);
        log(false, disabledBecause);
        return;
    }
    setCanCheckForUpdates(updater_->canCheckForUpdates());
    setLastUpdateCheckDate(updater_->lastUpdateCheckDate());
    setAutomaticallyChecksForUpdates(updater_->automaticallyChecksForUpdates());
    // The mirrors follow on the main thread's queue, after the change.
    updates::Updater* updater = updater_.get();
    // The lambdas keep a raw updater pointer. Because the updater is the sender, Qt drops these
    // connections when it is destroyed.
    connect(
        updater, &updates::Updater::canCheckForUpdatesChanged, this,
        [this, updater] { setCanCheckForUpdates(updater->canCheckForUpdates()); }, Qt::QueuedConnection);
    connect(
        updater, &updates::Updater::lastUpdateCheckDateChanged, this,
        [this, updater] { setLastUpdateCheckDate(updater->lastUpdateCheckDate()); }, Qt::QueuedConnection);
    connect(
        updater, &updates::Updater::automaticallyChecksForUpdatesChanged, this,
        [this, updater] { setAutomaticallyChecksForUpdates(updater->automaticallyChecksForUpdates()); },
        Qt::QueuedConnection);
    connect(updater, &updates::Updater::stagedUpdateChanged, this, &UpdaterControlling::stateChanged,
            Qt::QueuedConnection);
    // A failed start is only logged. The updater and the mirrors stay in place.
    if (const auto failure = updater_->start()) {
        log(true, "The update framework's updater failed to start: " + *failure);
    }
}

UpdaterController::~UpdaterController() {
    // The updater goes first: it may still hold replies into the driver.
    updater_.reset();
    userDriver_.reset();
}

void UpdaterController::log(bool isError, const std::string& line) const {
    if (dependencies_.log) {
        dependencies_.log(isError, line);
    } else if (isError) {
        Log::ui().error(line);
    } else {
        Log::ui().info(line);
    }
}

// Any persistent action other than install maps to installAndRelaunch.
std::optional<UpdaterControlling::PrimaryAction> UpdaterController::availablePrimaryAction() const {
    const auto& action = updateAvailability_.primaryAction();
    if (!action) {
        return std::nullopt;
    }
    return *action == PersistentUpdateAvailability::PrimaryAction::install ? PrimaryAction::install
                                                                           : PrimaryAction::installAndRelaunch;
}

// Each setter emits even when the value is unchanged, so listeners may see repeated stateChanged.
void UpdaterController::setCanCheckForUpdates(bool value) {
    canCheckForUpdates_ = value;
    emit stateChanged();
}

void UpdaterController::setLastUpdateCheckDate(std::optional<std::chrono::system_clock::time_point> value) {
    lastUpdateCheckDate_ = value;
    emit stateChanged();
}

void UpdaterController::setAutomaticallyChecksForUpdates(bool value) {
    automaticallyChecksForUpdates_ = value;
    emit stateChanged();
}

// Without an updater the mirror is forced back to false, so a switch turned on in the settings
// returns to off.
void UpdaterController::setAutomaticChecksEnabled(bool enabled) {
    if (updater_) {
        updater_->setAutomaticallyChecksForUpdates(enabled);
    } else {
        setAutomaticallyChecksForUpdates(false);
    }
}

void UpdaterController::checkForUpdatesNow() {
    if (updater_) {
        updater_->checkForUpdates();
    }
}

// When availability is not known, both install paths are skipped and a fresh check runs instead.
// The check itself does nothing without an updater.
void UpdaterController::installAvailableUpdate() {
    if (updateAvailability_.isKnown() && userDriver_ && userDriver_->installAvailableUpdateIfPossible()) {
        return;
    }
    // The window was closed on a verified update: install that one.
    if (updateAvailability_.isKnown() && updater_ && updater_->installStagedUpdate()) {
        return;
    }
    checkForUpdatesNow();
}

// True when either the driver holds an installable update or the updater holds a staged one.
bool UpdaterController::canInstallAtOnce() const {
    return (userDriver_ && userDriver_->canInstallAvailableUpdate()) || (updater_ && updater_->hasStagedUpdate());
}

bool UpdaterController::isUpdateWindowVisible() {
    return userDriver_ && userDriver_->isUpdateWindowVisible();
}

} // namespace tb
