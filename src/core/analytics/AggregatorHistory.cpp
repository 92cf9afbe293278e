/*
 * Serves the History tab's day queries over local calendar days. localDayRange turns a day key
 * into the day's start instant and a half-open timestamp text range [start, next start).
 * fetchDayDetail and fetchEventsForSessionOnDay bind that range against the usage_events timestamp
 * column. fetchDays instead walks the per-day rows from LocalDayRows and groups them in memory,
 * keeping the newest days up to a limit. A day key the calendar cannot read yields nothing, not an
 * error.
 */
#include "core/analytics/AggregatorHistory.h"

#include "core/analytics/AggregatorTimestamp.h"
#include "core/analytics/AnalyticsRows.h"
#include "core/analytics/LocalDayCache.h"
#include "core/analytics/LocalDayRows.h"
#include "core/analytics/QueryStatement.h"
#include "core/analytics/SaturatingSum.h"
#include "core/analytics/TextInterner.h"
#include "core/models/ISO8601.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace tb::Aggregator {

std::optional<LocalDayRange> localDayRange(std::string_view day, const LocalCalendar& calendar) {
    // A key the calendar cannot read gives no start, and so no range.
    const auto start = calendar.startOfDayKey(day);
    if (!start) {
        return std::nullopt;
    }
    // The upper bound is exclusive: the next local day's start already belongs to the next day.
    const auto end = calendar.addingDays(*start, 1);
    if (!end) {
        return std::nullopt;
    }
    // Both bounds are formatted with ISO8601::fractional and compared as text with >= and <.
    return LocalDayRange{*start, ISO8601::fractional.format(*start), ISO8601::fractional.format(*end)};
}

std::vector<DaySummary> fetchDays(SQLite::Database& db, int limit, ProviderFilter provider,
                                  const LocalCalendar& calendar) {
    // A limit of 0 or less returns no days without reading the database.
    if (limit <= 0) {
        return {};
    }
    // Days are local, so the limit cannot be applied in SQL; the slot rows
    // are few enough to sum every day and keep the newest.
    struct Day {
        Instant start;
        double value = 0;
        std::int64_t tokens = 0;
        std::int64_t events = 0;
        // Interned session ids, so distinct sessions per day are counted as small integers.
        std::unordered_set<int> sessions;
        // The greatest timestamp text seen in the day. It decides the order in which days are
        // kept.
        std::string newest;
    };
    // Keyed by the tick count of the day start.
    std::unordered_map<std::int64_t, Day> sums;
    TextInterner sessions;
    LocalDayCache dayCache(calendar);
    // This scope carries no enabled-providers set, unlike the dashboard's scope, so only the
    // filter narrows the rows.
    LocalDayRows::forEach(db, ProviderScope{provider, std::nullopt}, dayCache,
                          [&](const LocalDayRows::Row& row) {
                              // Rows whose time did not parse add to no day.
                              if (!row.time) {
                                  return;
                              }
                              const Instant dayStart = dayCache.startOfDay(*row.time);
                              Day& sum = sums[dayStart.time_since_epoch().count()];
                              sum.start = dayStart;
                              sum.value += row.value;
                              addSaturating(sum.tokens, row.tokens);
                              addSaturating(sum.events, row.events);
                              sum.sessions.insert(sessions.id(row.sessionId));
                              // A text comparison keeps the greatest timestamp of the day.
                              if (row.timestamp > sum.newest) {
                                  sum.newest = std::string(row.timestamp);
                              }
                          });

    // Newest first, as the stored texts order them.
    std::vector<const Day*> order;
    order.reserve(sums.size());
    for (const auto& [key, day] : sums) {
        order.push_back(&day);
    }
    // kept never exceeds the number of days, so partial_sort stays in range. For example, 40 days
    // with a limit of 30 orders only the first 30.
    const std::size_t kept = std::min(order.size(), static_cast<std::size_t>(limit));
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                      [](const Day* a, const Day* b) {
                          // Days with equal newest text fall back to the later day start first.
                          return a->newest != b->newest ? a->newest > b->newest : a->start > b->start;
                      });
    std::vector<DaySummary> days;
    days.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        const Day& sum = *order[i];
        // The key comes from the calendar's dayKey of the day start. The session count is the
        // number of distinct interned ids.
        days.push_back({calendar.dayKey(sum.start), sum.start, sum.value, sum.tokens, sum.events,
                        static_cast<std::int64_t>(sum.sessions.size())});
    }
    return days;
}

