/*
 * Applies settings to the running app: the codex poll interval, whether windows show a dock icon,
 * which providers' pollers and watchers run, and launch at login. Changes go through the
 * activation policy, the pollers and the login controller; local QA mode skips live sources and
 * system registration.
 */
#include "app/AppEnvironment.h"
#include "app/ApplicationActivation.h"
#include "app/LaunchAtLogin.h"
#include "core/env/LocalQAEnvironment.h"
#include "core/env/SettingsDomain.h"
#include "services/settings/SettingsStore.h"

#include <algorithm>
#include <qcoro/qcorotask.h>

namespace tb {

namespace {
using Policy = ApplicationActivation::Policy;
} // namespace

// Clamped to between 60 seconds and a year: a stored 10 gives 60, 3600 stays 3600, and 10^12 gives
// 31,536,000.
std::chrono::seconds AppEnvironment::codexPollInterval(std::int64_t storedSeconds) {
    // A stored interval has no upper bound, and a huge one would overflow the
    // poller's conversion to a finer unit; the stored value itself is kept.
    constexpr std::int64_t minimum = 60;
    constexpr std::int64_t oneYear = 365LL * 24 * 3600;
    return std::chrono::seconds(std::clamp(storedSeconds, minimum, oneYear));
}

// Only promotes to a regular app when the setting asks for a dock icon; otherwise the current
// policy is left unchanged.
void AppEnvironment::activateForWindow() {
    const bool showDockIcon = dependencies_.settingsStore().showDockIconForWindows();
    log_.event("window.activate", DeveloperLogLevel::info, "ui",
               {.trigger = "user", .fields = {{"show_dock_icon", showDockIcon}}});
    if (dependencies_.settingsStore().showDockIconForWindows()) {
        activation_->setPolicy(Policy::regular);
    }
    // The window being shown asks for focus itself as it maps.
}

void AppEnvironment::demoteToAccessory(const std::set<std::string>& excludingWindowIDs) {
    // Demotes only a regular app whose menu bar is reachable and which has no visible window
    // besides the excluded ones; an unreachable menu bar keeps the dock icon as the way back.
    if (activation_->policy() != Policy::regular || menuBarUnreachable_ ||
        dependencies_.hasVisibleWindow(excludingWindowIDs)) {
        return;
    }
    log_.event("window.demote_to_accessory", DeveloperLogLevel::info, "ui");
    activation_->setPolicy(Policy::accessory);
}

void AppEnvironment::applyDockIconPolicy() {
    // With no window open there is nothing to apply; the policy is set when a window is shown.
    if (!dependencies_.hasVisibleWindow({})) {
        return;
    }
    const bool showDockIcon = dependencies_.settingsStore().showDockIconForWindows();
    log_.event(
        "settings.dock_icon_policy.apply", DeveloperLogLevel::info, "settings",
        {.trigger = "settings", .fields = {{"any_window_open", true}, {"show_dock_icon", showDockIcon}}});
    if (showDockIcon) {
        activation_->setPolicy(Policy::regular);
    } else if (!menuBarUnreachable_) {
        activation_->setPolicy(Policy::accessory);
    }
}

void AppEnvironment::applyEnabledProviders() {
    const auto settings = settingsSnapshot();
    log_.event("settings.enabled_providers.apply", DeveloperLogLevel::info, "settings",
               {.trigger = "settings",
                .fields = {{"enabled_providers", joinedProviders(settings.enabledProviders)}}});
    // In local QA the live sources are stopped whatever the settings say, and the views are
    // refreshed from what is stored.
    if (isLocalQAActive()) {
        stopCodexPoller();
        stopClaudePoller();
        stopClaudeFileWatcher();
        log_.event("settings.enabled_providers.apply.skip_live_sources", DeveloperLogLevel::info, "settings",
                   {.trigger = "settings", .result = "skipped", .fields = {{"reason", "local-qa"}}});
        refreshMenuBar(std::nullopt, "settings", nullptr);
        refreshDashboard("settings", nullptr);
        return;
    }
    const auto database = databaseOrReport("settings.enabled_providers.apply.fail", "settings", "settings");
    // Without a database, pollers and watchers are left as they were, but the filter check and
    // refreshes below still run.
    if (database) {
        if (settings.enabledProviders.contains("codex")) {
            startCodexPoller(database);
        } else {
            stopCodexPoller();
        }
        if (settings.enabledProviders.contains("claude")) {
            startClaudePoller(database);
            ensureClaudeFileWatcher();
        } else {
            stopClaudePoller();
            stopClaudeFileWatcher();
        }
    }
    // A filter naming a provider that is now disabled falls back to all; otherwise the dashboard
    // is refreshed as it stands.
    const bool filterInvalid =
        (providerFilter_ == ProviderFilter::codex && !settings.enabledProviders.contains("codex")) ||
        (providerFilter_ == ProviderFilter::claude && !settings.enabledProviders.contains("claude"));
    if (filterInvalid) {
        setProviderFilter(ProviderFilter::all);
    } else {
        refreshDashboard("settings", nullptr);
    }
    refreshMenuBar(std::nullopt, "settings", nullptr);
}

void AppEnvironment::applySettings() {
    const auto settings = settingsSnapshot();
    log_.event("settings.runtime.apply", DeveloperLogLevel::info, "settings",
               {.trigger = "settings", .fields = {{"poll_interval_seconds", settings.pollIntervalSeconds}}});
    // Without a poller there is nothing to update.
    if (!poller_) {
        return;
    }
    const auto interval = codexPollInterval(settings.pollIntervalSeconds);
    queueOnMainThread([poller = poller_, interval] { poller->updateInterval(interval); });
}

void AppEnvironment::applyLaunchAtLoginPreference() {
    SettingsStore& store = dependencies_.settingsStore();
    // Runs once per process, after the settings file was set aside. The login item's registration
    // on disk replaces the default, except in local QA, where it is not written.
    if (const auto aside = store.settingsSetAsideCopy(); aside && !settingsResetNoted_) {
        settingsResetNoted_ = true;
        // The defaults say "on"; the user may have turned it off before the
        // file was lost, and the login item on disk still tells which.
        const std::optional<bool> registered = launchAtLoginController_->isRegistered();
        if (registered && !isLocalQAActive()) {
            store.setLaunchAtLoginEnabled(*registered);
        }
        log_.event("settings.reset", DeveloperLogLevel::warning, "settings",
                   {.trigger = "launch",
                    .result = "reset",
                    .fields = {{"path", store.defaults()->path().string()},
                               {"set_aside_as", aside->string()},
                               {"launch_at_login", store.launchAtLoginEnabled()}}});
    }
    applyLaunchAtLoginPreference(store.launchAtLoginEnabled(), !isLocalQAActive());
}

void AppEnvironment::applyLaunchAtLoginPreference(bool enabled, bool allowSystemRegistration) {
    // Local QA leaves the system login item untouched.
    if (!allowSystemRegistration) {
        log_.event("settings.launch_at_login.skip", DeveloperLogLevel::info, "settings",
                   {.trigger = "settings", .result = "skipped", .fields = {{"reason", "local-qa"}}});
        return;
    }
    launchAtLoginController_->apply(enabled);
}

} // namespace tb
