/*
 * Turns live readings, the stored Codex quota and the settings into label rows of a tag plus two
 * percentage texts. Each of the three snapshot window types is normalised to a used percent and a
 * reset time. The same shown check and the same window sources feed both rows and nextExpiry, so
 * the next redraw time always refers to windows the rows display.
 */
#include "features/menubar/MenuBarLabelModel.h"

#include "features/shared/Formatters.h"

#include <cmath>

namespace tb {
namespace {

constexpr const char* missing = "--";

// The common form of a quota window: the percent used and the moment it resets.
struct LabelWindow {
    double usedPercent;
    MenuBarLabelModel::WallTime resetAt;
};

std::optional<LabelWindow> live(const std::optional<RateLimitSnapshot::Window>& window) {
    if (!window) {
        return std::nullopt;
    }
    return LabelWindow{window->usedPercent, window->resetAt};
}

// The stored quota names its reset field resetsAt, unlike the two live snapshot types.
std::optional<LabelWindow> stored(const std::optional<CodexQuotaWindow>& window) {
    if (!window) {
        return std::nullopt;
    }
    return LabelWindow{window->usedPercent, window->resetsAt};
}

std::optional<LabelWindow> claude(const std::optional<ClaudeUsageSnapshot::Window>& window) {
    if (!window) {
        return std::nullopt;
    }
    return LabelWindow{window->usedPercent, window->resetAt};
}

bool shown(const MenuBarLabelModel::Inputs& inputs, const std::string& provider) {
    // A provider needs to be both in the icon set and enabled; being in only one of the two hides
    // its row.
    return inputs.iconProviders.contains(provider) && inputs.enabledProviders.contains(provider);
}

// The Codex windows come from the live reading as a whole, or, only without
// one, from the stored quota; the two are never mixed.
std::pair<std::optional<LabelWindow>, std::optional<LabelWindow>>
codexWindows(const MenuBarLabelModel::Inputs& inputs) {
    // Any live reading wins, even when both of its windows are empty, in which case the row shows
    // "--" twice.
    if (inputs.rateLimits) {
        return {live(inputs.rateLimits->primary), live(inputs.rateLimits->secondary)};
    }
    if (inputs.codexQuota) {
        return {stored(inputs.codexQuota->primary), stored(inputs.codexQuota->secondary)};
    }
    return {};
}

std::pair<std::optional<LabelWindow>, std::optional<LabelWindow>>
claudeWindows(const MenuBarLabelModel::Inputs& inputs) {
    if (!inputs.claudeUsage) {
        return {};
    }
    return {claude(inputs.claudeUsage->fiveHour), claude(inputs.claudeUsage->sevenDay)};
}

std::string text(const std::optional<LabelWindow>& window, const MenuBarLabelModel::Inputs& inputs,
                 MenuBarLabelModel::WallTime now) {
    // The comparison is strict: at exactly the reset instant the percent still shows, which is why
    // the scheduler fires 1 ms later.
    if (!window || window->resetAt < now) {
        return missing;
    }
    return MenuBarLabelModel::format(window->usedPercent, inputs.displayMode);
}

} // namespace

std::string MenuBarLabelModel::format(double usedPercent, SettingsStore::QuotaDisplayMode displayMode) {
    // NaN and infinities become 0 before clamping.
    double p = std::isfinite(usedPercent) ? usedPercent : 0;
    // For example, 120 clamps to 100, which reads "0%" in remaining mode.
    p = p < 0 ? 0 : (p >= 100 ? 100 : p);
    if (displayMode == SettingsStore::QuotaDisplayMode::remaining) {
        // For example, 30% used shows as 70% remaining.
        p = 100 - p;
    }
    return Formatters::wholePercent(p);
}

std::vector<MenuBarLabelModel::Row> MenuBarLabelModel::rows(const Inputs& inputs, WallTime now) {
    std::vector<Row> result;
    // Codex is pushed before Claude, so the order of the rows is fixed whatever the order of the
    // sets.
    if (shown(inputs, "codex")) {
        const auto [fiveHour, sevenDay] = codexWindows(inputs);
        result.push_back({"CX", text(fiveHour, inputs, now), text(sevenDay, inputs, now)});
    }
    if (shown(inputs, "claude")) {
        const auto [fiveHour, sevenDay] = claudeWindows(inputs);
        result.push_back({"CC", text(fiveHour, inputs, now), text(sevenDay, inputs, now)});
    }
    return result;
}

std::vector<MenuBarLabelModel::Row>
MenuBarLabelModel::rows(const ProviderSet& iconProviders, const ProviderSet& enabledProviders,
                        const std::optional<RateLimitSnapshot>& rateLimits,
                        const std::optional<ClaudeUsageSnapshot>& claudeUsage,
                        const std::optional<CodexQuotaSnapshot>& codexQuota,
                        SettingsStore::QuotaDisplayMode displayMode, WallTime now) {
    // Packs the loose arguments into Inputs; behaves the same as the other overload.
    return rows(Inputs{iconProviders, enabledProviders, rateLimits, claudeUsage, codexQuota, displayMode},
                now);
}

std::optional<MenuBarLabelModel::WallTime> MenuBarLabelModel::nextExpiry(const Inputs& inputs, WallTime now) {
    std::optional<WallTime> earliest;
    const auto consider = [&](const std::optional<LabelWindow>& window) {
        // Resets already in the past are skipped, and the inclusive >= keeps a reset at exactly
        // now. For example, resets at now+2h and now+5d yield now+2h; a tie keeps the first.
        if (window && window->resetAt >= now && (!earliest || window->resetAt < *earliest)) {
            earliest = window->resetAt;
        }
    };
    if (shown(inputs, "codex")) {
        const auto [fiveHour, sevenDay] = codexWindows(inputs);
        consider(fiveHour);
        consider(sevenDay);
    }
    if (shown(inputs, "claude")) {
        const auto [fiveHour, sevenDay] = claudeWindows(inputs);
        consider(fiveHour);
        consider(sevenDay);
    }
    return earliest;
}

} // namespace tb
