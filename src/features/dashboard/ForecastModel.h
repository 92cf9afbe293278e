#pragma once

#include "core/analytics/BillingBlocks.h"
#include "core/analytics/DashboardSnapshot.h"
#include "core/analytics/Instant.h"
#include "core/analytics/ProviderFilter.h"
#include "core/claude/ClaudeUsageSnapshot.h"
#include "core/models/RateLimitSnapshot.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tb {

// Whether quota percentages read as used or as remaining.
enum class ForecastDisplayMode { used, remaining };

// The two Codex windows the Forecast card shows: the live reading's when
// there is one (a window it lacks stays absent), else the stored quota's.
struct CodexForecastQuotaSelection {
    struct Window {
        double usedPercent = 0;
        Instant resetsAt;
        bool operator==(const Window&) const = default;
    };
    std::optional<Window> primary;
    std::optional<Window> secondary;

    static CodexForecastQuotaSelection make(const std::optional<RateLimitSnapshot>& live,
                                            const std::optional<CodexQuotaSnapshot>& stored);
    bool operator==(const CodexForecastQuotaSelection&) const = default;
};

// One quota window of a Forecast card, as the card hands it to its row.
struct QuotaProgressRowInput {
    std::string title;
    double usedPercent = 0;
    Instant resetsAt;
    std::optional<CodexBurnRate> burn;
    std::optional<ForecastDisplayMode> displayModeOverride;
    bool operator==(const QuotaProgressRowInput&) const = default;
};

// What one row shows at one moment.
struct QuotaProgressRowState {
    std::string title;
    // "%.0f%%" of the shown percent.
    std::string percentText;
    // The bar, 0 to 1.
    double fraction = 0;
    // Used 80 % or more: red figure and bar.
    bool alert = false;
    std::string trailingText;
    // The exhaustion estimate (drawn red) rather than the reset countdown.
    bool trailingIsEstimate = false;
    bool operator==(const QuotaProgressRowState&) const = default;
};

namespace QuotaProgressRow {
// The row at `now` (it is drawn again every minute).
QuotaProgressRowState render(const QuotaProgressRowInput& row, ForecastDisplayMode settingsMode, Instant now);
// "—" for no time or not a number; else "1d 2h", "2h 5m" or "0m".
std::string formatRemaining(double seconds);
} // namespace QuotaProgressRow

// One provider's card.
struct ForecastCard {
    std::string provider;
    std::string label;
    // The header's help text; absent for none.
    std::optional<std::string> tooltip;
    bool isEmpty = false;
    std::string emptyText;
    std::vector<QuotaProgressRowInput> rows;
    std::optional<std::string> paceText;
    bool operator==(const ForecastCard&) const = default;
};

// The values the dashboard hands to the Forecast section.
struct ForecastInputs {
    std::optional<CodexQuotaSnapshot> codexQuota;
    std::optional<BillingBlocks::Snapshot> blocks;
    std::optional<ClaudeUsageSnapshot> claudeUsage;
    std::optional<RateLimitSnapshot> liveCodexRateLimits;
    ProviderFilter providerFilter = ProviderFilter::all;
    std::set<std::string> enabledProviders;
};

namespace ForecastSection {
std::string title();
ForecastCard codexCard(const ForecastInputs& inputs);
// `now` measures the elapsed part of the billing block when no five-hour
// window is known.
ForecastCard claudeCard(const ForecastInputs& inputs, Instant now);
// Codex first, then Claude, each when the filter and the enabled providers show it.
std::vector<ForecastCard> cards(const ForecastInputs& inputs, Instant now);
} // namespace ForecastSection

} // namespace tb
