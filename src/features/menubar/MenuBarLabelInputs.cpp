/*
 * Collects the status label's inputs from the environment and the settings, then produces its
 * rows. On each call it also schedules one re-render just after the earliest shown window reset,
 * so expiry redraws the label without a new reading.
 */
#include "features/menubar/MenuBarLabelInputs.h"

#include "app/AppEnvironment.h"

namespace tb {

MenuBarLabelModel::Inputs menuBarLabelInputs(const AppEnvironment& env, const SettingsStore& settings) {
    MenuBarLabelModel::Inputs inputs;
    inputs.iconProviders = settings.menuBarIconProviders();
    inputs.enabledProviders = settings.enabledProviders();
    inputs.rateLimits = env.latestRateLimits();
    inputs.claudeUsage = env.latestClaudeUsage();
    // The stored Codex quota is filled only when a dashboard snapshot exists; otherwise it stays
    // empty.
    if (const auto& dashboard = env.dashboardSnapshot()) {
        inputs.codexQuota = dashboard->codexQuota;
    }
    inputs.displayMode = settings.quotaDisplayMode();
    return inputs;
}

MenuBarLabelSource::MenuBarLabelSource(AppEnvironment& env, SettingsStore& settings,
                                       std::function<void()> rerender)
    : env_(env), settings_(settings), rerender_(std::move(rerender)) {}

std::vector<MenuBarLabelModel::Row> MenuBarLabelSource::rows() {
    const auto inputs = menuBarLabelInputs(env_, settings_);
    const auto now = env_.now();
    // Dropping the earlier handle first means each call leaves at most one scheduled call held.
    pending_.reset();
    if (const auto expiry = MenuBarLabelModel::nextExpiry(inputs, now)) {
        // Just past the reset: at the reset instant itself it has not passed.
        const auto delay =
            std::chrono::duration_cast<ServiceClock::Duration>(*expiry - now) + std::chrono::milliseconds(1);
        // The lambda captures this, so the source must outlive the scheduled call; clearing
        // pending_ first makes hasPendingRerender false while rerender runs.
        pending_ = env_.clock().schedule(delay, [this] {
            pending_.reset();
            if (rerender_) {
                rerender_();
            }
        });
    }
    // Uses the same inputs and the same now as the schedule, so the armed reset matches the rows
    // returned.
    return MenuBarLabelModel::rows(inputs, now);
}

} // namespace tb
