#pragma once

#include "core/env/ProcessEnvironment.h"
#include "services/platform/ServiceClock.h"
#include "services/updater/InstallLocation.h"
#include "services/updater/UpdateArchive.h"
#include "services/updater/Updater.h"
#include "services/updater/UpdateSignature.h"
#include "services/updater/UpdateUserDriver.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QPointer>
#include <string>

class QNetworkReply;

namespace tb {
class SettingsDomain;
}

namespace tb::updates {

struct FeedUpdaterConfiguration {
    InstallLocation install;
    // The running copy's version and architecture, compared with the feed's.
    std::string runningVersion;
    std::string architecture;
    UpdatePublicKey publicKey{};
    // The feed address (the feed key) and the stored check settings.
    std::shared_ptr<SettingsDomain> settings;
    // The feed address when the settings hold none.
    std::string builtInFeedURL;
    // Null: the system clock.
    ServiceClock* clock = nullptr;
    // The environment the new copy starts with (the predecessor's pid added).
    Environment relaunchEnvironment;
    std::int64_t processId = 0;

    std::chrono::seconds checkInterval = std::chrono::hours(24);
    std::chrono::milliseconds requestDeadline = std::chrono::seconds(60);
    std::chrono::milliseconds downloadStallTimeout = std::chrono::seconds(60);
    UpdateArchive::Limits extractionLimits{};
};

// The update layer: checks the signed feed (daily, and when asked), then
// downloads, verifies, unpacks and installs an update into the per-user
// install, reporting each step to the user driver. Main thread only.
class FeedUpdater final : public Updater {
    Q_OBJECT

public:
    // Settings kept in the settings domain.
    static constexpr const char* automaticChecksKey = "TBAutomaticallyChecksForUpdates";
    static constexpr const char* lastCheckDateKey = "TBLastUpdateCheckDate";
    static constexpr const char* skippedVersionKey = "TBSkippedUpdateVersion";
    // Names the quitting predecessor in the new copy's environment.
    static constexpr const char* predecessorVariable = "TB_PREDECESSOR_PID";

    FeedUpdater(FeedUpdaterConfiguration configuration, UpdateUserDriver& driver, UpdateInstallHost& host,
                QObject* parent = nullptr);
    ~FeedUpdater() override;

    std::optional<std::string> start() override;
    void checkForUpdates() override;
    bool canCheckForUpdates() const override;
    std::optional<std::chrono::system_clock::time_point> lastUpdateCheckDate() const override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool enabled) override;
    bool hasStagedUpdate() const override;
    bool installStagedUpdate() override;

private:
    enum class Stage { idle, checking, offering, downloading, extracting, ready, installing, reporting };
    struct Preparation;

    ServiceClock& clock() const;
    void setStage(Stage stage);
    // Emits stagedUpdateChanged when hasStagedUpdate() changed since the last call.
    void noteStagedUpdate();
    // Makes the kept update the session's again, ready to install; false
    // when its folder is gone.
    bool resumeKept(std::uint64_t session);
    void dropKept(const char* why);
    void scheduleNextCheck();
    void beginCheck(bool userInitiated);
    QCoro::Task<void> runCheck(std::uint64_t session);
    void checkFailed(std::uint64_t session, const UpdateText& text);
    void offer(const UpdateItem& item);
    QCoro::Task<void> fetchNotes(std::uint64_t session, QUrl url);
    UpdateChoiceReply choiceReply(std::uint64_t session, Stage waitingIn);
    void choose(UpdateChoice choice);

    void beginDownload();
    bool checkDownloadHeaders();
    void takeDownloadData();
    void downloadFinished();
    void armStallTimer();

    void beginPreparation();
    void preparationProgress(int value);
    void preparationFinished();

    void beginInstall();
    void finishInstall();
    std::optional<UpdateText> installStaged();

    // Callback 7 for the session, with everything it left removed.
    void fail(const UpdateText& text);
    // Callback 16: the session is over.
    void endSession();
    void removeSessionFiles();
    QNetworkReply* get(const QUrl& url);

    FeedUpdaterConfiguration configuration_;
    UpdateUserDriver& driver_;
    UpdateInstallHost& host_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QNetworkAccessManager network_;
    std::unique_ptr<ServiceClock::ScheduledCall> scheduledCheck_;
    bool started_ = false;

    // The session: one check and what follows it, until callback 16.
    std::uint64_t session_ = 0;
    Stage stage_ = Stage::idle;
    bool userInitiated_ = false;
    std::optional<UpdateItem> item_;
    QPointer<QNetworkReply> feedReply_;
    QPointer<QNetworkReply> notesReply_;
    QPointer<QNetworkReply> downloadReply_;
    std::unique_ptr<ServiceClock::ScheduledCall> stallTimer_;
    int downloadFile_ = -1;
    std::filesystem::path downloadPath_;
    std::unique_ptr<Sha256> downloadHash_;
    std::uint64_t downloadedBytes_ = 0;
    bool downloadHeadersChecked_ = false;
    std::unique_ptr<QFutureWatcher<void>> preparationWatcher_;
    std::shared_ptr<Preparation> preparation_;
    bool extractionReported_ = false;
    std::filesystem::path stagingPath_;
    // A verified, unpacked update whose window was closed before the install
    // choice: kept until it is installed, a newer one is found, it is skipped
    // or the updater goes (the application quits).
    struct KeptUpdate {
        UpdateItem item;
        std::filesystem::path staging;
    };
    std::optional<KeptUpdate> kept_;
    bool reportedStaged_ = false;
};

} // namespace tb::updates
