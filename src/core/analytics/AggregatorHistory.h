#pragma once

#include "core/analytics/Instant.h"
#include "core/analytics/LocalCalendar.h"
#include "core/analytics/ProviderFilter.h"
#include "core/analytics/ReadModels.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SQLite {
class Database;
}

namespace tb::Aggregator {

// A local day as the half-open interval [lo, hi) of stored timestamp text.
struct LocalDayRange {
    Instant start;
    std::string lo;
    std::string hi;

    bool operator==(const LocalDayRange&) const = default;
};

// The range of a "yyyy-MM-dd" key in the calendar; nothing for a key that
// names no date. 23 or 25 hours on a daylight-saving day.
std::optional<LocalDayRange> localDayRange(std::string_view day, const LocalCalendar& calendar);

// The `limit` most recent local days with events, newest first. Reads the
// events newest first and stops at the first row of a day past the limit.
std::vector<DaySummary> fetchDays(SQLite::Database& db, int limit, ProviderFilter provider,
                                  const LocalCalendar& calendar);

// Nothing when the key names no date or the day has no event under the filter.
std::optional<DayDetail> fetchDayDetail(SQLite::Database& db, std::string_view day, ProviderFilter provider,
                                        const LocalCalendar& calendar);

// One session's events on one day, oldest first.
std::vector<SessionDetail::Event> fetchEventsForSessionOnDay(SQLite::Database& db, std::string_view sessionId,
                                                             std::string_view day,
                                                             const LocalCalendar& calendar);

} // namespace tb::Aggregator
