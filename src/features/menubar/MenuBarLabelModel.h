#pragma once

#include "core/analytics/ReadModels.h"
#include "core/claude/ClaudeUsageSnapshot.h"
#include "core/models/RateLimitSnapshot.h"
#include "services/settings/SettingsStore.h"

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tb {

// What the status item's label says: one row per agent shown in the panel.
struct MenuBarLabelModel {
    struct Row {
        std::string tag;      // "CX" for Codex, "CC" for Claude
        std::string fiveHour; // e.g. "42%", or "--" when the window is missing
        std::string sevenDay; // the weekly window, same form
        friend bool operator==(const Row&, const Row&) = default;
    };

    using WallTime = std::chrono::system_clock::time_point;
    using ProviderSet = std::set<std::string>;

    struct Inputs {
        ProviderSet iconProviders;
        ProviderSet enabledProviders;
        std::optional<RateLimitSnapshot> rateLimits;
        std::optional<ClaudeUsageSnapshot> claudeUsage;
        std::optional<CodexQuotaSnapshot> codexQuota;
        SettingsStore::QuotaDisplayMode displayMode = SettingsStore::QuotaDisplayMode::used;
    };

    // Codex first, then Claude, each only when shown in the panel and
    // tracked. A window whose reset time has passed says "--": its old
    // percentage no longer holds until a new reading arrives.
    static std::vector<Row> rows(const ProviderSet& iconProviders, const ProviderSet& enabledProviders,
                                 const std::optional<RateLimitSnapshot>& rateLimits,
                                 const std::optional<ClaudeUsageSnapshot>& claudeUsage,
                                 const std::optional<CodexQuotaSnapshot>& codexQuota,
                                 SettingsStore::QuotaDisplayMode displayMode, WallTime now);
    static std::vector<Row> rows(const Inputs& inputs, WallTime now);

    // The earliest reset still ahead of `now` among the windows the rows
    // show: when the label must be drawn again although no reading changed.
    static std::optional<WallTime> nextExpiry(const Inputs& inputs, WallTime now);

    // A used percent as label text ("42%"): non-finite reads as 0, clamped
    // to 0...100, flipped in remaining mode, rounded half away from zero.
    static std::string format(double usedPercent, SettingsStore::QuotaDisplayMode displayMode);
};

} // namespace tb
