/*
 * Builds the menu-bar popover's content as a QVariantMap tree for QML. MenuBarPopoverInputs::read
 * copies the environment, settings and update controller into one value, and the static build
 * turns it, with a wall time, into either the lock screen or the provider cards with their Codex
 * and Claude sections. MenuBarContentModel connects to its sources' parameterless signals, marks
 * its content dirty on each, and rebuilds once per event-loop turn, or earlier when QML reads
 * content first. A Claude back-off notice is rendered apart from the content and re-rendered each
 * second through the service clock until its text goes empty.
 */
#include "features/menubar/MenuBarContentModel.h"

#include "app/AppEnvironment.h"
#include "core/l10n/L10n.h"
#include "features/menubar/CodexAdditionalQuotaRows.h"
#include "features/menubar/MenuBarSections.h"
#include "features/menubar/MenuBarTexts.h"
#include "features/shared/Formatters.h"

#include <QCoreApplication>
#include <QMetaProperty>
#include <QVariantList>

namespace tb {
namespace {

using Inputs = MenuBarPopoverInputs;
using WallTime = MenuBarContentModel::WallTime;

// Row for a live Codex window, with a pace label from its used percent, duration and reset time at
// now; stored quota rows get no pace label.
QVariantMap liveRow(const std::string& title, const RateLimitSnapshot::Window& window, const Inputs& inputs,
                    WallTime now) {
    return MenuBarSections::quotaRow(
        title, window.usedPercent, window.resetAt,
        MenuBarSections::paceLabel(window.usedPercent, window.windowDuration, window.resetAt, now),
        inputs.displayMode, now);
}

// Same shape as liveRow, but for ClaudeUsageSnapshot::Window, a separate type with the same
// fields.
QVariantMap claudeRow(const std::string& title, const ClaudeUsageSnapshot::Window& window,
                      const Inputs& inputs, WallTime now) {
    return MenuBarSections::quotaRow(
        title, window.usedPercent, window.resetAt,
        MenuBarSections::paceLabel(window.usedPercent, window.windowDuration, window.resetAt, now),
        inputs.displayMode, now);
}

// Picks the Codex body by precedence: live rate limits, then stored dashboard quota, then reset
// credits alone, then a spinner while refreshing, then the QA notice, then the sign-in notice.
// Only the first three allow the reset-credits row.
QVariantMap codexSection(const Inputs& inputs, WallTime now) {
    QVariantList rows;
    bool withCredits = false;
    QString notice;
    bool spinner = false;
    const auto& stored = inputs.storedCodexQuota;
    if (const auto& live = inputs.latestRateLimits) {
        if (live->primary) {
            rows.push_back(liveRow(MenuBarTexts::fiveHour.get(), *live->primary, inputs, now));
        }
        if (live->secondary) {
            rows.push_back(liveRow(MenuBarTexts::sevenDay.get(), *live->secondary, inputs, now));
        }
        for (const auto& extra : CodexAdditionalQuotaRows::visibleRows(live->additional)) {
            QVariantMap row = liveRow(extra.title, extra.window, inputs, now);
            // Only the additional rows get an "id" key; the 5-hour and 7-day rows above have none.
            row["id"] = qs(extra.id);
            rows.push_back(row);
        }
        withCredits = true;
    } else if (stored && (stored->primary || stored->secondary)) {
        if (stored->primary) {
            // Stored rows pass nullopt for the pace label and read resetsAt, the stored window's
            // own field.
            rows.push_back(MenuBarSections::quotaRow(MenuBarTexts::fiveHour.get(),
                                                     stored->primary->usedPercent, stored->primary->resetsAt,
                                                     std::nullopt, inputs.displayMode, now));
        }
        if (stored->secondary) {
            rows.push_back(MenuBarSections::quotaRow(
                MenuBarTexts::sevenDay.get(), stored->secondary->usedPercent, stored->secondary->resetsAt,
                std::nullopt, inputs.displayMode, now));
        }
        withCredits = true;
    } else if (inputs.latestCodexResetCredits) {
        withCredits = true;
    } else if (inputs.isRefreshingRateLimits) {
        spinner = true;
    } else if (inputs.localQAActive) {
        notice = MenuBarTexts::codexQADisabled.q();
    } else {
        notice = MenuBarTexts::codexSignIn.q();
    }
    // kind, rows, spinner and notice are always present (notice is an empty string when unused);
    // statusNote, resetCredits and hint are added only when they apply.
    QVariantMap section{{"kind", "codex"}, {"rows", rows}, {"spinner", spinner}, {"notice", notice}};
    // The status note gets the live reading's capture time; with only stored data or none it gets
    // no reading time.
    const auto readingAt =
        inputs.latestRateLimits ? std::optional(inputs.latestRateLimits->capturedAt) : std::nullopt;
    if (const auto note =
            MenuBarSections::codexStatusNote(inputs.codexCooldownUntil, readingAt, inputs.codexPollInterval, now)) {
        section["statusNote"] = qs(*note);
    }
    // Needs both a branch that allows credits and a credits snapshot; the spinner and notice
    // branches always leave it false.
    const bool creditsShown = withCredits && inputs.latestCodexResetCredits;
    if (creditsShown) {
        section["resetCredits"] = MenuBarSections::resetCreditsRow(*inputs.latestCodexResetCredits);
    }
    // As the Claude card tells its failures: with cards on screen only a
    // failure that asks the user to sign in; without them every failure.
    if (const auto& error = inputs.lastCodexResetCreditsError;
        error && (!creditsShown || MenuBarSections::codexResetCreditsErrorIsAuthClass(*error))) {
        section["hint"] =
            QVariantMap{{"text", qs(MenuBarSections::codexResetCreditsErrorHint(*error))}, {"help", qs(*error)}};
    }
    return section;
}

// Claude hint: the short text from claudeErrorHint, with the raw error as its help text.
QVariantMap hint(const std::string& error) {
    return {{"text", qs(MenuBarSections::claudeErrorHint(error))}, {"help", qs(error)}};
}

// Claude body when there is no usable usage snapshot, built from local stats and billing blocks:
// the current block row, or a no-active-block line when events exist; then last-7-days spend and
// tokens, or a prompt to run a session when there are no events.
QVariantMap claudeFallback(const Inputs& inputs, const ProviderStats& stats,
                           const BillingBlocks::Snapshot& blocks, WallTime now) {
    QVariantMap fallback;
    if (blocks.currentBlock) {
        fallback["block"] = MenuBarSections::claude5hRow(*blocks.currentBlock, blocks.burnRate,
                                                         blocks.projection, inputs.tokenFormatLocale, now);
    } else if (stats.eventCount > 0) {
        fallback["noBlockText"] = MenuBarTexts::noActiveBlock.q();
    }
    if (stats.eventCount >= 1) {
        fallback["sevenDay"] = QVariantMap{
            {"label", MenuBarTexts::last7Days.q()},
            {"valueText", qs(Formatters::currencyUSD(stats.last7dValueUSD))},
            {"tokensText",
             qs("· " + Formatters::compactInteger(stats.last7dTokens, inputs.tokenFormatLocale))},
        };
    } else {
        fallback["noDataText"] = MenuBarTexts::runClaudeSession.q();
    }
    return fallback;
}

// usable needs fiveHour, staleFiveHour or sevenDay; a snapshot holding only the Opus or Sonnet
// windows goes to the fallback.
QVariantMap claudeSection(const Inputs& inputs, const ProviderStats& stats,
                          const BillingBlocks::Snapshot& blocks, WallTime now) {
    QVariantMap section{{"kind", "claude"}};
    const auto& usage = inputs.latestClaudeUsage;
    const bool usable = usage && (usage->fiveHour || usage->staleFiveHour || usage->sevenDay);
    section["usage"] = usable;
    if (usable) {
        QVariantList rows;
        // A fresh five-hour window wins over a stale one; with neither, but a seven-day window, an
        // idle line takes the five-hour row's place.
        if (const auto& five = usage->fiveHour ? usage->fiveHour : usage->staleFiveHour) {
            rows.push_back(claudeRow(MenuBarTexts::fiveHour.get(), *five, inputs, now));
        } else if (usage->sevenDay) {
            section["idleRow"] = QVariantMap{{"title", MenuBarTexts::fiveHour.q()},
                                             {"text", MenuBarTexts::noActivityInWindow.q()}};
        }
        if (usage->sevenDay) {
            rows.push_back(claudeRow(MenuBarTexts::sevenDay.get(), *usage->sevenDay, inputs, now));
        }
        // Per-model seven-day rows show only above 0.5 % used, the same threshold as Codex
        // additional limits.
        if (usage->sevenDayOpus && usage->sevenDayOpus->usedPercent > 0.5) {
            rows.push_back(claudeRow(MenuBarTexts::sevenDayOpus.get(), *usage->sevenDayOpus, inputs, now));
        }
        if (usage->sevenDaySonnet && usage->sevenDaySonnet->usedPercent > 0.5) {
            rows.push_back(
                claudeRow(MenuBarTexts::sevenDaySonnet.get(), *usage->sevenDaySonnet, inputs, now));
        }
        section["rows"] = rows;
        // With usage rows on screen only an auth-class error earns a hint; in the fallback branch
        // any error does.
        if (inputs.lastClaudeUsageError && inputs.lastClaudeUsageErrorIsAuthClass) {
            section["hint"] = hint(*inputs.lastClaudeUsageError);
        }
    } else {
        section["fallback"] = claudeFallback(inputs, stats, blocks, now);
        if (inputs.lastClaudeUsageError) {
            section["hint"] = hint(*inputs.lastClaudeUsageError);
        }
    }
    return section;
}

// Takes the shared provider card map and puts the provider's section under "tail".
QVariantMap card(const std::string& label, const std::string& accent, const ProviderStats& stats,
                 QVariantMap tail, const Inputs& inputs) {
    QVariantMap map =
        MenuBarSections::providerCard(label, accent, stats, inputs.headlineWindow, inputs.tokenFormatLocale);
    map["tail"] = std::move(tail);
    return map;
}

// Reads a property as text; a null object, an invalid or null variant and an empty string all give
// nullopt.
std::optional<std::string> textProperty(const QObject* object, const char* name) {
    if (!object) {
        return std::nullopt;
    }
    const QVariant value = object->property(name);
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    const QString text = value.toString();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text.toStdString();
}

// The updater's updateAvailability object, or null when there is no updater or the property holds
// no QObject.
QObject* availabilityOf(const QObject* updater) {
    return updater ? updater->property("updateAvailability").value<QObject*>() : nullptr;
}

} // namespace

// Copies each value once, so build works from one moment. The stored Codex quota comes from the
// dashboard snapshot and stays empty without one. A non-empty primaryAction sets its flag even
// when the version is absent.
MenuBarPopoverInputs MenuBarPopoverInputs::read(const AppEnvironment& env, const SettingsStore& settings,
                                                const QObject* updater) {
    MenuBarPopoverInputs inputs;
    inputs.hasCompletedProviderOnboarding = settings.hasCompletedProviderOnboarding();
    inputs.enabledProviders = settings.enabledProviders();
    inputs.headlineWindow = settings.menuBarHeadlineWindow();
    inputs.tokenFormatLocale = settings.tokenFormatLocale();
    inputs.displayMode = settings.quotaDisplayMode();
    inputs.menuBarSnapshot = env.menuBarSnapshot();
    inputs.isLoadingMenuBar = env.isLoadingMenuBar();
    inputs.scanProgress = env.scanProgress();
    inputs.isScanning = env.isScanning();
    inputs.lastError = env.lastError();
    inputs.databaseNotice = env.databaseNotice();
    inputs.latestRateLimits = env.latestRateLimits();
    if (const auto& dashboard = env.dashboardSnapshot()) {
        inputs.storedCodexQuota = dashboard->codexQuota;
    }
    inputs.latestCodexResetCredits = env.latestCodexResetCredits();
    inputs.lastCodexResetCreditsError = env.lastCodexResetCreditsError();
    inputs.isRefreshingRateLimits = env.isRefreshingRateLimits();
    inputs.localQAActive = env.isLocalQAActive();
    inputs.codexCooldownUntil = env.codexCooldownUntil();
    inputs.codexPollInterval = AppEnvironment::codexPollInterval(settings.pollIntervalSeconds());
    inputs.latestClaudeUsage = env.latestClaudeUsage();
    inputs.lastClaudeUsageError = env.lastClaudeUsageError();
    inputs.lastClaudeUsageErrorIsAuthClass = env.lastClaudeUsageErrorIsAuthClass();
    inputs.latestClaudeUsageCooldownUntil = env.latestClaudeUsageCooldownUntil();
    const QObject* availability = availabilityOf(updater);
    inputs.updateVersion = textProperty(availability, "version");
    inputs.updateHasPrimaryAction = textProperty(availability, "primaryAction").has_value();
    return inputs;
}

// Before onboarding the map is in lock mode; after it, providerArea is "cards" when a snapshot
// exists, else "failure" when no load runs and an error is set, else "loading".
QVariantMap MenuBarContentModel::build(const MenuBarPopoverInputs& inputs, WallTime now) {
    // showBadge uses both flags, while the badge gets only the version, so a primary action with
    // no version still shows a badge.
    QVariantMap content{
        {"mode", inputs.hasCompletedProviderOnboarding ? "content" : "lock"},
        {"title", MenuBarTexts::productName.q()},
        {"showSpinner", inputs.isLoadingMenuBar},
        {"showBadge", inputs.updateVersion.has_value() || inputs.updateHasPrimaryAction},
        {"badge", MenuBarSections::updateBadge(inputs.updateVersion)},
        {"quitLabel", MenuBarTexts::quit.q()},
    };
    // Returns early: lock mode sets no cards, scan, refresh or navigation keys.
    if (!inputs.hasCompletedProviderOnboarding) {
        content["lockTitle"] = MenuBarTexts::setupNotFinished.q();
        content["lockBody"] = qs(L10n::setupNotCompleteBody());
        content["openSetupLabel"] = MenuBarTexts::openSetup.q();
        return content;
    }
    QVariantList cards;
    // Cards appear only for enabled providers, Codex before Claude; with a snapshot but neither
    // enabled, providerArea is still "cards" and the list is empty.
    if (const auto& snapshot = inputs.menuBarSnapshot) {
        content["providerArea"] = "cards";
        if (inputs.enabledProviders.contains("codex")) {
            cards.push_back(card("Codex", "blue", snapshot->codex, codexSection(inputs, now), inputs));
        }
        if (inputs.enabledProviders.contains("claude")) {
            cards.push_back(card("Claude", "orange", snapshot->claude,
                                 claudeSection(inputs, snapshot->claude, snapshot->anthropicBlocks, now),
                                 inputs));
        }
        // The figures are shown, but the user must still hear why they may
        // be short or stale.
        if (inputs.lastError) {
            content["errorLine"] = qs(*inputs.lastError);
        }
    } else if (!inputs.isLoadingMenuBar && inputs.lastError) {
        // No snapshot is coming: the last load failed. Saying "Loading…" here
        // would show a failure as progress.
        content["providerArea"] = "failure";
        content["failureText"] = MenuBarTexts::loadFailed.q();
        // Why, in the line itself: a tooltip is found by few.
        content["failureDetail"] = qs(*inputs.lastError);
    } else {
        // Covers a load in progress as well as no snapshot with no error yet.
        content["providerArea"] = "loading";
        content["loadingText"] = MenuBarTexts::loading.q();
    }
    if (inputs.databaseNotice) {
        content["noticeLine"] = qs(*inputs.databaseNotice);
    }
    // Always set after onboarding; the list is empty outside the cards branch.
    content["cards"] = cards;
    content["scan"] = MenuBarSections::scanStatus(inputs.scanProgress);
    // Disabled while scanning, as refresh() also ignores presses then.
    content["refreshLabel"] = inputs.isScanning ? MenuBarTexts::refreshing.q() : MenuBarTexts::refresh.q();
    content["refreshEnabled"] = !inputs.isScanning;
    content["dashboardLabel"] = MenuBarTexts::openDashboard.q();
    content["settingsLabel"] = MenuBarTexts::settings.q();
    return content;
}

// Defaults to the live window actions and to quitting the application.
MenuBarContentModel::MenuBarContentModel(QObject* parent)
    : QObject(parent), windowActions_(MenuBarWindowActions::live), quit_([] { QCoreApplication::quit(); }) {}

MenuBarContentModel::~MenuBarContentModel() = default;

QObject* MenuBarContentModel::environment() const {
    return environment_.data();
}

// An object that is not an AppEnvironment becomes null through qobject_cast; either way the
// sources are rewired and the content rebuilt.
void MenuBarContentModel::setEnvironment(QObject* environment) {
    environment_ = qobject_cast<AppEnvironment*>(environment);
    connectSources();
}

QObject* MenuBarContentModel::settings() const {
    return settings_.data();
}

void MenuBarContentModel::setSettings(QObject* settings) {
    settings_ = qobject_cast<SettingsStore*>(settings);
    connectSources();
}

void MenuBarContentModel::setUpdater(QObject* updater) {
    updater_ = updater;
    connectSources();
}

// Drops every earlier connection first, so repeated setter calls never double them.
void MenuBarContentModel::connectSources() {
    for (const auto& connection : connections_) {
        disconnect(connection);
    }
    connections_.clear();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("sourceChanged()"));
    // Every change signal of a source rebuilds: the view reads most of them.
    const auto watchAll = [&](QObject* source) {
        if (!source) {
            return;
        }
        const QMetaObject* meta = source->metaObject();
        // Starting past QObject's own methods skips its built-in signals; only the subclass
        // signals with no parameters are connected to sourceChanged.
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal && method.parameterCount() == 0) {
                connections_.push_back(connect(source, method, this, slot));
            }
        }
    };
    watchAll(environment_);
    watchAll(settings_);
    watchAll(updater_);
    // The availability object is watched too, and kept so sourceChanged can tell when the updater
    // swaps it.
    availability_ = availabilityOf(updater_);
    watchAll(availability_);
    // Announces the new sources, then rebuilds right away rather than in a queued turn.
    emit sourcesChanged();
    rebuild();
}

