/*
 * Backs the advanced settings page: it reads and writes the settings store through its
 * StoreBoundModel base, drives an update controller, and runs CSV export and pricing catalog sync,
 * restore and reload against the app environment. Most state changes end in the changed signal,
 * which makes QML re-read the properties and also retranslates the pricing catalog model. Export,
 * sync and restore run as coroutines behind a busy flag set before they start and cleared when
 * they end, and a QPointer to this model is checked after each await. Platform pieces such as file
 * panels, revealer, distribution channel and developer-mode announcer have defaults and setters to
 * replace them.
 */
#include "features/settings/AdvancedSettingsModel.h"

#include "app/AppEnvironment.h"
#include "app/AppLog.h"
#include "core/env/PrivateFile.h"
#include "core/l10n/L10n.h"
#include "core/log/DeveloperFileLogger.h"
#include "core/log/DeveloperLog.h"
#include "core/models/ISO8601.h"
#include "core/storage/DatabaseManager.h"
#include "features/settings/SettingsTexts.h"
#include "features/shared/KeyboardRules.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <QPointer>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tb {
namespace {

namespace fs = std::filesystem;
using SettingsTexts::fromUtf8;
using SettingsTexts::pick;

// A failure of the export's own file handling, with the user's file named.
class UsageEventsCsvTemporaryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An empty `from` returns the text unchanged, since it would match at every position. The search
// resumes after the inserted text, so a `to` that contains `from` is not rewritten again:
// replacing "a" with "aa" in "aba" gives "aabaa".
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) {
        return text;
    }
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A new, empty file beside `destination`, readable like an ordinary file
// (or with the permissions of the file it will replace).
fs::path makeSiblingTemporary(const fs::path& destination) {
    // mkstemp replaces the pattern's placeholder characters in place and creates the file, so
    // afterwards `pattern` names the new file, which is what is returned.
    std::string pattern = PrivateFile::siblingTemporaryPattern(destination);
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        // The message names the user's destination, not the temporary pattern.
        throw UsageEventsCsvTemporaryError("Could not create file at " + destination.string());
    }
    struct stat existing {};
    // mkstemp creates the file owner-only; this gives it the permission bits of an existing
    // destination (07777 drops the file-type bits), or 0644 when there is none, so the later
    // rename keeps the file readable as before.
    const mode_t mode = ::stat(destination.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
    ::fchmod(fd, mode);
    ::close(fd);
    return pattern;
}

} // namespace

// The channel is a function, so it is asked again at each read; panels and revealer start from the
// current platform's.
AdvancedSettingsModel::AdvancedSettingsModel(QObject* parent)
    : StoreBoundModel(parent), channel_([] { return DistributionChannel::current(); }),
      panels_(SettingsPlatform::current().panels), revealer_(SettingsPlatform::current().revealer),
      announceDeveloperMode_([](bool enabled) { DeveloperLog::modeChanged(enabled); }),
      catalog_(new PricingCatalogModel(this)) {
    connect(this, &StoreBoundModel::bindingsChanged, this, &AdvancedSettingsModel::followStoreValues);
    connect(this, &StoreBoundModel::bindingsChanged, this, [this] {
        if (environment()) {
            // UniqueConnection keeps repeated bindingsChanged emissions from stacking duplicate
            // connections to the same environment.
            connect(environment(), &AppEnvironment::databaseNoticeChanged, this, &StoreBoundModel::changed,
                    Qt::UniqueConnection);
        }
    });
    // Every changed emission also reaches the catalog model's retranslate.
    connect(this, &StoreBoundModel::changed, catalog_, &PricingCatalogModel::retranslate);
}

AdvancedSettingsModel::~AdvancedSettingsModel() = default;

