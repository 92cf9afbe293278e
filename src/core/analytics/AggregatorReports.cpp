/*
 * Computes the analytics reports on top of the usage database: overall totals, daily and monthly
 * series, a per-day breakdown, per-provider statistics, and model and provider shares. Queries
 * that filter by provider append the predicate that joinedPredicate derives from a ProviderScope
 * built from the filter and the enabled providers. The day and month series read raw event rows
 * since a local window start, bucket them into local days through LocalDayCache and add tokens
 * with saturation. The rolling-window reports instead sum UsageSlotRows between bounds from
 * rollingBounds, and provider columns read with textOr fall back to "codex".
 */
#include "core/analytics/AggregatorReports.h"

#include "core/analytics/AggregatorActivity.h"
#include "core/analytics/AggregatorTimestamp.h"
#include "core/analytics/AnalyticsRows.h"
#include "core/analytics/LocalDayCache.h"
#include "core/analytics/MonthlyPoints.h"
#include "core/analytics/QueryStatement.h"
#include "core/analytics/SaturatingSum.h"
#include "core/analytics/UnicodeText.h"
#include "core/analytics/UsageSlotRows.h"
#include "core/models/ISO8601.h"

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tb::Aggregator {

namespace {

// Where the calendar cannot form a window start, the window reaches back to
// the most distant past.
constexpr const char* distantPastText = "0001-01-01T00:00:00.000Z";

// Missing or blank text falls back, so an empty or blank model id or provider is grouped under the
// fallback.
std::string normalised(std::optional<std::string_view> text, std::string_view fallback) {
    if (!text || UnicodeText::isBlank(*text)) {
        return std::string(fallback);
    }
    return std::string(*text);
}

// Select list and join for the all-time model share query; callers append the provider predicate
// and the grouping. In SQLite, SUM gives NULL for a group whose values are all NULL, while TOTAL
// always gives a real.
const char* const modelShareColumns =
    "SELECT ue.model_id, COALESCE(pc.display_name, ue.model_id) AS display_name, SUM(ue.value_usd) AS "
    "value_usd, "
    "TOTAL(ue.total_tokens) AS tokens, COUNT(*) AS event_count "
    "FROM usage_events ue LEFT JOIN pricing_catalog pc ON pc.model_id = ue.model_id";

// One provider's value, tokens and distinct session count over a rolling window.
struct WindowSums {
    double value = 0;
    std::int64_t tokens = 0;
    std::int64_t sessions = 0;
};

// Sums slot rows from `bound` onward with no upper bound and no provider predicates, giving one
// entry per provider.
std::map<std::string, WindowSums> windowSums(SQLite::Database& db, const std::string& bound) {
    const UsageSlotRows::Rows rows = UsageSlotRows::between(bound, std::nullopt, "", "");
    QueryStatement query(db, "SELECT provider, COALESCE(SUM(value), 0) AS w_value, TOTAL(tokens) AS "
                             "w_tokens, COUNT(DISTINCT session_id) AS w_sessions FROM " +
                                 rows.sql + " GROUP BY provider");
    rows.bind(query);
    const int providerColumn = query.column("provider");
    const int valueColumn = query.column("w_value");
    const int tokensColumn = query.column("w_tokens");
    const int sessionsColumn = query.column("w_sessions");
    std::map<std::string, WindowSums> sums;
    while (query.step()) {
        sums[query.textOr(providerColumn, "codex")] = {
            query.realOr(valueColumn), query.integerOr(tokensColumn), query.integerOr(sessionsColumn)};
    }
    return sums;
}

} // namespace

// Moves `now` back days − 1 calendar days, so a 7-day window starts six days before now, and
// formats it as fractional ISO 8601; if the calendar cannot form that date the window starts at
// the distant past.
std::string localWindowStartText(int days, Instant now, const LocalCalendar& calendar) {
    if (const auto start = calendar.addingDays(now, -(static_cast<long>(days) - 1))) {
        return ISO8601::fractional.format(*start);
    }
    return distantPastText;
}

// Starts at the current month's start, or at `now` if that cannot be formed, and goes back months
// − 1 months: for 3 months in March the window starts at the start of January.
std::string localMonthWindowStartText(int months, Instant now, const LocalCalendar& timeZone) {
    const auto thisMonth = timeZone.startOfMonth(now).value_or(now);
    if (const auto start = timeZone.addingMonths(thisMonth, -(months - 1))) {
        return ISO8601::fractional.format(*start);
    }
    return distantPastText;
}

// Runs two statements narrowed by the same scope: one aggregate over usage_events for totals and
// the first and last timestamps, and a count of sessions. COALESCE and TOTAL keep the sums at zero
// on an empty table, while MIN and MAX then give no first or last time.
OverviewStats fetchOverview(SQLite::Database& db, ProviderFilter provider,
                            const EnabledProviders& enabledProviders) {
    const ProviderScope scope{provider, enabledProviders};
    OverviewStats overview;
    {
        QueryStatement query(db, "SELECT COALESCE(SUM(value_usd), 0) AS total_value, "
                                 "TOTAL(total_tokens) AS total_tokens, COUNT(*) AS total_events, "
                                 "MIN(timestamp) AS first_at, MAX(timestamp) AS last_at FROM usage_events" +
                                     joinedPredicate(scope, "usage_events", " WHERE "));
        if (query.step()) {
            overview.totalValueUSD = query.realOr(query.column("total_value"));
            overview.totalTokens = query.integerOr(query.column("total_tokens"));
            overview.totalEvents = query.integerOr(query.column("total_events"));
            overview.firstEventAt = query.optionalText(query.column("first_at"));
            overview.lastEventAt = query.optionalText(query.column("last_at"));
        }
    }
    QueryStatement sessions(db, "SELECT COUNT(*) AS c FROM sessions" +
                                    joinedPredicate(scope, "sessions", " WHERE "));
    if (sessions.step()) {
        overview.totalSessions = sessions.integerOr(sessions.column("c"));
    }
    return overview;
}

// A day count below one gives an empty series before any query runs. Events since the window start
// are bucketed by local start of day, unparsable timestamps are skipped, and dailySeries turns the
// per-day sums into the series for `days` days.
std::vector<DailyPoint> fetchDaily(SQLite::Database& db, int days, ProviderFilter provider,
                                   const EnabledProviders& enabledProviders, Instant now,
                                   const LocalCalendar& calendar) {
    if (days < 1) {
        return {};
    }
    const ProviderScope scope{provider, enabledProviders};
    QueryStatement query(db,
                         "SELECT timestamp, value_usd, total_tokens FROM usage_events WHERE timestamp >= ?" +
                             joinedPredicate(scope, "usage_events", " AND "));
    query.bind(1, localWindowStartText(days, now, calendar));
    const int timestampColumn = query.column("timestamp");
    const int valueColumn = query.column("value_usd");
    const int tokensColumn = query.column("total_tokens");
    LocalDayCache dayCache(calendar);
    DayTokens dayTokens;
    DayValues dayValue;
    while (query.step()) {
        const auto time = parseTimestamp(query.text(timestampColumn).value_or(""));
        if (!time) {
            continue;
        }
        const Instant day = dayCache.startOfDay(*time);
        dayValue[day] += query.realOr(valueColumn);
        addSaturating(dayTokens[day], query.integerOr(tokensColumn));
    }
    return dailySeries(dayTokens, dayValue, days, now, calendar);
}

// Sorts by date, then by label in the default locale's collation at secondary strength, or by
// case-folded text when no collator can be made. Sort keys are built once per distinct label: the
// first getSortKey call with no buffer returns the needed length and the second fills it. The sort
// is stable, so labels with equal keys keep the incoming order.
void sortBreakdown(std::vector<DailyBreakdownPoint>& points) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getDefault(), status));
    std::map<std::string, std::string> sortKeys;
    for (const DailyBreakdownPoint& point : points) {
        if (sortKeys.count(point.label) > 0) {
            continue;
        }
        std::string key;
        if (collator && U_SUCCESS(status)) {
            // Secondary strength: letters and accents count, case does not.
            collator->setStrength(icu::Collator::SECONDARY);
            const icu::UnicodeString text = icu::UnicodeString::fromUTF8(point.label);
            const int32_t length = collator->getSortKey(text, nullptr, 0);
            key.resize(static_cast<std::size_t>(length));
            collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), length);
        } else {
            key = UnicodeText::caseFolded(point.label);
        }
        sortKeys.emplace(point.label, std::move(key));
    }
    std::stable_sort(points.begin(), points.end(),
                     [&](const DailyBreakdownPoint& a, const DailyBreakdownPoint& b) {
                         if (a.date != b.date) {
                             return a.date < b.date;
                         }
                         return sortKeys.at(a.label) < sortKeys.at(b.label);
                     });
}

