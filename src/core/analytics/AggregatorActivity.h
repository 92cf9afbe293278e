#pragma once

#include "core/analytics/Instant.h"
#include "core/analytics/LocalCalendar.h"
#include "core/analytics/ProviderScope.h"
#include "core/analytics/ReadModels.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace SQLite {
class Database;
}

namespace tb {

// The whole history of a provider scope by local day.
struct ActivitySnapshot {
    std::int64_t lifetimeTokens = 0;
    std::int64_t peakDayTokens = 0;
    // The earliest of the days with the most tokens; absent with no active day.
    std::optional<Instant> peakDay;
    std::int64_t currentStreakDays = 0;
    std::int64_t longestStreakDays = 0;
    // Days whose token total is above 0.
    std::int64_t activeDays = 0;
    // The last heatmap days ending today, oldest first, zero-filled.
    std::vector<DailyPoint> daily;

    bool operator==(const ActivitySnapshot&) const = default;
};

namespace Aggregator {

// Per-day sums keyed by the instant at which the local day starts.
using DayTokens = std::map<Instant, std::int64_t>;
using DayValues = std::map<Instant, double>;

struct Streaks {
    std::int64_t current = 0;
    std::int64_t longest = 0;

    bool operator==(const Streaks&) const = default;
};

ActivitySnapshot fetchActivity(SQLite::Database& db, ProviderFilter provider,
                               const EnabledProviders& enabledProviders, int heatmapDays, Instant now,
                               const LocalCalendar& calendar);

// A run that ended yesterday is still current today.
Streaks streaks(const std::vector<Instant>& activeDays, Instant now, const LocalCalendar& calendar);

// One point per local day from `days` - 1 days before today to today.
std::vector<DailyPoint> dailySeries(const DayTokens& dayTokens, const DayValues& dayValue, int days,
                                    Instant now, const LocalCalendar& calendar);

// The snapshot of per-day sums gathered from the scope's events.
ActivitySnapshot makeActivity(const DayTokens& dayTokens, const DayValues& dayValue,
                              std::int64_t lifetimeTokens, int heatmapDays, Instant now,
                              const LocalCalendar& calendar);

} // namespace Aggregator
} // namespace tb