void AdvancedSettingsModel::setUpdater(UpdaterControlling* updater) {
    // Setting the same updater does nothing; otherwise every connection from the old one to this
    // model is dropped before the new one is wired.
    if (updater_ == updater) {
        return;
    }
    if (updater_) {
        disconnect(updater_, nullptr, this, nullptr);
    }
    updater_ = updater;
    if (updater_) {
        connect(updater_, &UpdaterControlling::stateChanged, this, &StoreBoundModel::changed);
    }
    // bindingsChanged reaches the handlers connected in the constructor; changed makes every
    // property read again.
    emit bindingsChanged();
    emit changed();
}

void AdvancedSettingsModel::setChannel(std::function<DistributionChannel()> channel) {
    // Emits changed because the visibility of the update and history sections depends on the
    // channel.
    channel_ = std::move(channel);
    emit changed();
}

void AdvancedSettingsModel::setPanels(std::shared_ptr<FilePanels> panels) {
    // No signal is needed: the panels are used only when an export starts.
    panels_ = std::move(panels);
}

void AdvancedSettingsModel::setRevealer(std::shared_ptr<FileRevealer> revealer) {
    revealer_ = std::move(revealer);
}

void AdvancedSettingsModel::setDeveloperModeAnnouncer(std::function<void(bool)> announce) {
    announceDeveloperMode_ = std::move(announce);
}

QObject* AdvancedSettingsModel::updaterObject() const {
    return updater_.data();
}

void AdvancedSettingsModel::setUpdaterObject(QObject* object) {
    // An object that is not an update controller casts to null, which detaches the current one.
    setUpdater(qobject_cast<UpdaterControlling*>(object));
}

// The interval and developer-mode writes are followed from the store: only a
// change of value (not its first reading, and not a rewrite of the same
// value) reaches the running services.
void AdvancedSettingsModel::followStoreValues() {
    SettingsStore* store = settings();
    // A missing store, or the one already followed, changes nothing, so the connections below are
    // made once per store.
    if (!store || store == followedStore_) {
        return;
    }
    followedStore_ = store;
    shownInterval_ = store->pollIntervalSeconds();
    shownDeveloperMode_ = store->developerModeEnabled();
    connect(store, &SettingsStore::pollIntervalSecondsChanged, this, [this] {
        if (!settings() || shownInterval_ == settings()->pollIntervalSeconds()) {
            return;
        }
        shownInterval_ = settings()->pollIntervalSeconds();
        shell().applySettings();
    });
    connect(store, &SettingsStore::developerModeEnabledChanged, this, [this] {
        if (!settings() || shownDeveloperMode_ == settings()->developerModeEnabled()) {
            return;
        }
        shownDeveloperMode_ = settings()->developerModeEnabled();
        // The announcer gets the new value; by default it is DeveloperLog::modeChanged, set in the
        // constructor.
        announceDeveloperMode_(*shownDeveloperMode_);
    });
}

AdvancedSettingsModel::WallTime AdvancedSettingsModel::now() const {
    // Without an environment the system clock is used, so relative labels still read against real
    // time.
    return environment() ? environment()->now() : std::chrono::system_clock::now();
}

bool AdvancedSettingsModel::updatesVisible() const {
    return channel_() != DistributionChannel::appStore;
}

bool AdvancedSettingsModel::codexVisible() const {
    // Visible only while a store is bound and its enabled provider set holds that key.
    return settings() && settings()->enabledProviders().count("codex") > 0;
}

bool AdvancedSettingsModel::claudeVisible() const {
    return settings() && settings()->enabledProviders().count("claude") > 0;
}

// Update controls and history folders appear on opposite channels: updates off the app store,
// history only on it.
bool AdvancedSettingsModel::historyVisible() const {
    return channel_() == DistributionChannel::appStore;
}

bool AdvancedSettingsModel::updateRowVisible() const {
    // Shown when the controller offers either a version or a primary action.
    return updater_ && (updater_->availableVersion() || updater_->availablePrimaryAction());
}