// Groups events since the window start into cells keyed by local day, provider and breakdown key
// (the model id or the provider), so one model used under two providers gives two cells on a day.
// A cell's label comes from its first row and falls back to the key when blank; a blank key or
// provider becomes "unknown".
std::vector<DailyBreakdownPoint> fetchDailyBreakdown(SQLite::Database& db, int days,
                                                     TrendBreakdownGrouping grouping, ProviderFilter provider,
                                                     const EnabledProviders& enabledProviders, Instant now,
                                                     const LocalCalendar& calendar) {
    if (days < 1) {
        return {};
    }
    const ProviderScope scope{provider, enabledProviders};
    const bool byModel = grouping == TrendBreakdownGrouping::model;
    std::string sql = "SELECT ue.timestamp, ue.provider, ue.value_usd, ue.total_tokens, ";
    sql += byModel
               ? "ue.model_id AS breakdown_key, COALESCE(pc.display_name, ue.model_id) AS breakdown_label "
                 "FROM usage_events ue LEFT JOIN pricing_catalog pc ON pc.model_id = ue.model_id"
               : "ue.provider AS breakdown_key, ue.provider AS breakdown_label FROM usage_events ue";
    sql += " WHERE ue.timestamp >= ?" + joinedPredicate(scope, "ue", " AND ");
    QueryStatement query(db, sql);
    query.bind(1, localWindowStartText(days, now, calendar));
    const int timestampColumn = query.column("timestamp");
    const int providerColumn = query.column("provider");
    const int valueColumn = query.column("value_usd");
    const int tokensColumn = query.column("total_tokens");
    const int keyColumn = query.column("breakdown_key");
    const int labelColumn = query.column("breakdown_label");

    struct Cell {
        std::string label;
        double value = 0;
        std::int64_t tokens = 0;
    };
    std::map<std::tuple<Instant, std::string, std::string>, Cell> cells;
    LocalDayCache dayCache(calendar);
    while (query.step()) {
        const auto time = parseTimestamp(query.text(timestampColumn).value_or(""));
        if (!time) {
            continue;
        }
        std::string key = normalised(query.text(keyColumn), "unknown");
        auto [cell, isNew] = cells.try_emplace(
            {dayCache.startOfDay(*time), normalised(query.text(providerColumn), "unknown"), key});
        if (isNew) {
            cell->second.label = normalised(query.text(labelColumn), key);
        }
        cell->second.value += query.realOr(valueColumn);
        addSaturating(cell->second.tokens, query.integerOr(tokensColumn));
    }

    std::vector<DailyBreakdownPoint> points;
    points.reserve(cells.size());
    // The map iterates in (day, provider, key) order, which the stable sort keeps for points with
    // equal date and sort key.
    for (auto& [bucket, cell] : cells) {
        points.push_back({std::get<0>(bucket), std::get<1>(bucket), std::get<2>(bucket),
                          std::move(cell.label), cell.value, cell.tokens});
    }
    sortBreakdown(points);
    return points;
}

