#pragma once

#include "core/analytics/AggregatorActivity.h"
#include "core/analytics/Instant.h"
#include "core/analytics/LocalCalendar.h"
#include "core/analytics/ProviderScope.h"
#include "core/analytics/ReadModels.h"

#include <vector>

namespace SQLite {
class Database;
}

namespace tb::Aggregator {

// The dashboard's figures that read every event of the scope: the overview,
// the all-time model shares, and the series that bucket the events by local
// day (the two daily series, both breakdowns, the months and the activity).
struct DashboardSeries {
    OverviewStats overview;
    std::vector<ModelShare> modelShares;
    std::vector<DailyPoint> daily;
    std::vector<DailyPoint> dailyExtended;
    std::vector<DailyBreakdownPoint> dailyProviderExtended;
    std::vector<DailyBreakdownPoint> dailyModelExtended;
    std::vector<MonthlyPoint> monthly;
    ActivitySnapshot activity;

    bool operator==(const DashboardSeries&) const = default;
};

struct DashboardSeriesLengths {
    int dailyDays = 14;
    int extendedDays = 365;
    int months = 12;
    int heatmapDays = 365;
};

// One scan of the scope's usage (slot rows, and the events of slots that a
// local midnight cuts) feeding every member, with the same result
// as fetchOverview, fetchModelShares (all time), fetchDaily,
// fetchDailyBreakdown, fetchMonthly and fetchActivity run one by one (sums of
// dollars may differ in the last bits by summation order, and model shares of
// equal value come in model-id order): each window keeps the rows its own
// query would select, compared as text against the same bound.
DashboardSeries fetchDashboardSeries(SQLite::Database& db, ProviderFilter provider,
                                     const EnabledProviders& enabledProviders, Instant now,
                                     const LocalCalendar& calendar, DashboardSeriesLengths lengths = {});

} // namespace tb::Aggregator