void MenuBarContentModel::sourceChanged() {
    // When the updater now reports another availability object, everything is rewired and rebuilt
    // at once instead of queued.
    if (updater_ && availabilityOf(updater_) != availability_) {
        connectSources();
        return;
    }
    // A scan publishes its progress file by file, often many times in one
    // turn of the event loop: the content is built once per turn, or when it
    // is read before then.
    dirty_ = true;
    // A rebuild is already queued; dirty_ tells it to build.
    if (rebuildQueued_) {
        return;
    }
    rebuildQueued_ = true;
    // Runs after the current burst. E.g. ten progress signals, then one content() read: the read
    // builds once, so the queued call finds dirty_ false and only sends the pending
    // contentChanged.
    QMetaObject::invokeMethod(
        this,
        [this] {
            rebuildQueued_ = false;
            if (dirty_) {
                rebuild();
            } else if (builtUnannounced_) {
                builtUnannounced_ = false;
                emit contentChanged();
            }
        },
        Qt::QueuedConnection);
}

// A read while dirty builds on the spot through const_cast and marks the result unannounced, so
// the queued call announces it without building again.
QVariantMap MenuBarContentModel::content() const {
    if (dirty_) {
        auto* self = const_cast<MenuBarContentModel*>(this);
        self->buildNow();
        self->builtUnannounced_ = true;
    }
    return content_;
}

