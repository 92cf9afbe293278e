#pragma once

#include "core/env/DistributionChannel.h"
#include "features/settings/PricingCatalogModel.h"
#include "features/settings/StoreBoundModel.h"
#include "features/settings/UpdaterControlling.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tb {

// The Advanced tab: its sections' visibility, the update, interval,
// credential, history-folder and database rows, and the export, pricing,
// developer-mode and uninstall sections with their view-local state. The
// state lives as long as the tab: a tab switch destroys the model, and work
// still running then completes without writing into it.
class AdvancedSettingsModel : public StoreBoundModel {
    Q_OBJECT
    Q_PROPERTY(QObject* updater READ updaterObject WRITE setUpdaterObject NOTIFY bindingsChanged)

    Q_PROPERTY(bool updatesVisible READ updatesVisible NOTIFY changed)
    Q_PROPERTY(bool codexVisible READ codexVisible NOTIFY changed)
    Q_PROPERTY(bool claudeVisible READ claudeVisible NOTIFY changed)
    Q_PROPERTY(bool historyVisible READ historyVisible NOTIFY changed)
    Q_PROPERTY(bool codexRowVisible READ codexRowVisible NOTIFY changed)
    Q_PROPERTY(bool claudeRowsVisible READ claudeRowsVisible NOTIFY changed)

    Q_PROPERTY(bool updateRowVisible READ updateRowVisible NOTIFY changed)
    Q_PROPERTY(QString updateRowText READ updateRowText NOTIFY changed)
    Q_PROPERTY(QString updateActionTitle READ updateActionTitle NOTIFY changed)
    Q_PROPERTY(bool automaticChecks READ automaticChecks NOTIFY changed)
    Q_PROPERTY(bool automaticChecksAvailable READ automaticChecksAvailable NOTIFY changed)
    Q_PROPERTY(QString notUpdatableText READ notUpdatableText NOTIFY changed)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY changed)
    Q_PROPERTY(QString lastCheckedLabel READ lastCheckedLabel NOTIFY changed)

    Q_PROPERTY(QString intervalText READ intervalText NOTIFY changed)
    Q_PROPERTY(bool canDecreaseInterval READ canDecreaseInterval NOTIFY changed)
    Q_PROPERTY(bool canIncreaseInterval READ canIncreaseInterval NOTIFY changed)
    Q_PROPERTY(bool keychainNever READ keychainNever NOTIFY changed)
    Q_PROPERTY(bool mirrorToFile READ mirrorToFile NOTIFY changed)
    Q_PROPERTY(int historyGrantVersion READ historyGrantVersion NOTIFY changed)
    Q_PROPERTY(QString databasePath READ databasePath NOTIFY changed)
    Q_PROPERTY(QString databaseNotice READ databaseNotice NOTIFY changed)

    Q_PROPERTY(QString exportStatus READ exportStatus NOTIFY changed)
    Q_PROPERTY(bool exporting READ exporting NOTIFY changed)
    Q_PROPERTY(QString lastPricingRefreshedLabel READ lastPricingRefreshedLabel NOTIFY changed)
    Q_PROPERTY(bool refreshingPricing READ refreshingPricing NOTIFY changed)
    Q_PROPERTY(bool restoringPricing READ restoringPricing NOTIFY changed)
    Q_PROPERTY(bool catalogEmpty READ catalogEmpty NOTIFY changed)
    Q_PROPERTY(QString pricingStatusMessage READ pricingStatusMessage NOTIFY changed)
    Q_PROPERTY(QString pricingErrorMessage READ pricingErrorMessage NOTIFY changed)
    Q_PROPERTY(bool showingPricingSheet READ showingPricingSheet NOTIFY changed)
    Q_PROPERTY(QObject* catalog READ catalog CONSTANT)
    Q_PROPERTY(bool developerMode READ developerMode NOTIFY changed)
    Q_PROPERTY(QString logFilePath READ logFilePath NOTIFY changed)
    Q_PROPERTY(bool showingUninstallConfirm READ showingUninstallConfirm NOTIFY changed)