QString AdvancedSettingsModel::updateRowText() const {
    // With no controller the badge title gets no version.
    return fromUtf8(L10n::updateBadgeTitle(updater_ ? updater_->availableVersion() : std::nullopt));
}

QString AdvancedSettingsModel::updateActionTitle() const {
    if (updater_ &&
        updater_->availablePrimaryAction() == UpdaterControlling::PrimaryAction::installAndRelaunch) {
        // Without the unpacked copy (a failed install removed it) the button
        // checks the feed again and offers the update anew.
        return updater_->canInstallAtOnce() ? pick("Install & Relaunch", "安装并重新启动")
                                            : pick("Check Again…", "重新检查…");
    }
    return pick("Install Update", "安装更新");
}

bool AdvancedSettingsModel::automaticChecks() const {
    return updater_ && updater_->automaticallyChecksForUpdates();
}

bool AdvancedSettingsModel::automaticChecksAvailable() const {
    return updater_ && !updater_->notUpdatableKind();
}

QString AdvancedSettingsModel::notUpdatableText() const {
    using Kind = updates::NotUpdatableKind;
    const auto kind = updater_ ? updater_->notUpdatableKind() : std::nullopt;
    if (!kind) {
        return {};
    }
    // Kind::other breaks out to the generic per-user install text after the switch, which is also
    // returned for any value the switch does not name.
    switch (*kind) {
    case Kind::storeBuild:
        return pick("The store keeps this copy up to date.", "此副本由应用商店更新。");
    case Kind::package:
        return pick("This copy was installed by a package; your package manager updates it.",
                    "此副本由软件包安装，请用包管理器更新。");
    case Kind::buildTree:
        return pick("This copy runs from a build folder and does not update itself.",
                    "此副本从构建目录运行，不会自行更新。");
    case Kind::noUpdateKey:
        return pick("This build has no update key, so it cannot check for updates.",
                    "此版本没有更新密钥，无法检查更新。");
    case Kind::other:
        break;
    }
    return pick("Only the per-user install in ~/.local/opt/Tallybrook updates itself.",
                "只有 ~/.local/opt/Tallybrook 中的用户安装会自行更新。");
}

bool AdvancedSettingsModel::canCheckForUpdates() const {
    return updater_ && updater_->canCheckForUpdates();
}

QString AdvancedSettingsModel::lastCheckedLabel() const {
    const auto date = updater_ ? updater_->lastUpdateCheckDate() : std::nullopt;
    if (!date) {
        // No controller and no recorded check both read as never checked.
        return pick("Never", "从未检查");
    }
    return SettingsTexts::relativeTime(*date, now());
}

std::int64_t AdvancedSettingsModel::effectiveIntervalSeconds() const {
    // Without a store 300 seconds is assumed; the value is raised to minimumIntervalSeconds but
    // not capped at the maximum here.
    const std::int64_t stored = settings() ? settings()->pollIntervalSeconds() : 300;
    return std::max(stored, minimumIntervalSeconds);
}

QString AdvancedSettingsModel::intervalText() const {
    // Shown in whole minutes, rounded down: 330 seconds shows as 5.
    return fromUtf8(L10n::minutesShort(effectiveIntervalSeconds() / 60));
}

bool AdvancedSettingsModel::canDecreaseInterval() const {
    // Both bounds compare in whole minutes, matching what stepInterval writes.
    return effectiveIntervalSeconds() / 60 > minimumIntervalSeconds / 60;
}

bool AdvancedSettingsModel::canIncreaseInterval() const {
    return effectiveIntervalSeconds() / 60 < maximumIntervalSeconds / 60;
}

