/*
 * Turns a provider scope's usage events into the activity snapshot. One scan of usage_events sums
 * tokens and dollar value per local day. makeActivity then derives the lifetime total, peak day,
 * active-day count, streaks and a zero-filled daily series from those two maps. Days are keyed by
 * the instant their local day starts, so the maps iterate oldest first. Token sums saturate
 * instead of overflowing.
 */
#include "core/analytics/AggregatorActivity.h"

#include "core/analytics/AggregatorTimestamp.h"
#include "core/analytics/LocalDayCache.h"
#include "core/analytics/QueryStatement.h"
#include "core/analytics/SaturatingSum.h"

#include <algorithm>
#include <set>

namespace tb::Aggregator {

ActivitySnapshot fetchActivity(SQLite::Database& db, ProviderFilter provider,
                               const EnabledProviders& enabledProviders, int heatmapDays, Instant now,
                               const LocalCalendar& calendar) {
    const ProviderScope scope{provider, enabledProviders};
    QueryStatement query(db, "SELECT timestamp, value_usd, total_tokens FROM usage_events" +
                                 joinedPredicate(scope, "usage_events", " WHERE "));
    const int timestampColumn = query.column("timestamp");
    const int valueColumn = query.column("value_usd");
    const int tokensColumn = query.column("total_tokens");

    LocalDayCache days(calendar);
    DayTokens dayTokens;
    DayValues dayValue;
    std::int64_t lifetimeTokens = 0;
    while (query.step()) {
        const auto time = parseTimestamp(query.text(timestampColumn).value_or(""));
        // A missing or unparsable timestamp drops the row, so it counts toward neither a day nor
        // the lifetime total.
        if (!time) {
            continue;
        }
        // The cache maps each event to its local-day start, so all events of one local day land in
        // one entry.
        const Instant day = days.startOfDay(*time);
        const std::int64_t tokens = query.integerOr(tokensColumn);
        addSaturating(dayTokens[day], tokens);
        dayValue[day] += query.realOr(valueColumn);
        addSaturating(lifetimeTokens, tokens);
    }
    return makeActivity(dayTokens, dayValue, lifetimeTokens, heatmapDays, now, calendar);
}

ActivitySnapshot makeActivity(const DayTokens& dayTokens, const DayValues& dayValue,
                              std::int64_t lifetimeTokens, int heatmapDays, Instant now,
                              const LocalCalendar& calendar) {
    ActivitySnapshot snapshot;
    snapshot.lifetimeTokens = lifetimeTokens;
    std::vector<Instant> active;
    // The map runs oldest first, so a strict comparison keeps the earliest of
    // equal peaks.
    for (const auto& [day, tokens] : dayTokens) {
        // Days with zero or negative tokens are kept out of the active days, the peak and the
        // streaks. Their dollar value still shows in the daily series.
        if (tokens <= 0) {
            continue;
        }
        active.push_back(day);
        if (!snapshot.peakDay || tokens > snapshot.peakDayTokens) {
            snapshot.peakDay = day;
            snapshot.peakDayTokens = tokens;
        }
    }
    snapshot.activeDays = static_cast<std::int64_t>(active.size());
    const Streaks runs = streaks(active, now, calendar);
    snapshot.currentStreakDays = runs.current;
    snapshot.longestStreakDays = runs.longest;
    snapshot.daily = dailySeries(dayTokens, dayValue, heatmapDays, now, calendar);
    return snapshot;
}

Streaks streaks(const std::vector<Instant>& activeDays, Instant now, const LocalCalendar& calendar) {
    if (activeDays.empty()) {
        return {};
    }
    // The set sorts the days and removes duplicates. Normalising to the day start again turns two
    // instants of one day into one entry.
    std::set<Instant> days;
    for (const Instant day : activeDays) {
        days.insert(calendar.startOfDay(day));
    }

    Streaks result;
    // The loop walks consecutive pairs, and a run grows while each day is exactly one calendar day
    // after the one before. For example, days 3, 4, 5, 7 give runs 1, 2, 3, 1 and a longest run of
    // 3.
    std::int64_t run = 1;
    result.longest = 1;
    for (auto previous = days.begin(), current = std::next(previous); current != days.end();
         previous = current++) {
        const auto next = calendar.addingDays(*previous, 1);
        // If the calendar cannot add the day (nullopt), the run breaks as if there were a gap.
        if (next && *next == *current) {
            ++run;
            result.longest = std::max(result.longest, run);
        } else {
            run = 1;
        }
    }

    // The current streak is anchored on today, or else on yesterday; with neither active it stays
    // 0. For example, active days 4, 5, 6 and today 7 anchor on 6, and counting back 6, 5, 4 gives
    // 3.
    const Instant today = calendar.startOfDay(now);
    std::optional<Instant> anchor;
    if (days.count(today) > 0) {
        anchor = today;
    } else if (const auto yesterday = calendar.addingDays(today, -1);
               yesterday && days.count(*yesterday) > 0) {
        anchor = yesterday;
    }
    // Counting back stops at the first inactive day or when the calendar cannot step back.
    for (std::optional<Instant> day = anchor; day && days.count(*day) > 0;
         day = calendar.addingDays(*day, -1)) {
        ++result.current;
    }
    return result;
}

std::vector<DailyPoint> dailySeries(const DayTokens& dayTokens, const DayValues& dayValue, int days,
                                    Instant now, const LocalCalendar& calendar) {
    std::vector<DailyPoint> series;
    // Fewer than one day gives an empty series.
    if (days < 1) {
        return series;
    }
    series.reserve(static_cast<std::size_t>(days));
    // For days = 3 the offsets run -2, -1, 0, so the series ends at today, oldest first.
    for (long offset = -(days - 1); offset <= 0; ++offset) {
        const auto day = calendar.addingDays(now, offset);
        // A day the calendar cannot compute is dropped, so the series can be shorter than `days`.
        if (!day) {
            continue;
        }
        DailyPoint point{*day, 0, 0};
        if (const auto tokens = dayTokens.find(*day); tokens != dayTokens.end()) {
            point.tokens = tokens->second;
        }
        if (const auto value = dayValue.find(*day); value != dayValue.end()) {
            point.valueUSD = value->second;
        }
        series.push_back(point);
    }
    return series;
}

} // namespace tb::Aggregator
