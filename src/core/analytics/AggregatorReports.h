#pragma once

#include "core/analytics/Instant.h"
#include "core/analytics/LocalCalendar.h"
#include "core/analytics/ProviderScope.h"
#include "core/analytics/ReadModels.h"

#include <map>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace tb {

// The grouping of a daily breakdown.
enum class TrendBreakdownGrouping { provider, model };

namespace Aggregator {

// Every query takes the open connection of a read the caller started and
// writes nothing. Local days are counted in `calendar`; the rolling 7-, 30-
// and 60-day windows by the database's own clock in UTC.

OverviewStats fetchOverview(SQLite::Database& db, ProviderFilter provider,
                            const EnabledProviders& enabledProviders);

// `days` points, oldest first, ending today; events stamped after today are
// read but not returned.
std::vector<DailyPoint> fetchDaily(SQLite::Database& db, int days, ProviderFilter provider,
                                   const EnabledProviders& enabledProviders, Instant now,
                                   const LocalCalendar& calendar);

// Only days with events, by date and then by label (case-insensitive, in the
// user's locale); no upper bound.
std::vector<DailyBreakdownPoint> fetchDailyBreakdown(SQLite::Database& db, int days,
                                                     TrendBreakdownGrouping grouping, ProviderFilter provider,
                                                     const EnabledProviders& enabledProviders, Instant now,
                                                     const LocalCalendar& calendar);

// `months` points, oldest first, ending with this month.
std::vector<MonthlyPoint> fetchMonthly(SQLite::Database& db, int months, ProviderFilter provider,
                                       const EnabledProviders& enabledProviders, Instant now,
                                       const LocalCalendar& timeZone);

// Every provider with usage, plus "codex" and "claude" always; no scope.
std::map<std::string, ProviderStats> fetchPerProviderStats(SQLite::Database& db);

// Largest spend first, over all time.
std::vector<ModelShare> fetchModelShares(SQLite::Database& db, ProviderFilter provider,
                                         const EnabledProviders& enabledProviders);

// Over [now - sinceDays × 24 h, now - untilDaysAgo × 24 h).
std::vector<ModelShare> fetchModelShares(SQLite::Database& db, ProviderFilter provider, int sinceDays,
                                         int untilDaysAgo, const EnabledProviders& enabledProviders);

// One entry per provider of the scope's zero-fill list, Codex first.
std::vector<ProviderShare> fetchProviderShares30d(SQLite::Database& db, ProviderFilter provider,
                                                  const EnabledProviders& enabledProviders);

// The bound of a local-day window: the start of the day `days` - 1 days
// before today, as stored timestamp text.
std::string localWindowStartText(int days, Instant now, const LocalCalendar& calendar);
// The bound of a window of `months` months ending with this month.
std::string localMonthWindowStartText(int months, Instant now, const LocalCalendar& timeZone);

// Breakdown points in their presentation order.
void sortBreakdown(std::vector<DailyBreakdownPoint>& points);

} // namespace Aggregator
} // namespace tb