void AdvancedSettingsModel::stepInterval(int steps) {
    if (!settings() || steps == 0) {
        return;
    }
    // From the minutes on screen, in whole minutes, inside the stepper's
    // range; a step that leaves the minutes as shown writes nothing.
    const std::int64_t shown = effectiveIntervalSeconds() / 60;
    // Steps are clamped to ±60 before adding, then the sum to the minute range. Example: with 5
    // minutes shown, one step gives 6, written as 360 seconds; at the maximum the clamp returns
    // the shown minutes and nothing is written.
    const std::int64_t minutes = std::clamp<std::int64_t>(
        shown + std::clamp(steps, -60, 60), minimumIntervalSeconds / 60, maximumIntervalSeconds / 60);
    if (minutes != shown) {
        settings()->setPollIntervalSeconds(minutes * 60);
    }
}

bool AdvancedSettingsModel::keychainNever() const {
    return settings() && settings()->keychainPolicy() == SettingsStore::KeychainPolicy::never;
}

void AdvancedSettingsModel::restoreAutomaticMode() {
    if (settings()) {
        // Restoring automatic mode means setting the fallback keychain policy, which also makes
        // keychainNever false.
        settings()->setKeychainPolicy(SettingsStore::KeychainPolicy::fallback);
    }
}

bool AdvancedSettingsModel::mirrorToFile() const {
    return settings() && settings()->mirrorClaudeKeychainToFile();
}

void AdvancedSettingsModel::setMirrorToFile(bool enabled) {
    if (settings()) {
        settings()->setMirrorClaudeKeychainToFile(enabled);
    }
}

void AdvancedSettingsModel::setAutomaticChecks(bool enabled) {
    if (updater_) {
        updater_->setAutomaticChecksEnabled(enabled);
    }
    // The toggle shows the controller's value, which may not have followed yet.
    emit changed();
}

void AdvancedSettingsModel::checkForUpdatesNow() {
    // The controller's own permission is checked again, so a stale enabled button triggers
    // nothing.
    if (updater_ && updater_->canCheckForUpdates()) {
        updater_->checkForUpdatesNow();
    }
}

void AdvancedSettingsModel::installAvailableUpdate() {
    if (updater_) {
        updater_->installAvailableUpdate();
    }
}

void AdvancedSettingsModel::historyFolderChanged() {
    if (environment()) {
        // Roots are reloaded before the scan, so the scan covers the folders just changed.
        environment()->reloadHistoryImportRoots();
        environment()->runScan(0.0, std::nullopt, "manual", nullptr);
    }
    // The counter is bumped and changed emitted even without an environment.
    ++historyGrantVersion_;
    emit changed();
}

QString AdvancedSettingsModel::databasePath() const {
    if (!environment()) {
        return {};
    }
    // Computed from the environment and its arguments at each read, the same way revealDatabase
    // and logFilePath find the database.
    return fromUtf8(
        DatabaseManager::defaultURL(environment()->environment(), environment()->arguments()).string());
}

QString AdvancedSettingsModel::databaseNotice() const {
    const auto notice = environment() ? environment()->databaseNotice() : std::nullopt;
    return notice ? fromUtf8(*notice) : QString();
}

void AdvancedSettingsModel::revealDatabase() {
    if (revealer_ && environment()) {
        revealer_->reveal(
            DatabaseManager::defaultURL(environment()->environment(), environment()->arguments()));
    }
}

QString AdvancedSettingsModel::logFilePath() const {
    if (!environment()) {
        return {};
    }
    const fs::path database =
        DatabaseManager::defaultURL(environment()->environment(), environment()->arguments());
    // The log sits in a Logs folder beside the database: for a database file in folder D the path
    // is D/Logs/ followed by DeveloperFileLogger::fileName.
    return fromUtf8((database.parent_path() / "Logs" / DeveloperFileLogger::fileName).string());
}

void AdvancedSettingsModel::revealDeveloperLog() {
    if (!revealer_ || !environment()) {
        return;
    }
    const fs::path file = logFilePath().toStdString();
    std::error_code error;
    // With the error_code overload a failed check returns false, and the folder is revealed
    // instead.
    if (fs::exists(file, error)) {
        revealer_->reveal(file);
        return;
    }
    // The folder holds diagnostics: made private, and a failure only means
    // the file manager is shown a folder that is not there.
    PrivateFile::createPrivateDirectories(file.parent_path(), error);
    revealer_->reveal(file.parent_path());
}

