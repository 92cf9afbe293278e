#pragma once

#include "core/analytics/AggregatorActivity.h"
#include "core/analytics/ReadModels.h"

#include <optional>
#include <vector>

namespace tb {

// Everything the dashboard shows for one provider scope, from one read. The
// two Codex rate-limit members ignore the scope, except that the Claude-only
// filter leaves them empty.
struct DashboardSnapshot {
    OverviewStats overview;
    // The last 14 and 365 local days.
    std::vector<DailyPoint> daily;
    std::vector<DailyPoint> dailyExtended;
    std::vector<DailyBreakdownPoint> dailyProviderExtended;
    std::vector<DailyBreakdownPoint> dailyModelExtended;
    // The last 12 months.
    std::vector<MonthlyPoint> monthly;
    // All time, the last 30 days, and the 30 days before those.
    std::vector<ModelShare> modelShares;
    std::vector<ModelShare> modelShares30d;
    std::vector<ModelShare> modelSharesPrior30d;
    std::vector<ProviderShare> providerShares30d;
    // The last 24 hours.
    std::vector<RateLimitHistoryPoint> recentRateLimits;
    std::optional<CodexQuotaSnapshot> codexQuota;
    ActivitySnapshot activity;

    bool operator==(const DashboardSnapshot&) const = default;
};

} // namespace tb
