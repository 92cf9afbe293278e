/*
 * Holds the application's shared services and the dependencies they need, each of which may be
 * injected, with a default filled in for any that is missing. The database and both import engines
 * are opened lazily by ensureServices on first use; databaseOrReport wraps that call, turning a
 * failure into a "services" error and a log event. Error texts from the services, the storage
 * layer and other sources are kept per source and merged by showErrors into one deduplicated text.
 * Background polling and the pricing refresh are queued to run after construction, and polling
 * that could not start because the database would not open is owed and retried once it opens.
 */
#include "app/AppEnvironment.h"

#include "app/ApplicationActivation.h"
#include "app/LaunchAtLogin.h"
#include "app/seams/WindowRouting.h"
#include "core/env/LocalQAEnvironment.h"
#include "core/env/SettingsDomain.h"
#include "core/importer/claude/ClaudeImportEngine.h"
#include "core/importer/codex/ImportEngine.h"
#include "core/importer/codex/SessionScanner.h"
#include "core/importer/HistoryRootAuthorizationStore.h"
#include "core/l10n/L10n.h"
#include "core/l10n/Language.h"
#include "core/storage/DatabaseManager.h"
#include "services/pricing/LiteLLMPricingSource.h"

#include <algorithm>
#include <QCoreApplication>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPointer>
#include <sqlite3.h>

namespace tb {

// The clock and activation fall back to the system clock and the shared activation, and a
// launch-at-login controller is built when none is injected; these initializers read dependencies_
// after it has been moved into.
AppEnvironment::AppEnvironment(std::shared_ptr<CodexRateLimitsFetching> appServer,
                               std::shared_ptr<CodexResetCreditsFetching> codexResetCreditsClient,
                               bool startBackgroundTasks, Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)),
      clock_(dependencies_.clock ? dependencies_.clock : &ServiceClock::system()),
      log_(dependencies_.logObserver),
      activation_(dependencies_.activation ? dependencies_.activation : &ApplicationActivation::shared()),
      launchAtLoginController_(
          dependencies_.launchAtLoginController
              ? dependencies_.launchAtLoginController
              : std::make_shared<LaunchAtLoginController>(std::make_shared<SystemLaunchAtLoginService>(),
                                                          dependencies_.logObserver)) {
    if (!dependencies_.environment) {
        dependencies_.environment = [] {
            return ProcessEnvironment::current();
        };
    }
    if (!dependencies_.arguments) {
        dependencies_.arguments = [] {
            return ProcessEnvironment::arguments();
        };
    }
    if (!dependencies_.distribution) {
        dependencies_.distribution = [] {
            return DistributionChannel::current();
        };
    }
    if (!dependencies_.authorizations) {
        dependencies_.authorizations = []() -> const HistoryRootAuthorizationStore& {
            return HistoryRootAuthorizationStore::shared();
        };
    }
    // The live sources get this environment's clock before their defaults are filled in, so an
    // injected clock, such as the benchmark's fixed one, reaches them too.
    if (!dependencies_.liveSources.clock) {
        dependencies_.liveSources.clock = clock_;
    }
    dependencies_.liveSources = LiveSourceFactories::withDefaults(std::move(dependencies_.liveSources));
    auto& uninstall = dependencies_.uninstall;
    if (!uninstall.showMessage) {
        uninstall.showMessage = [](const std::string& text) {
            QMessageBox::warning(nullptr, QStringLiteral("Tallybrook"), QString::fromStdString(text));
        };
    }
    if (!uninstall.quit) {
        uninstall.quit = [] {
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        };
    }
    if (!dependencies_.settingsStore) {
        dependencies_.settingsStore = []() -> SettingsStore& {
            return SettingsStore::shared();
        };
    }
    if (!dependencies_.hasVisibleWindow) {
        dependencies_.hasVisibleWindow = [](const std::set<std::string>& excluding) {
            return WindowRouting::hasVisibleWindow(excluding);
        };
    }
    if (!dependencies_.isDashboardVisible) {
        dependencies_.isDashboardVisible = [] {
            return WindowRouting::isVisible("dashboard");
        };
    }

    // The network session and pricing source are owned here; the default price-list fetcher
    // captures the raw source pointer, so it must not be used after this object is destroyed.
    pricingSession_ = std::make_unique<QNetworkAccessManager>();
    pricingSource_ = std::make_unique<LiteLLMPricingSource>(LiteLLMPricingSource::defaultURL(),
                                                            pricingSession_.get(), nullptr, *clock_);
    if (!dependencies_.fetchPriceList) {
        dependencies_.fetchPriceList =
            [source = pricingSource_.get()]() -> QCoro::Task<std::vector<LiteLLMEntry>> {
            auto future = source->fetch();
            co_return co_await future;
        };
    }
    appServer_ = std::move(appServer);
    codexResetCreditsClient_ = std::move(codexResetCreditsClient);

    log_.event("app.environment.init", DeveloperLogLevel::info, "app", {.trigger = "launch"});

    // Queued instead of called directly, so they run only once the event loop turns, after the
    // constructor has returned.
    if (startBackgroundTasks) {
        queueOnMainThread([this] { startBackgroundPolling(); });
        queueOnMainThread([this] { refreshPricingIfStale(86400); });
    }
}