bool AdvancedSettingsModel::developerMode() const {
    return settings() && settings()->developerModeEnabled();
}

void AdvancedSettingsModel::setDeveloperMode(bool enabled) {
    if (settings()) {
        settings()->setDeveloperModeEnabled(enabled);
    }
}

void AdvancedSettingsModel::askUninstall() {
    showingUninstallConfirm_ = true;
    emit changed();
}

void AdvancedSettingsModel::confirmUninstall() {
    // The alert state is cleared and signalled before performUninstall runs.
    showingUninstallConfirm_ = false;
    emit changed();
    shell().performUninstall();
}

void AdvancedSettingsModel::cancelUninstall() {
    showingUninstallConfirm_ = false;
    emit changed();
}

bool AdvancedSettingsModel::uninstallAlertKey(int key) {
    // With the alert up, both a dismiss key and the default-accept key cancel, so the keyboard
    // never confirms an uninstall. The return value tells whether the key was used.
    if (!showingUninstallConfirm_ || !(KeyboardRules::dismisses(key) || KeyboardRules::acceptsDefault(key))) {
        return false;
    }
    cancelUninstall();
    return true;
}

bool AdvancedSettingsModel::catalogSheetKey(int key) {
    // The catalog sheet closes on either key; other keys, or no sheet showing, pass through
    // unused.
    if (!showingPricingSheet_ || !(KeyboardRules::dismisses(key) || KeyboardRules::acceptsDefault(key))) {
        return false;
    }
    dismissCatalog();
    return true;
}

void AdvancedSettingsModel::viewCatalog() {
    // No sheet opens for an empty catalog.
    if (catalogEmpty()) {
        return;
    }
    showingPricingSheet_ = true;
    emit changed();
}

void AdvancedSettingsModel::dismissCatalog() {
    showingPricingSheet_ = false;
    emit changed();
}

// --- Export -----------------------------------------------------------------

void AdvancedSettingsModel::exportCSV() {
    // A request during a running export, or with no file panels, is ignored.
    if (exporting_ || !panels_) {
        return;
    }
    // The panel's window is named as the button that opened it, without its ellipsis.
    const auto chosen = panels_->chooseSaveFile(pick("Export usage events as CSV", "导出用量事件为 CSV"),
                                                QStringLiteral("codex-events.csv"));
    // A cancelled panel or an empty URL leaves the status untouched.
    if (!chosen || chosen->isEmpty()) {
        return;
    }
    // Only a local file can be written; any other URL sets a failure status naming it and writes
    // nothing.
    if (!chosen->isLocalFile()) {
        exportStatus_ =
            fromUtf8(L10n::exportFailed("Could not create file at " + chosen->toString().toStdString()));
        emit changed();
        return;
    }
    exportTo(chosen->toLocalFile().toStdString());
}

void AdvancedSettingsModel::exportTo(const std::filesystem::path& destination) {
    if (exporting_ || !environment()) {
        return;
    }
    // exporting_ is set before runExport starts, so a repeated call in the meantime returns early;
    // runExport clears it.
    exporting_ = true;
    emit changed();
    runExport(destination);
}

QCoro::Task<std::int64_t> AdvancedSettingsModel::exportReplacing(AppEnvironment* environment,
                                                                 std::filesystem::path destination) {
    // The rows go to a temporary file beside the destination, which is renamed over the
    // destination only after the write completes, so a failed export leaves an existing file as it
    // was.
    const fs::path temporary = makeSiblingTemporary(destination);
    try {
        auto write = environment->exportUsageEventsCSV(temporary);
        const std::int64_t rows = co_await std::move(write);
        std::error_code error;
        fs::rename(temporary, destination, error);
        if (error) {
            throw UsageEventsCsvTemporaryError("Could not create file at " + destination.string());
        }
        co_return rows;
    } catch (const UsageEventsCsvTemporaryError&) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    } catch (const std::exception& failure) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        // The error names the file the user chose, not the temporary one.
        throw UsageEventsCsvTemporaryError(replaceAll(DeveloperLogError::from(failure).description,
                                                      temporary.string(), destination.string()));
    }
}

