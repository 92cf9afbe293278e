#pragma once

#include "features/settings/UpdaterControlling.h"
#include "features/updater/CustomUserDriver.h"
#include "features/updater/PersistentUpdateAvailability.h"
#include "services/updater/UpdaterFactory.h"

#include <functional>
#include <memory>

namespace tb {

class DistributionChannel;

struct UpdaterControllerDependencies {
    // Whether this is the store build; DistributionChannel::current() by default.
    std::function<bool()> isAppStoreChannel;
    // The updater for the driver; makeUpdaterForRunningCopy by default
    // (then `installHost` must be given).
    std::function<updates::UpdaterSetup(updates::UpdateUserDriver&)> makeUpdater;
    updates::UpdateInstallHost* installHost = nullptr;
    CustomUserDriverDependencies driver;
    // The "ui" system-log lines; the journal by default.
    std::function<void(bool isError, const std::string& line)> log;
};

// The application's one owner of the updater: it makes the user driver and
// the updater over the running copy, mirrors three of the updater's values
// for the settings, and offers install, check and the automatic-check
// switch. In the store channel, or when the running copy cannot be updated
// (a package, a build tree), there is neither driver nor updater and every
// operation is harmless. Main thread only.
class UpdaterController : public UpdaterControlling {
    Q_OBJECT
    Q_PROPERTY(QObject* updateAvailability READ updateAvailabilityObject CONSTANT)

public:
    using Dependencies = UpdaterControllerDependencies;

    UpdaterController(PersistentUpdateAvailability& updateAvailability, std::function<void()> onUpdateWindowClosed,
                      Dependencies dependencies = {}, QObject* parent = nullptr);
    ~UpdaterController() override;

    bool canCheckForUpdates() const override { return canCheckForUpdates_; }
    bool automaticallyChecksForUpdates() const override { return automaticallyChecksForUpdates_; }
    std::optional<std::chrono::system_clock::time_point> lastUpdateCheckDate() const override {
        return lastUpdateCheckDate_;
    }
    std::optional<std::string> availableVersion() const override { return updateAvailability_.version(); }
    std::optional<PrimaryAction> availablePrimaryAction() const override;
    std::optional<updates::NotUpdatableKind> notUpdatableKind() const override { return notUpdatableKind_; }
    bool canInstallAtOnce() const override;

    void setAutomaticChecksEnabled(bool enabled) override;
    Q_INVOKABLE void checkForUpdatesNow() override;
    Q_INVOKABLE void installAvailableUpdate() override;
    // Counts as an open window of the application while on screen.
    Q_INVOKABLE bool isUpdateWindowVisible();

    PersistentUpdateAvailability& updateAvailability() const { return updateAvailability_; }
    QObject* updateAvailabilityObject() const { return &updateAvailability_; }
    CustomUserDriver* userDriver() const { return userDriver_.get(); }
    updates::Updater* updater() const { return updater_.get(); }

private:
    void setCanCheckForUpdates(bool value);
    void setLastUpdateCheckDate(std::optional<std::chrono::system_clock::time_point> value);
    void setAutomaticallyChecksForUpdates(bool value);
    void log(bool isError, const std::string& line) const;

    bool canCheckForUpdates_ = true;
    std::optional<std::chrono::system_clock::time_point> lastUpdateCheckDate_;
    bool automaticallyChecksForUpdates_ = true;
    std::optional<updates::NotUpdatableKind> notUpdatableKind_;
    PersistentUpdateAvailability& updateAvailability_;
    // The driver outlives the updater, which calls it.
    std::unique_ptr<CustomUserDriver> userDriver_;
    std::unique_ptr<updates::Updater> updater_;
    Dependencies dependencies_;
};

} // namespace tb
