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

// The dashboard's event series, which all bucket the same events by local
// day: the two daily series, both breakdowns, the months and the activity.
struct DashboardSeries {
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

// One scan of the scope's events feeding every series, with the same result
// as fetchDaily, fetchDailyBreakdown, fetchMonthly and fetchActivity run one
// by one (sums of dollars may differ in the last bits by summation order):
// each window keeps the rows its own query would select, compared as text
// against the same bound.
DashboardSeries fetchDashboardSeries(SQLite::Database& db, ProviderFilter provider,
                                     const EnabledProviders& enabledProviders, Instant now,
                                     const LocalCalendar& calendar, DashboardSeriesLengths lengths = {});

} // namespace tb::Aggregator