QCoro::Task<void> AdvancedSettingsModel::runExport(std::filesystem::path destination) {
    QPointer<AdvancedSettingsModel> self(this);
    QString status;
    // Success and failure both become a status line; on success only the file name, not its
    // folder, is shown.
    try {
        auto write = exportReplacing(environment(), destination);
        const std::int64_t rows = co_await std::move(write);
        status = fromUtf8(L10n::exportedEventsTo(rows, destination.filename().string()));
    } catch (const std::exception& failure) {
        status = fromUtf8(L10n::exportFailed(DeveloperLogError::from(failure).description));
    }
    // The status is computed before this check, but written, and the busy flag cleared, only while
    // the model lives.
    if (!self) {
        co_return;
    }
    exportStatus_ = status;
    exporting_ = false;
    emit changed();
}

// --- Pricing ----------------------------------------------------------------

void AdvancedSettingsModel::syncPricing() {
    // Sync and restore exclude each other: either busy flag blocks both.
    if (refreshingPricing_ || restoringPricing_ || !environment()) {
        return;
    }
    refreshingPricing_ = true;
    emit changed();
    runSync();
}

QCoro::Task<void> AdvancedSettingsModel::runSync() {
    QPointer<AdvancedSettingsModel> self(this);
    QPointer<AppEnvironment> state(environment());
    // Read right before the call, with nothing awaited in between: when the
    // state will skip the sync, nothing is sent and the line must not claim
    // that LiteLLM answered.
    if (state->isLocalQAActive() || state->isRefreshingPricing()) {
        pricingErrorMessage_.clear();
        // Local QA mode is reported in preference to a sync already running, and the error line is
        // cleared.
        pricingStatusMessage_ =
            state->isLocalQAActive()
                ? pick("LiteLLM sync skipped in local QA mode.", "本地 QA 模式下已跳过 LiteLLM 同步。")
                : pick("A LiteLLM sync is already running.", "LiteLLM 同步已在进行中。");
        refreshingPricing_ = false;
        emit changed();
        co_return;
    }
    std::optional<int> updated;
    QString failure;
    try {
        auto refresh = state->refreshPricingFromLiteLLM();
        updated = co_await std::move(refresh);
    } catch (...) {
        // The reason in the user's language; the network's own words are in the developer log.
        failure = state ? fromUtf8(L10n::litellmRefreshFailed(state->pricingFailureReason(std::current_exception())))
                        : QString();
    }
    if (!self) {
        co_return;
    }
    if (updated) {
        // The catalog is reloaded before the status line is written, so the last-refreshed label,
        // read from the catalog rows, agrees with the message.
        auto reload = reloadPricing();
        co_await std::move(reload);
        if (!self) {
            co_return;
        }
        pricingErrorMessage_.clear();
        // A count of zero gets its own message instead of claiming rows were updated.
        pricingStatusMessage_ = *updated != 0 ? fromUtf8(L10n::litellmUpdated(*updated))
                                              : pick("LiteLLM responded but matched no catalog rows.",
                                                     "LiteLLM 已响应但未匹配任何目录行。");
    } else {
        pricingStatusMessage_.clear();
        pricingErrorMessage_ = failure;
    }
    // Reached only while the model lives, so the busy flag is never cleared on a destroyed model.
    refreshingPricing_ = false;
    emit changed();
}