public:
    using WallTime = std::chrono::system_clock::time_point;

    static constexpr std::int64_t minimumIntervalSeconds = 60;
    static constexpr std::int64_t maximumIntervalSeconds = 3600;

    explicit AdvancedSettingsModel(QObject* parent = nullptr);
    ~AdvancedSettingsModel() override;

    // Test seams.
    void setUpdater(UpdaterControlling* updater);
    void setChannel(std::function<DistributionChannel()> channel);
    void setPanels(std::shared_ptr<FilePanels> panels);
    void setRevealer(std::shared_ptr<FileRevealer> revealer);
    void setDeveloperModeAnnouncer(std::function<void(bool)> announce);

    QObject* updaterObject() const;
    void setUpdaterObject(QObject* object);

    bool updatesVisible() const;
    bool codexVisible() const;
    bool claudeVisible() const;
    bool historyVisible() const;
    bool codexRowVisible() const { return historyVisible() && codexVisible(); }
    bool claudeRowsVisible() const { return historyVisible() && claudeVisible(); }

    bool updateRowVisible() const;
    QString updateRowText() const;
    QString updateActionTitle() const;
    bool automaticChecks() const;
    // The toggle can change something only in a copy that updates itself.
    bool automaticChecksAvailable() const;
    // Why this copy cannot update itself, in one line; empty when it can.
    QString notUpdatableText() const;
    bool canCheckForUpdates() const;
    QString lastCheckedLabel() const;

    // The interval the poller runs at: the stored one, never under a minute.
    std::int64_t effectiveIntervalSeconds() const;
    QString intervalText() const;
    bool canDecreaseInterval() const;
    bool canIncreaseInterval() const;
    bool keychainNever() const;
    bool mirrorToFile() const;
    int historyGrantVersion() const { return historyGrantVersion_; }
    QString databasePath() const;
    // Once the database was rebuilt: which file the damaged one was kept as.
    QString databaseNotice() const;

    QString exportStatus() const { return exportStatus_; }
    bool exporting() const { return exporting_; }
    QString lastPricingRefreshedLabel() const;
    bool refreshingPricing() const { return refreshingPricing_; }
    bool restoringPricing() const { return restoringPricing_; }
    bool catalogEmpty() const { return catalog_->count() == 0; }
    QString pricingStatusMessage() const { return pricingStatusMessage_; }
    QString pricingErrorMessage() const { return pricingErrorMessage_; }
    bool showingPricingSheet() const { return showingPricingSheet_; }
    QObject* catalog() const { return catalog_; }
    PricingCatalogModel& catalogModel() const { return *catalog_; }
    bool pricingLoaded() const { return pricingLoaded_; }
    bool developerMode() const;
    QString logFilePath() const;
    bool showingUninstallConfirm() const { return showingUninstallConfirm_; }

    QVariantMap texts() const override;

    Q_INVOKABLE void setAutomaticChecks(bool enabled);
    Q_INVOKABLE void checkForUpdatesNow();
    Q_INVOKABLE void installAvailableUpdate();
    // One step of the stepper (±1 minute), kept in 1–60 whole minutes.
    Q_INVOKABLE void stepInterval(int steps);
    Q_INVOKABLE void restoreAutomaticMode();
    Q_INVOKABLE void setMirrorToFile(bool enabled);
    // A history-folder row stored or cleared a folder.
    Q_INVOKABLE void historyFolderChanged();
    Q_INVOKABLE void revealDatabase();

    Q_INVOKABLE void exportCSV();
    // The export into a chosen file (what exportCSV does after its panel).
    void exportTo(const std::filesystem::path& destination);
    Q_INVOKABLE void syncPricing();
    Q_INVOKABLE void restorePricingDefaults();
    // The tab came on screen: the first time, the catalogue is loaded.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void viewCatalog();
    Q_INVOKABLE void dismissCatalog();
    Q_INVOKABLE void setDeveloperMode(bool enabled);
    Q_INVOKABLE void revealDeveloperLog();
    Q_INVOKABLE void askUninstall();
    Q_INVOKABLE void confirmUninstall();
    Q_INVOKABLE void cancelUninstall();
    // The keys of the uninstall alert and the catalogue sheet: Escape
    // cancels the alert and closes the sheet; Return and Enter press the
    // default button, which for the alert is Cancel (the destructive
    // Uninstall never answers a key) and for the sheet Done. True when the
    // key did something.
    Q_INVOKABLE bool uninstallAlertKey(int key);
    Q_INVOKABLE bool catalogSheetKey(int key);

    // Writes every usage event into `destination` through a temporary file in
    // its folder, which replaces it only once complete; a failure leaves any
    // earlier file as it was. Returns the count written.
    static QCoro::Task<std::int64_t> exportReplacing(AppEnvironment* environment,
                                                     std::filesystem::path destination);

private:
    WallTime now() const;
    void followStoreValues();
    QCoro::Task<void> runExport(std::filesystem::path destination);
    QCoro::Task<void> runSync();
    QCoro::Task<void> runRestore();
    QCoro::Task<void> reloadPricing();

    QPointer<UpdaterControlling> updater_;
    std::function<DistributionChannel()> channel_;
    std::shared_ptr<FilePanels> panels_;
    std::shared_ptr<FileRevealer> revealer_;
    std::function<void(bool)> announceDeveloperMode_;
    PricingCatalogModel* catalog_;

    QPointer<SettingsStore> followedStore_;
    std::optional<std::int64_t> shownInterval_;
    std::optional<bool> shownDeveloperMode_;

    QString exportStatus_;
    bool exporting_ = false;
    bool pricingLoaded_ = false;
    bool refreshingPricing_ = false;
    bool restoringPricing_ = false;
    QString pricingStatusMessage_;
    QString pricingErrorMessage_;
    bool showingUninstallConfirm_ = false;
    bool showingPricingSheet_ = false;
    int historyGrantVersion_ = 0;
};

} // namespace tb