// Events since the start of the earliest month are summed per local month. The month of each local
// day is computed once and cached; a day whose month cannot be formed is cached as nothing and its
// events are skipped. Sessions are collected as distinct ids, NULL ids are not counted, and a
// session spanning two months counts in both.
std::vector<MonthlyPoint> fetchMonthly(SQLite::Database& db, int months, ProviderFilter provider,
                                       const EnabledProviders& enabledProviders, Instant now,
                                       const LocalCalendar& timeZone) {
    if (months < 1) {
        return {};
    }
    const ProviderScope scope{provider, enabledProviders};
    QueryStatement query(db, "SELECT timestamp, value_usd, total_tokens, session_id FROM usage_events "
                             "WHERE timestamp >= ?" +
                                 joinedPredicate(scope, "usage_events", " AND "));
    query.bind(1, localMonthWindowStartText(months, now, timeZone));
    const int timestampColumn = query.column("timestamp");
    const int valueColumn = query.column("value_usd");
    const int tokensColumn = query.column("total_tokens");
    const int sessionColumn = query.column("session_id");

    struct Month {
        double value = 0;
        std::int64_t tokens = 0;
        std::set<std::string> sessions;
    };
    std::map<Instant, Month> sums;
    std::map<Instant, std::optional<Instant>> monthOfDay;
    LocalDayCache dayCache(timeZone);
    while (query.step()) {
        const auto time = parseTimestamp(query.text(timestampColumn).value_or(""));
        if (!time) {
            continue;
        }
        const Instant day = dayCache.startOfDay(*time);
        auto [found, isNew] = monthOfDay.try_emplace(day);
        if (isNew) {
            found->second = timeZone.startOfMonth(day);
        }
        if (!found->second) {
            continue;
        }
        Month& month = sums[*found->second];
        month.value += query.realOr(valueColumn);
        addSaturating(month.tokens, query.integerOr(tokensColumn));
        if (const auto session = query.text(sessionColumn)) {
            month.sessions.emplace(*session);
        }
    }

    return monthlyPoints(sums, months, now, timeZone);
}