void AdvancedSettingsModel::restorePricingDefaults() {
    if (refreshingPricing_ || restoringPricing_ || !environment()) {
        return;
    }
    restoringPricing_ = true;
    emit changed();
    runRestore();
}

QCoro::Task<void> AdvancedSettingsModel::runRestore() {
    QPointer<AdvancedSettingsModel> self(this);
    QPointer<AppEnvironment> state(environment());
    bool restored = false;
    QString failure;
    try {
        auto restore = state->restorePricingDefaults();
        co_await std::move(restore);
        restored = true;
    } catch (const std::exception& error) {
        failure = fromUtf8(DeveloperLogError::from(error).description);
    }
    if (!self) {
        co_return;
    }
    // Success reloads the catalog first, as a sync does, and then reports the restored seed
    // prices.
    if (restored) {
        auto reload = reloadPricing();
        co_await std::move(reload);
        if (!self) {
            co_return;
        }
        pricingErrorMessage_.clear();
        pricingStatusMessage_ = pick("Restored seed prices.", "已恢复内置价格。");
    } else {
        pricingStatusMessage_.clear();
        pricingErrorMessage_ = failure;
    }
    restoringPricing_ = false;
    emit changed();
}

void AdvancedSettingsModel::appeared() {
    // The catalog loads once per model: the flag is set before the load, so a failed first load is
    // not retried when the page appears again.
    if (pricingLoaded_ || !environment()) {
        return;
    }
    pricingLoaded_ = true;
    reloadPricing();
}

QCoro::Task<void> AdvancedSettingsModel::reloadPricing() {
    QPointer<AdvancedSettingsModel> self(this);
    QPointer<AppEnvironment> state(environment());
    if (!state) {
        co_return;
    }
    std::optional<std::vector<PricingCatalogRow>> rows;
    QString failure;
    try {
        auto load = state->loadPricingCatalog();
        rows = co_await std::move(load);
    } catch (const std::exception& error) {
        failure = fromUtf8(DeveloperLogError::from(error).description);
    }
    if (!self) {
        co_return;
    }
    // A failed load keeps the rows already shown and only sets the error line; a successful one
    // leaves that line as it is, and the sync and restore paths clear it after reloading.
    if (rows) {
        catalog_->setRows(std::move(*rows));
    } else {
        pricingErrorMessage_ = failure;
    }
    emit changed();
}

QString AdvancedSettingsModel::lastPricingRefreshedLabel() const {
    std::optional<std::string> latest;
    for (const auto& row : catalog_->rows()) {
        // The newest fetch time is chosen by string order, which matches time order for ISO 8601
        // texts written with one format and offset.
        if (row.fetchedAt && (!latest || *row.fetchedAt > *latest)) {
            latest = row.fetchedAt;
        }
    }
    if (latest) {
        // A newest time that does not parse falls through to the never-refreshed text.
        if (const auto date = clockTime(ISO8601::parse(*latest))) {
            return fromUtf8(L10n::lastRefreshed(SettingsTexts::relativeTime(*date, now()).toStdString()));
        }
    }
    return pick("Never refreshed — click to fetch the live catalog.", "尚未刷新 — 点击以获取实时目录。");
}

// --- Texts ------------------------------------------------------------------