std::optional<DayDetail> fetchDayDetail(SQLite::Database& db, std::string_view day, ProviderFilter provider,
                                        const LocalCalendar& calendar) {
    // An unreadable day key returns nullopt, the same as a day with no events.
    const auto range = localDayRange(day, calendar);
    if (!range) {
        return std::nullopt;
    }
    DayDetail detail;
    {
        QueryStatement totals(db,
                              "SELECT SUM(value_usd) AS value_usd, TOTAL(total_tokens) AS tokens, "
                              "COUNT(*) AS events, COUNT(DISTINCT session_id) AS sessions FROM usage_events "
                              "WHERE timestamp >= ? AND timestamp < ?" +
                                  clause(provider, "usage_events"));
        totals.bind(1, range->lo);
        totals.bind(2, range->hi);
        // An aggregate without GROUP BY still yields one row for an empty range, so the event
        // count below is what detects an empty day.
        if (!totals.step()) {
            return std::nullopt;
        }
        const auto events = totals.integer(totals.column("events"));
        // With no events in range there is no detail, rather than a zero summary.
        if (!events || *events < 1) {
            return std::nullopt;
        }
        // The summary keeps the caller's day text as its key and the range start as its instant.
        detail.summary = {std::string(day),
                          range->start,
                          totals.realOr(totals.column("value_usd")),
                          totals.integerOr(totals.column("tokens")),
                          *events,
                          totals.integerOr(totals.column("sessions"))};
    }
    {
        // A model without a catalog row shows its id as its name. Models are ordered by value,
        // highest first.
        QueryStatement models(db,
                              "SELECT ue.model_id, COALESCE(pc.display_name, ue.model_id) AS display_name, "
                              "SUM(ue.value_usd) AS value_usd, TOTAL(ue.total_tokens) AS tokens, "
                              "COUNT(*) AS event_count FROM usage_events ue "
                              "LEFT JOIN pricing_catalog pc ON pc.model_id = ue.model_id "
                              "WHERE ue.timestamp >= ? AND ue.timestamp < ?" +
                                  clause(provider, "ue") + " GROUP BY ue.model_id ORDER BY value_usd DESC");
        models.bind(1, range->lo);
        models.bind(2, range->hi);
        detail.modelBreakdown = AnalyticsRows::readModelBreakdown(models);
    }
    {
        // The inner join drops events whose session has no sessions row. day_started_at and
        // day_updated_at are the session's first and last events within this day, next to the
        // session's own started_at and updated_at.
        QueryStatement sessions(
            db,
            "SELECT s.session_id, s.title, s.project_name, s.cwd, s.agent_nickname, s.last_model_id, "
            "s.started_at, s.updated_at, s.contains_subagents, MIN(ue.timestamp) AS day_started_at, "
            "MAX(ue.timestamp) AS day_updated_at, SUM(ue.value_usd) AS total_value, "
            "TOTAL(ue.total_tokens) AS total_tokens, COUNT(ue.id) AS event_count, "
            "COALESCE(MAX(ue.model_inferred), 0) AS has_inferred_model FROM usage_events ue "
            "JOIN sessions s ON s.session_id = ue.session_id WHERE ue.timestamp >= ? AND ue.timestamp < ?" +
                clause(provider, "ue") + " GROUP BY s.session_id ORDER BY total_value DESC");
        sessions.bind(1, range->lo);
        sessions.bind(2, range->hi);
        detail.sessions = AnalyticsRows::readSessionRows(sessions, true);
    }
    return detail;
}

std::vector<SessionDetail::Event> fetchEventsForSessionOnDay(SQLite::Database& db, std::string_view sessionId,
                                                             std::string_view day,
                                                             const LocalCalendar& calendar) {
    // An unreadable day key gives an empty list.
    const auto range = localDayRange(day, calendar);
    if (!range) {
        return {};
    }
    QueryStatement query(db,
                         std::string("SELECT ") + AnalyticsRows::eventColumns +
                             " FROM usage_events WHERE session_id = ? AND timestamp >= ? AND timestamp < ?"
                             " ORDER BY timestamp ASC, id ASC");
    query.bind(1, sessionId);
    query.bind(2, range->lo);
    query.bind(3, range->hi);
    return AnalyticsRows::readEvents(query);
}

} // namespace tb::Aggregator