// Builds one entry per provider in usage_provider_totals with its lifetime totals, session count,
// latest event and 7- and 30-day window sums, then adds a zeroed entry for each known provider
// that has none. Lifetime rows are read out before the other queries run, and providers found only
// in sessions or window sums get no entry of their own.
std::map<std::string, ProviderStats> fetchPerProviderStats(SQLite::Database& db) {
    // The sums from the totals the slot rows keep per provider; the latest
    // event of each provider from the index on provider and timestamp.
    QueryStatement lifetime(
        db, "SELECT provider, value AS total_value, tokens AS total_tokens, events AS total_events, "
            "(SELECT MAX(e.timestamp) FROM usage_events e WHERE e.provider = "
            "usage_provider_totals.provider) AS last_at FROM usage_provider_totals");
    struct Lifetime {
        std::string provider;
        double value;
        std::int64_t tokens;
        std::int64_t events;
        std::optional<std::string> lastAt;
    };
    std::vector<Lifetime> lifetimeRows;
    {
        const int providerColumn = lifetime.column("provider");
        const int valueColumn = lifetime.column("total_value");
        const int tokensColumn = lifetime.column("total_tokens");
        const int eventsColumn = lifetime.column("total_events");
        const int lastColumn = lifetime.column("last_at");
        while (lifetime.step()) {
            lifetimeRows.push_back({lifetime.textOr(providerColumn, "codex"), lifetime.realOr(valueColumn),
                                    lifetime.integerOr(tokensColumn), lifetime.integerOr(eventsColumn),
                                    lifetime.optionalText(lastColumn)});
        }
    }
    // One bound comes back per requested day count, in order, so bounds[0] is the 7-day start and
    // bounds[1] the 30-day start.
    const auto bounds = UsageSlotRows::rollingBounds(db, {7, 30});
    const auto week = windowSums(db, bounds[0]);
    const auto month = windowSums(db, bounds[1]);
    std::map<std::string, std::int64_t> sessionCounts;
    {
        QueryStatement sessions(db, "SELECT provider, COUNT(*) AS c FROM sessions GROUP BY provider");
        const int providerColumn = sessions.column("provider");
        const int countColumn = sessions.column("c");
        while (sessions.step()) {
            sessionCounts[sessions.textOr(providerColumn, "codex")] = sessions.integerOr(countColumn);
        }
    }

    std::map<std::string, ProviderStats> stats;
    for (const Lifetime& row : lifetimeRows) {
        ProviderStats entry;
        entry.provider = row.provider;
        entry.totalValueUSD = row.value;
        entry.totalTokens = row.tokens;
        entry.eventCount = row.events;
        if (const auto count = sessionCounts.find(row.provider); count != sessionCounts.end()) {
            entry.sessionCount = count->second;
        }
        entry.lastActivityAt = row.lastAt;
        if (const auto sums = week.find(row.provider); sums != week.end()) {
            entry.last7dValueUSD = sums->second.value;
            entry.last7dTokens = sums->second.tokens;
            entry.last7dSessionCount = sums->second.sessions;
        }
        if (const auto sums = month.find(row.provider); sums != month.end()) {
            entry.last30dValueUSD = sums->second.value;
            entry.last30dTokens = sums->second.tokens;
            entry.last30dSessionCount = sums->second.sessions;
        }
        stats[row.provider] = entry;
    }
    for (const char* provider : ProviderScope::knownProviders) {
        if (stats.count(provider) == 0) {
            ProviderStats empty;
            empty.provider = provider;
            stats.emplace(provider, empty);
        }
    }
    return stats;
}