QVariantMap AdvancedSettingsModel::texts() const {
    // Built afresh at each read, so every label follows the language active at that moment.
    return {
        {"updates", pick("Updates", "更新")},
        {"automaticChecks", pick("Check for updates automatically", "自动检查更新")},
        {"automaticChecksHelp",
         pick("Once a day the updater checks a signed update feed and shows a prompt when a new version is "
              "available. Turning this off stops only the daily schedule; Check Now still checks on demand.",
              "更新程序每天检查一次已签名的更新源，有新版本时会提示你。关闭此项只会停止每日定时检查；“立即检"
              "查”仍可随时"
              "手动检查。")},
        {"checkNow", pick("Check Now", "立即检查")},
        {"lastChecked", pick("Last checked", "上次检查")},
        {"codexCli", QStringLiteral("Codex CLI")},
        {"interval", pick("Interval", "间隔")},
        {"intervalHelp", pick("How often Codex's local rate-limit quota is fetched. Claude's quota is polled "
                              "separately every 2 hours and isn't affected by this.",
                              "多久从本地 Codex 拉取一次速率限制配额。Claude 的配额由独立的 2 "
                              "小时间隔拉取，不受此设置影响。")},
        {"claudeCode", QStringLiteral("Claude Code")},
        {"claudeOAuthExplanation", fromUtf8(L10n::claudeOAuthExplanation())},
        {"keychainNeverWarning",
         pick(
             "Automatic credential refresh is disabled. Claude live quotas will stop refreshing if "
             "~/.claude/.credentials.json is missing or expired.",
             "自动凭据刷新已停用。如果 ~/.claude/.credentials.json 缺失或过期，Claude 实时配额会停止刷新。")},
        {"restoreAutomaticMode", pick("Restore automatic mode", "恢复自动模式")},
        {"mirrorToFile",
         pick("Use disk cache for fewer keyring prompts", "减少密钥环提示：缓存 Claude 凭据到磁盘")},
        {"mirrorToFileHelp", fromUtf8(L10n::mirrorClaudeCredsHelp())},
        {"historyFolders", pick("History folders", "历史目录")},
        {"historyFoldersHelp", fromUtf8(L10n::historyFoldersHelp())},
        {"database", pick("Database", "数据库")},
        {"location", pick("Location", "位置")},
        {"revealInFileManager", pick("Show in File Manager", "在文件管理器中显示")},
        {"export", pick("Export", "导出")},
        {"exportButton", pick("Export usage events as CSV…", "导出用量事件为 CSV…")},
        {"pricing", pick("Pricing", "计费")},
        {"sync", pick("Sync from LiteLLM", "从 LiteLLM 同步")},
        {"viewCatalog", pick("View Catalog…", "查看价目表…")},
        {"restoreDefaults", pick("Restore Defaults", "恢复默认")},
        {"developerMode", pick("Developer Mode", "开发者模式")},
        {"developerToggle", pick("Write diagnostics to a local file", "将诊断日志写入本地文件")},
        {"developerHelp",
         pick("For troubleshooting only. Writes detailed JSONL diagnostics with operation IDs, "
              "triggers, durations, skip reasons, and errors. The log rotates at 20 MB; turning "
              "this off deletes developer logs.",
              "仅用于排查问题。会写入详细 JSONL 诊断日志，包含操作 "
              "ID、触发来源、耗时、跳过原因与错误。日志达到 "
              "20 MB 会轮转；关闭时会删除开发者日志。")},
        {"logFile", pick("Log file", "日志文件")},
        {"revealLog", pick("Reveal Log File", "显示日志文件")},
        {"uninstall", pick("Uninstall", "卸载")},
        {"uninstallButton", pick("Uninstall Tallybrook…", "卸载 Tallybrook…")},
        {"uninstallHelp",
         pick("Removes the usage database, settings, and caches, then moves the app to Trash. Your "
              "~/.codex and ~/.claude folders are not touched.",
              "删除使用记录数据库、设置和缓存，并将应用移到废纸篓。你的 ~/.codex 与 ~/.claude "
              "目录不会被动。")},
        {"alertTitle", pick("Uninstall Tallybrook?", "确认卸载 Tallybrook？")},
        {"alertMessage",
         pick("This will permanently delete your local usage history and settings, then move the "
              "app to Trash. This cannot be undone.",
              "此操作会永久删除本地的使用历史与设置，并把应用移到废纸篓。无法撤销。")},
        {"alertUninstall", pick("Uninstall", "卸载")},
        {"alertCancel", pick("Cancel", "取消")},
    };
}

} // namespace tb