AppEnvironment::~AppEnvironment() = default;

void AppEnvironment::queueOnMainThread(std::function<void()> step) {
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

Environment AppEnvironment::environment() const {
    return dependencies_.environment();
}
Arguments AppEnvironment::arguments() const {
    return dependencies_.arguments();
}

bool AppEnvironment::isLocalQAActive() const {
    return LocalQAEnvironment::activeConfiguration(environment(), arguments()).has_value();
}

// Uses the same fallback as the start record: QA defaults first, then the standard domain; with
// neither, every known provider is enabled and every other field keeps its default.
SettingsStore::Snapshot AppEnvironment::settingsSnapshot() const {
    const Environment env = environment();
    auto defaults = LocalQAEnvironment::userDefaults(env, arguments());
    if (!defaults) {
        defaults = SettingsDomain::standard(env);
    }
    if (!defaults) {
        return SettingsStore::Snapshot{.enabledProviders = SettingsStore::knownProviders()};
    }
    return SettingsStore::snapshot(*defaults);
}

// For {"claude", "codex"} this gives "claude,codex"; an empty set gives "".
std::string AppEnvironment::joinedProviders(const ProviderSet& providers) {
    std::string joined;
    for (const auto& provider : providers) {
        if (!joined.empty()) {
            joined += ',';
        }
        joined += provider;
    }
    return joined;
}

const HistoryRootAuthorizationStore& AppEnvironment::authorizations() const {
    return dependencies_.authorizations();
}

std::shared_ptr<ImportEngine> AppEnvironment::makeCodexEngine(DatabaseManager& database) const {
    const auto distribution = dependencies_.distribution();
    auto codexHome =
        SessionScanner::defaultCodexHome(distribution, authorizations(), environment(), arguments());
    ImportEngine::Dependencies engineDependencies;
    engineDependencies.distribution = dependencies_.distribution;
    return std::make_shared<ImportEngine>(database, std::move(codexHome),
                                          std::make_shared<FoundationSecurityScopedResourceAccessing>(),
                                          std::move(engineDependencies));
}

std::shared_ptr<ClaudeImportEngine> AppEnvironment::makeClaudeEngine(DatabaseManager& database) const {
    const auto distribution = dependencies_.distribution();
    auto roots = ClaudeImportEngine::defaultRoots(distribution, authorizations(), environment(), arguments());
    return std::make_shared<ClaudeImportEngine>(database, std::move(roots),
                                                std::make_shared<FoundationSecurityScopedResourceAccessing>(),
                                                dependencies_.distribution);
}

// A stop reason is checked before the cache, so even an already opened database is refused while
// the data folder is being removed or handed over.
std::pair<std::shared_ptr<DatabaseManager>, std::shared_ptr<ImportEngine>> AppEnvironment::ensureServices() {
    if (const char* reason = stopReason()) {
        // The data folder is about to go, or to pass to a new version:
        // nothing may open or recreate the database.
        throw std::runtime_error(reason);
    }
    if (database_ && importEngine_) {
        return {database_, importEngine_};
    }
    const auto url = DatabaseManager::defaultURL(environment(), arguments());
    const auto operation =
        log_.start("services.init", "app", "lazy", std::nullopt, nullptr, {{"database_path", url.string()}});
    std::shared_ptr<DatabaseManager> database;
    try {
        // An open failure is logged as the failure of the operation and then rethrown to the
        // caller.
        database = std::make_shared<DatabaseManager>(url);
    } catch (...) {
        log_.fail(operation, std::current_exception());
        throw;
    }
    // Both engines are built before anything is assigned, so if building one throws, database_
    // stays unset and the next call tries again from scratch.
    auto codexEngine = makeCodexEngine(*database);
    auto claudeEngine = makeClaudeEngine(*database);
    assign(database_, database, &AppEnvironment::databaseChanged);
    assign(importEngine_, codexEngine, &AppEnvironment::importEngineChanged);
    assign(claudeEngine_, claudeEngine, &AppEnvironment::claudeEngineChanged);
    emit databaseNoticeChanged();
    // Before the database opened, these could only fail to open it (a full
    // disk at launch, say): the open database disproves them.
    for (const auto source : {ErrorSource::menuBar, ErrorSource::dashboard}) {
        errors_.erase(source);
    }
    clearError(ErrorSource::services);
    if (backgroundPollingOwed_) {
        // The owed flag and the stop reason are checked again when the queued call runs, since
        // either may have changed after it was queued.
        queueOnMainThread([this] {
            if (backgroundPollingOwed_ && !stopReason()) {
                startBackgroundPolling();
            }
        });
    }
    if (databaseReadOnlyText()) {
        log_.finish(operation, {{"read_only", true}});
    } else {
        log_.finish(operation);
    }
    return {database_, importEngine_};
}

std::optional<std::string> AppEnvironment::databaseNotice() const {
    // There is a notice only when the database manager reports a copy that was set aside.
    const auto aside = database_ ? database_->setAsideCopy() : std::nullopt;
    if (!aside) {
        return std::nullopt;
    }
    return L10n::databaseSetAside(aside->string());
}

bool AppEnvironment::isDatabaseReadOnly() const {
    return database_ && database_->pool().isReadOnly();
}

std::optional<std::string> AppEnvironment::databaseReadOnlyText() const {
    const auto reason = isDatabaseReadOnly() ? database_->readOnlyReason() : std::nullopt;
    if (!reason) {
        return std::nullopt;
    }
    using Part = DatabaseManager::ReadOnlyReason::Part;
    // Maps the part to its text: file to file, folder to folder, and any other part to database.
    const auto part = reason->part == Part::file     ? L10n::UnwritablePart::file
                      : reason->part == Part::folder ? L10n::UnwritablePart::folder
                                                     : L10n::UnwritablePart::database;
    return L10n::databaseReadOnly(database_->url().string(), part, reason->detail);
}

// A missing or empty text removes the source's entry; in both cases the merged text is rebuilt.
void AppEnvironment::setError(ErrorSource source, std::optional<std::string> text) {
    if (text && !text->empty()) {
        errors_[source] = std::move(*text);
    } else {
        errors_.erase(source);
    }
    showErrors();
}

// Lines come in a fixed order: the storage failure, then read-only, then each source's text in map
// order. A line equal to one already taken is skipped, and with no lines lastError_ becomes empty.
void AppEnvironment::showErrors() {
    std::vector<std::string> lines;
    const auto add = [&lines](const std::optional<std::string>& line) {
        if (line && !line->empty() && std::find(lines.begin(), lines.end(), *line) == lines.end()) {
            lines.push_back(*line);
        }
    };
    add(storageFailureLine());
    add(databaseReadOnlyText());
    for (const auto& [source, text] : errors_) {
        add(text);
    }
    std::optional<std::string> shown;
    for (const auto& line : lines) {
        shown = shown ? *shown + "\n" + line : line;
    }
    assign(lastError_, std::move(shown), &AppEnvironment::lastErrorChanged);
}

// Before the database opens, this gives the path it would open, so storage messages can still name
// the folder.
std::filesystem::path AppEnvironment::databaseFile() const {
    return database_ ? database_->url() : DatabaseManager::defaultURL(environment(), arguments());
}

std::string AppEnvironment::storageFailureLine(int code) const {
    const std::string folder = databaseFile().parent_path().string();
    // SQLITE_IOERR and any code not listed get the generic I/O text.
    switch (code) {
    case SQLITE_FULL:
        return L10n::databaseDiskFull(folder);
    case SQLITE_READONLY:
        return L10n::databaseWriteFailed(folder, L10n::StorageFailureReason::readOnly);
    case SQLITE_CANTOPEN:
        return L10n::databaseWriteFailed(folder, L10n::StorageFailureReason::cannotOpen);
    case SQLITE_PERM:
        return L10n::databaseWriteFailed(folder, L10n::StorageFailureReason::permission);
    default:
        return L10n::databaseWriteFailed(folder, L10n::StorageFailureReason::ioError);
    }
}

std::optional<std::string> AppEnvironment::storageFailureLine() const {
    if (!database_) {
        return std::nullopt;
    }
    DatabasePool& pool = database_->pool();
    // Damage comes before a recorded storage failure, so a damaged database is reported as damaged
    // even if a write has also failed.
    if (pool.isDamaged()) {
        return L10n::databaseDamaged(database_->url().string(), pool.damageCode() == SQLITE_NOTADB,
                                     pool.damageDescription());
    }
    if (const int code = pool.storageFailure(); code != 0) {
        return storageFailureLine(code);
    }
    return std::nullopt;
}

std::string AppEnvironment::describeFailure(const std::exception_ptr& error) const {
    return describeStorageFailure(error).value_or(AppLog::describe(error));
}

// Rethrowing lets the catch clauses sort the error by type; errors of any other type give no
// storage text, and describeFailure then uses the general description.
std::optional<std::string> AppEnvironment::describeStorageFailure(const std::exception_ptr& error) const {
    try {
        std::rethrow_exception(error);
    } catch (const SQLite::Exception& failure) {
        if (const int code = DatabasePool::storageFailureCode(failure); code != 0) {
            return storageFailureLine(code);
        }
        if (DatabasePool::reportsDamage(failure)) {
            // SQLite keeps the primary code in the low byte of an extended code, so masking with
            // 0xff finds SQLITE_NOTADB in either form.
            const int code =
                failure.getErrorCode() > 0 ? failure.getErrorCode() : failure.getExtendedErrorCode();
            return L10n::databaseDamaged(databaseFile().string(), (code & 0xff) == SQLITE_NOTADB,
                                         failure.what());
        }
    } catch (const DatabaseDamagedError&) {
        return storageFailureLine();
    } catch (const DatabaseReadOnlyError&) {
        return databaseReadOnlyText();
    } catch (...) {
    }
    return std::nullopt;
}

// Returns the first listed code whose SQLite message ends the text, and 0 when none does; a text
// shorter than a message can never match it.
int AppEnvironment::storageFailureCodeIn(std::string_view text) {
    for (const int code : {SQLITE_FULL, SQLITE_IOERR, SQLITE_READONLY, SQLITE_CANTOPEN, SQLITE_PERM}) {
        const std::string_view words = sqlite3_errstr(code);
        if (text.size() >= words.size() && text.substr(text.size() - words.size()) == words) {
            return code;
        }
    }
    return 0;
}

void AppEnvironment::startBackgroundPolling() {
    const auto settings = settingsSnapshot();
    log_.event("poller.background.start.request", DeveloperLogLevel::info, "poller",
               {.trigger = "launch",
                .fields = {{"enabled_providers", joinedProviders(settings.enabledProviders)},
                           {"onboarding_done", settings.hasCompletedProviderOnboarding}}});
    // Without finished onboarding no poller starts, and none is owed.
    if (!settings.hasCompletedProviderOnboarding) {
        log_.event("poller.background.start.skip", DeveloperLogLevel::info, "poller",
                   {.trigger = "launch", .result = "skipped", .fields = {{"reason", "onboarding"}}});
        return;
    }
    const auto database = databaseOrReport("poller.background.start.fail", "poller", "launch");
    if (!database) {
        // Started again once the database opens (a full disk that found room).
        backgroundPollingOwed_ = true;
        return;
    }
    backgroundPollingOwed_ = false;
    if (settings.enabledProviders.contains("codex")) {
        startCodexPoller(database);
    }
    if (settings.enabledProviders.contains("claude")) {
        startClaudePoller(database);
    }
    // The Claude file watcher is ensured even when no provider is enabled.
    ensureClaudeFileWatcher();
    if (isLocalQAActive()) {
        log_.event("poller.background.start.skip", DeveloperLogLevel::info, "poller",
                   {.trigger = "launch", .result = "skipped", .fields = {{"reason", "local-qa"}}});
    }
}

// Before the database opens there is nothing to rebuild; the watcher is stopped and started again
// so that it follows the new Claude roots.
void AppEnvironment::reloadHistoryImportRoots() {
    if (!database_) {
        return;
    }
    assign(importEngine_, makeCodexEngine(*database_), &AppEnvironment::importEngineChanged);
    assign(claudeEngine_, makeClaudeEngine(*database_), &AppEnvironment::claudeEngineChanged);
    stopClaudeFileWatcher();
    ensureClaudeFileWatcher();
}

void AppEnvironment::setProviderFilter(ProviderFilter filter) {
    const ProviderFilter old = providerFilter_;
    assign(providerFilter_, filter, &AppEnvironment::providerFilterChanged);
    // The new value is assigned first, and setting the same filter again logs nothing and does not
    // refresh the dashboard.
    if (std::string_view(rawValue(old)) == rawValue(filter)) {
        return;
    }
    log_.event(
        "settings.provider_filter.change", DeveloperLogLevel::info, "settings",
        {.trigger = "user", .fields = {{"old_value", rawValue(old)}, {"new_value", rawValue(filter)}}});
    refreshDashboard("settings", nullptr);
}

void AppEnvironment::setMenuBarUnreachable(bool unreachable) {
    assign(menuBarUnreachable_, unreachable, &AppEnvironment::menuBarUnreachableChanged);
}

// Any exception from ensureServices, including a stop reason, becomes the "services" error and a
// log event named by the caller, and the caller gets null.
std::shared_ptr<DatabaseManager> AppEnvironment::databaseOrReport(const std::string& failEvent,
                                                                  const std::string& category,
                                                                  const std::string& trigger) {
    try {
        return ensureServices().first;
    } catch (...) {
        const auto error = std::current_exception();
        const auto described = AppLog::logError(error);
        setError(ErrorSource::services, describeFailure(error));
        log_.event(failEvent, DeveloperLogLevel::error, category,
                   {.trigger = trigger,
                    .result = "failure",
                    .message = described.description,
                    .fields = {{"error_type", AppLog::typeName(error)},
                               {"error_message", described.userDescription}}});
        return nullptr;
    }
}

} // namespace tb