// All-time shares: events grouped by model id, largest value first, with the catalogue's display
// name where one exists.
std::vector<ModelShare> fetchModelShares(SQLite::Database& db, ProviderFilter provider,
                                         const EnabledProviders& enabledProviders) {
    const ProviderScope scope{provider, enabledProviders};
    QueryStatement query(db, std::string(modelShareColumns) + joinedPredicate(scope, "ue", " WHERE ") +
                                 " GROUP BY ue.model_id ORDER BY SUM(ue.value_usd) DESC");
    return AnalyticsRows::readModelBreakdown(query);
}

// Shares over slot rows between the bounds for sinceDays and untilDaysAgo, with the scope's
// predicate applied to both the s and e aliases inside the slot-row query; the event count is a
// total of the slot rows' event counts rather than a row count.
std::vector<ModelShare> fetchModelShares(SQLite::Database& db, ProviderFilter provider, int sinceDays,
                                         int untilDaysAgo, const EnabledProviders& enabledProviders) {
    const ProviderScope scope{provider, enabledProviders};
    const auto bounds = UsageSlotRows::rollingBounds(db, {sinceDays, untilDaysAgo});
    const UsageSlotRows::Rows rows = UsageSlotRows::between(
        bounds[0], bounds[1], joinedPredicate(scope, "s", " AND "), joinedPredicate(scope, "e", " AND "));
    QueryStatement query(
        db, "SELECT r.model_id AS model_id, COALESCE(pc.display_name, r.model_id) AS display_name, "
            "SUM(r.value) AS value_usd, TOTAL(r.tokens) AS tokens, TOTAL(r.events) AS event_count FROM " +
                rows.sql +
                " r LEFT JOIN pricing_catalog pc ON pc.model_id = r.model_id GROUP BY r.model_id "
                "ORDER BY SUM(r.value) DESC");
    rows.bind(query);
    return AnalyticsRows::readModelBreakdown(query);
}

// One share per provider in the scope's zero-fill list, in that list's order, with the 30-day sums
// where the provider has slot rows and zeros otherwise; providers that have sums but are not in
// the list are left out.
std::vector<ProviderShare> fetchProviderShares30d(SQLite::Database& db, ProviderFilter provider,
                                                  const EnabledProviders& enabledProviders) {
    const ProviderScope scope{provider, enabledProviders};
    const UsageSlotRows::Rows rows =
        UsageSlotRows::between(UsageSlotRows::rollingBounds(db, {30})[0], std::nullopt,
                               joinedPredicate(scope, "s", " AND "), joinedPredicate(scope, "e", " AND "));
    QueryStatement query(db, "SELECT provider, COALESCE(SUM(value), 0) AS v, TOTAL(tokens) AS tokens "
                             "FROM " +
                                 rows.sql + " GROUP BY provider");
    rows.bind(query);
    const int providerColumn = query.column("provider");
    const int valueColumn = query.column("v");
    const int tokensColumn = query.column("tokens");
    std::map<std::string, std::pair<double, std::int64_t>> sums;
    while (query.step()) {
        sums[query.textOr(providerColumn, "codex")] = {query.realOr(valueColumn),
                                                       query.integerOr(tokensColumn)};
    }
    std::vector<ProviderShare> shares;
    for (const std::string& id : scope.zeroFillProviders()) {
        ProviderShare share{id, 0, 0};
        if (const auto found = sums.find(id); found != sums.end()) {
            share.valueUSD = found->second.first;
            share.tokens = found->second.second;
        }
        shares.push_back(share);
    }
    return shares;
}

} // namespace tb::Aggregator
