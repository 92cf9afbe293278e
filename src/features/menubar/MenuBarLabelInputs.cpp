#include "features/menubar/MenuBarLabelInputs.h"

#include "app/AppEnvironment.h"

namespace tb {

MenuBarLabelModel::Inputs menuBarLabelInputs(const AppEnvironment& env, const SettingsStore& settings) {
    MenuBarLabelModel::Inputs inputs;
    inputs.iconProviders = settings.menuBarIconProviders();
    inputs.enabledProviders = settings.enabledProviders();
    inputs.rateLimits = env.latestRateLimits();
    inputs.claudeUsage = env.latestClaudeUsage();
    if (const auto& dashboard = env.dashboardSnapshot()) {
        inputs.codexQuota = dashboard->codexQuota;
    }
    inputs.displayMode = settings.quotaDisplayMode();
    return inputs;
}

} // namespace tb