// Every build and notice tick reads time from the environment's clock when one is set, else from
// the system clock.
ServiceClock& MenuBarContentModel::clock() const {
    return environment_ ? environment_->clock() : ServiceClock::system();
}

// Until environment and settings are both set this neither builds nor emits; otherwise it builds,
// clears any unannounced build and announces.
void MenuBarContentModel::rebuild() {
    if (!environment_ || !settings_) {
        return;
    }
    buildNow();
    builtUnannounced_ = false;
    emit contentChanged();
}

// dirty_ is cleared before the source check, so a read without sources keeps the old content and
// does not retry until the next change.
void MenuBarContentModel::buildNow() {
    dirty_ = false;
    if (!environment_ || !settings_) {
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    // The wall time comes from the clock; steady_clock only measures lastBuildDuration.
    const WallTime now = clock().now();
    const MenuBarPopoverInputs inputs = MenuBarPopoverInputs::read(*environment_, *settings_, updater_);
    content_ = build(inputs, now);

    // Each build drops the running notice timer and decides anew whether the Claude back-off
    // notice applies.
    noticeTick_.reset();
    noticeUntil_.reset();
    // The notice runs only when the Claude card is on screen (onboarded, snapshot present, Claude
    // enabled) and the cooldown ends after now.
    const bool claudeShown = inputs.hasCompletedProviderOnboarding && inputs.menuBarSnapshot &&
                             inputs.enabledProviders.contains("claude");
    if (claudeShown && inputs.latestClaudeUsageCooldownUntil &&
        *inputs.latestClaudeUsageCooldownUntil > now) {
        noticeUntil_ = inputs.latestClaudeUsageCooldownUntil;
        noticeLastReading_ =
            inputs.latestClaudeUsage ? std::optional(inputs.latestClaudeUsage->capturedAt) : std::nullopt;
    }
    lastBuildDuration_ = std::chrono::steady_clock::now() - started;
    // The duration is taken before tickNotice, so it excludes rendering the notice.
    tickNotice();
}

// Without a cooldown the notice clears. Otherwise it renders the text for the current time and,
// while text remains, schedules itself one second later, replacing the previous scheduled call;
// once the text is empty the call is dropped and the ticking ends.
void MenuBarContentModel::tickNotice() {
    if (!noticeUntil_) {
        setClaudeNotice({});
        return;
    }
    const auto text =
        MenuBarSections::claudeRateLimitNotice(*noticeUntil_, noticeLastReading_, clock().now());
    setClaudeNotice(text ? qs(*text) : QString());
    if (text) {
        noticeTick_ = clock().schedule(std::chrono::seconds(1), [this] { tickNotice(); });
    } else {
        noticeTick_.reset();
    }
}

// Emits only on a real change, so ticks that give the same text stay silent.
void MenuBarContentModel::setClaudeNotice(const QString& notice) {
    if (notice != claudeNotice_) {
        claudeNotice_ = notice;
        emit claudeNoticeChanged();
    }
}

// A manual refresh is ignored without sources, before onboarding, and while a scan already runs.
void MenuBarContentModel::refresh() {
    if (environment_ && settings_ && settings_->hasCompletedProviderOnboarding() &&
        !environment_->isScanning()) {
        environment_->refreshAll(false, "manual");
    }
}

// setQuitAction can leave quit_ empty; then this does nothing.
void MenuBarContentModel::quit() {
    if (quit_) {
        quit_();
    }
}

// Setup opens only while onboarding is unfinished; the dashboard and settings buttons need the
// opposite.
void MenuBarContentModel::openSetup() {
    if (environment_ && settings_ && !settings_->hasCompletedProviderOnboarding()) {
        windowActions_(*environment_).requestWindow("onboarding");
    }
}

// Asks for the dashboard window, then for a dashboard refresh, both through one actions value from
// the factory.
void MenuBarContentModel::openDashboard() {
    if (environment_ && settings_ && settings_->hasCompletedProviderOnboarding()) {
        const MenuBarWindowActions actions = windowActions_(*environment_);
        actions.requestWindow("dashboard");
        actions.refreshDashboard();
    }
}

void MenuBarContentModel::openSettings() {
    if (environment_ && settings_ && settings_->hasCompletedProviderOnboarding()) {
        windowActions_(*environment_).requestWindow("settings");
    }
}

// Invoked by name through the meta-object system, so the updater can be any QObject with an
// invokable installAvailableUpdate; without an updater nothing happens.
void MenuBarContentModel::installUpdate() {
    if (updater_) {
        QMetaObject::invokeMethod(updater_, "installAvailableUpdate");
    }
}

} // namespace tb
