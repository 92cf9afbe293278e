#pragma once

#include "features/menubar/MenuBarWindowActions.h"

#ifndef Q_MOC_RUN
#include "app/ScanProgress.h"
#include "core/analytics/HeadlineWindow.h"
#include "core/analytics/MenuBarSnapshot.h"
#include "core/claude/ClaudeUsageSnapshot.h"
#include "core/models/CodexResetCreditsSnapshot.h"
#include "core/models/RateLimitSnapshot.h"
#include "services/platform/ServiceClock.h"
#include "services/settings/SettingsStore.h"
#endif

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <set>
#include <string>

namespace tb {

class AppEnvironment;

// Everything the popover shows, read from the application state, the
// settings and the update controller at one moment.
struct MenuBarPopoverInputs {
    using WallTime = std::chrono::system_clock::time_point;

    bool hasCompletedProviderOnboarding = false;
    std::set<std::string> enabledProviders;
    HeadlineWindow headlineWindow = HeadlineWindow::last7d;
    std::string tokenFormatLocale = "en";
    SettingsStore::QuotaDisplayMode displayMode = SettingsStore::QuotaDisplayMode::used;

    std::optional<MenuBarSnapshot> menuBarSnapshot;
    bool isLoadingMenuBar = false;
    std::optional<ScanProgress> scanProgress;
    bool isScanning = false;
    std::optional<std::string> lastError;
    // Said once the database was rebuilt: which file the damaged one was kept as.
    std::optional<std::string> databaseNotice;

    std::optional<RateLimitSnapshot> latestRateLimits;
    std::optional<CodexQuotaSnapshot> storedCodexQuota; // the dashboard snapshot's
    std::optional<CodexResetCreditsSnapshot> latestCodexResetCredits;
    std::optional<std::string> lastCodexResetCreditsError;
    bool isRefreshingRateLimits = false;
    bool localQAActive = false;
    // The Codex poller's back-off after an HTTP 429, while it runs.
    std::optional<WallTime> codexCooldownUntil;
    std::chrono::seconds codexPollInterval{300};

    std::optional<ClaudeUsageSnapshot> latestClaudeUsage;
    std::optional<std::string> lastClaudeUsageError;
    bool lastClaudeUsageErrorIsAuthClass = false;
    std::optional<WallTime> latestClaudeUsageCooldownUntil;

    // The pending update: a version or a primary action shows the badge.
    std::optional<std::string> updateVersion;
    bool updateHasPrimaryAction = false;

    static MenuBarPopoverInputs read(const AppEnvironment& env, const SettingsStore& settings,
                                     const QObject* updater);
};

// The popover's view model. Everything it shows is decided in `build`, from
// the inputs and the time of the build; the view is rebuilt whenever a value
// it reads changes and whenever the popover shows (`rebuild`), so pace,
// passed resets, block progress and the back-off notice are as of that
// moment. Only the back-off notice ticks, once a second, while it runs.
//
// The update controller is any object with an `updateAvailability` object
// property (itself with `version` and `primaryAction` properties, empty or
// invalid when absent) and an invokable `installAvailableUpdate()`; it may be
// null.
class MenuBarContentModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* environment READ environment WRITE setEnvironment NOTIFY sourcesChanged)
    Q_PROPERTY(QObject* settings READ settings WRITE setSettings NOTIFY sourcesChanged)
    Q_PROPERTY(QObject* updater READ updater WRITE setUpdater NOTIFY sourcesChanged)
    Q_PROPERTY(QVariantMap content READ content NOTIFY contentChanged)
    Q_PROPERTY(QString claudeNotice READ claudeNotice NOTIFY claudeNoticeChanged)

public:
    using WallTime = std::chrono::system_clock::time_point;
    using WindowActionsFactory = std::function<MenuBarWindowActions(AppEnvironment&)>;

    explicit MenuBarContentModel(QObject* parent = nullptr);
    ~MenuBarContentModel() override;

    QObject* environment() const;
    void setEnvironment(QObject* environment);
    QObject* settings() const;
    void setSettings(QObject* settings);
    QObject* updater() const { return updater_; }
    void setUpdater(QObject* updater);

    // Built afresh first when a value it reads changed since the last build.
    QVariantMap content() const;
    QString claudeNotice() const { return claudeNotice_; }

    // The content for the inputs at `now`, in the active language.
    static QVariantMap build(const MenuBarPopoverInputs& inputs, WallTime now);

    // Replaces the live window actions (tests, previews).
    void setWindowActions(WindowActionsFactory factory) { windowActions_ = std::move(factory); }
    // Replaces quitting the application (tests).
    void setQuitAction(std::function<void()> quit) { quit_ = std::move(quit); }

    // Reads every value afresh and builds the content at the clock's now.
    Q_INVOKABLE void rebuild();

    // The buttons.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void quit();
    Q_INVOKABLE void openSetup();
    Q_INVOKABLE void openDashboard();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void installUpdate();

    // How long the last build took (the popover's speed figures).
    std::chrono::nanoseconds lastBuildDuration() const { return lastBuildDuration_; }

signals:
    void sourcesChanged();
    void contentChanged();
    void claudeNoticeChanged();

private slots:
    void sourceChanged();

private:
    void connectSources();
    void buildNow();
    ServiceClock& clock() const;
    void tickNotice();
    void setClaudeNotice(const QString& notice);

    QPointer<AppEnvironment> environment_;
    QPointer<SettingsStore> settings_;
    QPointer<QObject> updater_;
    QPointer<QObject> availability_;
    std::vector<QMetaObject::Connection> connections_;

    QVariantMap content_;
    QString claudeNotice_;
    std::optional<WallTime> noticeUntil_;
    std::optional<WallTime> noticeLastReading_;
    std::unique_ptr<ServiceClock::ScheduledCall> noticeTick_;

    WindowActionsFactory windowActions_;
    std::function<void()> quit_;
    std::chrono::nanoseconds lastBuildDuration_{0};
    bool dirty_ = false;
    bool rebuildQueued_ = false;
    bool builtUnannounced_ = false;
};

} // namespace tb
