/*
 * Builds every dashboard figure that needs the scope's whole history from one pass of
 * LocalDayRows::forEach. Each row first adds to the overview and to per-model sums. Rows with a
 * readable time are then bucketed by local day through a LocalDayCache. Their stored text is
 * compared against three window bounds to decide which daily, extended, breakdown and monthly sums
 * they join. Providers, models, labels and sessions are interned to small integer ids, so the
 * per-row maps key on ints. After the scan, two more queries fill the first and last timestamps
 * and the session count, and the sums become the result's series.
 */
#include "core/analytics/DashboardSeries.h"

#include "core/analytics/AggregatorReports.h"
#include "core/analytics/AggregatorTimestamp.h"
#include "core/analytics/LocalDayCache.h"
#include "core/analytics/LocalDayRows.h"
#include "core/analytics/MonthlyPoints.h"
#include "core/analytics/QueryStatement.h"
#include "core/analytics/SaturatingSum.h"
#include "core/analytics/TextInterner.h"
#include "core/analytics/UnicodeText.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace tb::Aggregator {

namespace {

// A missing or blank text gives the fallback; any other text is copied unchanged. For example, an
// absent model with fallback "unknown" gives "unknown".
std::string normalised(std::optional<std::string_view> text, std::string_view fallback) {
    if (!text || UnicodeText::isBlank(*text)) {
        return std::string(fallback);
    }
    return std::string(*text);
}

// One local day's sums: the all-time totals, plus the parts of them that fell inside the daily and
// the extended windows. month is looked up on the day's first row inside the month window and
// reused by that day's later rows.
struct DaySums {
    Instant day;
    std::int64_t tokens = 0;
    double value = 0;
    std::int64_t dailyTokens = 0;
    double dailyValue = 0;
    std::int64_t extendedTokens = 0;
    double extendedValue = 0;
    std::optional<Instant> month;
};

// day indexes the days vector; provider and key are ids in the texts interner. For the provider
// breakdown, key repeats provider.
struct CellKey {
    std::size_t day;
    int provider;
    int key;
    bool operator==(const CellKey&) const = default;
};

struct CellKeyHash {
    // Mixes the three fields into one hash. Equal hashes only cost lookup time, because operator==
    // decides the match.
    std::size_t operator()(const CellKey& key) const {
        return (key.day * 0x9E3779B97F4A7C15ull) ^ (static_cast<std::size_t>(key.provider) << 40) ^
               static_cast<std::size_t>(key.key);
    }
};

struct Cell {
    // label is a texts id taken from the first add of the cell; value and tokens accumulate over
    // every add.
    int label = 0;
    double value = 0;
    std::int64_t tokens = 0;
};

// A grouping's cells in first-seen order, labels as interned texts.
struct Breakdown {
    // Maps a key to its position in cells, so lookups are hashed while cells keeps first-seen
    // order.
    std::unordered_map<CellKey, std::size_t, CellKeyHash> index;
    std::vector<std::pair<CellKey, Cell>> cells;

    void add(CellKey key, int label, double value, std::int64_t tokens) {
        // try_emplace offers cells.size() as the position, which only a new key takes. A new key
        // appends a zeroed cell whose label never changes; every call, new or not, then adds into
        // the cell. Two rows for provider 3 on day index 0 thus end up summed in one cell.
        auto [found, isNew] = index.try_emplace(key, cells.size());
        if (isNew) {
            cells.push_back({key, Cell{label, 0, 0}});
        }
        Cell& cell = cells[found->second].second;
        cell.value += value;
        addSaturating(cell.tokens, tokens);
    }
};

struct MonthSums {
    double value = 0;
    std::int64_t tokens = 0;
    // A set of interned session ids, so a session counts once per month however many rows it has.
    std::unordered_set<int> sessions;
};

struct ModelSums {
    double value = 0;
    std::int64_t tokens = 0;
    // Indexed by model id. Entries created by resize for ids not yet seen stay at zero events and
    // are skipped when shares are built.
    std::int64_t events = 0;
};

using CatalogueNames =
    std::unordered_map<std::string, std::optional<std::string>, TextInterner::Hash, std::equal_to<>>;

// The catalogue's labels, read once instead of joined per event.
CatalogueNames readCatalogueNames(SQLite::Database& db) {
    CatalogueNames names;
    QueryStatement catalogue(db, "SELECT model_id, display_name FROM pricing_catalog");
    const int modelColumn = catalogue.column("model_id");
    const int nameColumn = catalogue.column("display_name");
    // Rows with a null model_id are dropped. For a repeated model_id, emplace keeps the first. A
    // null display_name is stored as empty, so catalogueLabel falls back to the model id.
    while (catalogue.step()) {
        if (const auto model = catalogue.text(modelColumn)) {
            names.emplace(std::string(*model), catalogue.optionalText(nameColumn));
        }
    }
    return names;
}

// COALESCE(pc.display_name, ue.model_id) of the joined queries.
std::optional<std::string_view> catalogueLabel(const CatalogueNames& names,
                                               std::optional<std::string_view> model) {
    if (model) {
        // A catalogue row without a display name falls through to the model text itself.
        if (const auto found = names.find(*model); found != names.end() && found->second) {
            return *found->second;
        }
    }
    return model;
}

// Largest spend first; equal spends in model-id order.
std::vector<ModelShare> modelSharesFrom(const std::vector<ModelSums>& sums, const TextInterner& models,
                                        const CatalogueNames& names) {
    std::vector<ModelShare> shares;
    for (std::size_t id = 0; id < sums.size(); ++id) {
        // Ids whose rows carried no events get no share.
        if (sums[id].events == 0) {
            continue;
        }
        const auto model = models.text(static_cast<int>(id));
        // A null model text shows as "unknown" for the id and "Unknown" for the label.
        shares.push_back({std::string(model.value_or("unknown")),
                          std::string(catalogueLabel(names, model).value_or("Unknown")), sums[id].value,
                          sums[id].tokens, sums[id].events});
    }
    std::sort(shares.begin(), shares.end(), [](const ModelShare& a, const ModelShare& b) {
        return a.valueUSD != b.valueUSD ? a.valueUSD > b.valueUSD : a.modelId < b.modelId;
    });
    return shares;
}

// Turns each cell's day index and text ids back into values. The result is sorted by date,
// provider and key before sortBreakdown applies its own order.
std::vector<DailyBreakdownPoint> breakdownPoints(const Breakdown& breakdown, const std::vector<DaySums>& days,
                                                 const TextInterner& texts) {
    std::vector<DailyBreakdownPoint> points;
    points.reserve(breakdown.cells.size());
    for (const auto& [key, cell] : breakdown.cells) {
        points.push_back({days[key.day].day, std::string(*texts.text(key.provider)),
                          std::string(*texts.text(key.key)), std::string(*texts.text(cell.label)), cell.value,
                          cell.tokens});
    }
    // The same starting order as the single query's cell map.
    std::sort(points.begin(), points.end(), [](const DailyBreakdownPoint& a, const DailyBreakdownPoint& b) {
        return std::tie(a.date, a.provider, a.key) < std::tie(b.date, b.provider, b.key);
    });
    sortBreakdown(points);
    return points;
}

// The smallest and largest stored texts, each one index probe per admitted
// provider (SQLite answers a lone MIN or MAX from an index, not both at once).
std::pair<std::optional<std::string>, std::optional<std::string>>
firstAndLastTimestamps(SQLite::Database& db, const ProviderScope& scope) {
    // Both start empty and each probe can only widen them, so after all probes they hold the
    // overall MIN and MAX, compared as text.
    std::optional<std::string> first, last;
    const auto probe = [&](const std::string& condition) {
        QueryStatement query(db, "SELECT (SELECT MIN(timestamp) FROM usage_events" + condition +
                                     ") AS first, (SELECT MAX(timestamp) FROM usage_events" + condition +
                                     ") AS last");
        // A probe that yields no row leaves both values as they were.
        if (!query.step()) {
            return;
        }
        if (const auto text = query.text(0); text && (!first || *text < *first)) {
            first = std::string(*text);
        }
        if (const auto text = query.text(1); text && (!last || *text > *last)) {
            last = std::string(*text);
        }
    };
    const auto ids = scope.providerIDs();
    // No id list means the scope does not limit providers, so one probe covers the whole table. An
    // empty list makes no probes and returns two empty values.
    if (!ids) {
        probe("");
        return {first, last};
    }
    for (const std::string& id : *ids) {
        probe(" WHERE provider = '" + id + "'");
    }
    return {first, last};
}

} // namespace

// Reads the catalogue labels first, then scans every row once, accumulating into interned,
// index-keyed sums. Per-day maps are built only after the scan, and each series is made from the
// window's sums and its requested length.
DashboardSeries fetchDashboardSeries(SQLite::Database& db, ProviderFilter provider,
                                     const EnabledProviders& enabledProviders, Instant now,
                                     const LocalCalendar& calendar, DashboardSeriesLengths lengths) {
    const ProviderScope scope{provider, enabledProviders};

    const CatalogueNames catalogueNames = readCatalogueNames(db);

    // A window that a series does not want keeps no rows: its bound sorts
    // after every text.
    const std::string noRows = "\xff";
    // With dailyDays 0 the bound is noRows, so no row passes it and every day's dailyTokens and
    // dailyValue stay 0.
    const std::string dailyBound =
        lengths.dailyDays >= 1 ? localWindowStartText(lengths.dailyDays, now, calendar) : noRows;
    const std::string extendedBound =
        lengths.extendedDays >= 1 ? localWindowStartText(lengths.extendedDays, now, calendar) : noRows;
    const std::string monthBound =
        lengths.months >= 1 ? localMonthWindowStartText(lengths.months, now, calendar) : noRows;

    TextInterner providers;
    TextInterner models;
    // Holds the normalised provider keys, model keys and labels in one id space, which is the
    // space CellKey and Cell use.
    TextInterner texts; // normalised keys and labels
    TextInterner sessions;
    std::vector<int> providerKeys;              // provider id -> normalised text id
    std::vector<std::pair<int, int>> modelKeys; // model id -> normalised key and label ids
    // The providers interner hands out ids densely as rows arrive. The loop extends providerKeys
    // up to its size before indexing, so each provider is normalised once. Every blank provider
    // maps to the same "unknown" id.
    const auto providerKey = [&](int id) {
        while (providerKeys.size() < providers.size()) {
            providerKeys.push_back(
                texts.id(normalised(providers.text(static_cast<int>(providerKeys.size())), "unknown")));
        }
        return providerKeys[static_cast<std::size_t>(id)];
    };
    // key is the normalised model id. The label is the catalogue name, or the key when that name
    // is missing or blank. Both are computed once per model id, in id order.
    const auto modelKey = [&](int id) {
        while (modelKeys.size() < models.size()) {
            const auto model = models.text(static_cast<int>(modelKeys.size()));
            const std::string key = normalised(model, "unknown");
            modelKeys.emplace_back(texts.id(key),
                                   texts.id(normalised(catalogueLabel(catalogueNames, model), key)));
        }
        return modelKeys[static_cast<std::size_t>(id)];
    };

    LocalDayCache dayCache(calendar);
    // Keyed by the day start's tick count; the value is the day's position in days, which keeps
    // first-seen order.
    std::unordered_map<std::int64_t, std::size_t> dayIndex;
    std::vector<DaySums> days;
    Breakdown byProvider;
    Breakdown byModel;
    std::map<Instant, MonthSums> monthSums;
    std::int64_t lifetimeTokens = 0;

    // The overview and the all-time model shares count every row, readable
    // time or not.
    OverviewStats overview;
    std::vector<ModelSums> modelSums;

    LocalDayRows::forEach(db, scope, dayCache, [&](const LocalDayRows::Row& row) {
        const std::string_view timestamp = row.timestamp;
        const std::int64_t tokens = row.tokens;
        const double value = row.value;
        // Interned before the time check, so rows without a readable time still reach the model
        // shares.
        const int modelId = models.id(row.modelId);
        overview.totalValueUSD += value;
        addSaturating(overview.totalTokens, tokens);
        addSaturating(overview.totalEvents, row.events);
        // A new model id is always the next dense id, so one resize keeps modelSums indexable by
        // it.
        if (modelSums.size() <= static_cast<std::size_t>(modelId)) {
            modelSums.resize(static_cast<std::size_t>(modelId) + 1);
        }
        ModelSums& model = modelSums[static_cast<std::size_t>(modelId)];
        model.value += value;
        addSaturating(model.tokens, tokens);
        addSaturating(model.events, row.events);

        // Rows without a countable time stop here: they are in the overview and model shares but
        // in no day, window or month.
        if (!row.time) {
            return;
        }
        const Instant day = dayCache.startOfDay(*row.time);
        // The first row of a day appends a fresh DaySums; later rows of that day reach it through
        // the same slot.
        const auto [slot, isNewDay] = dayIndex.try_emplace(day.time_since_epoch().count(), days.size());
        if (isNewDay) {
            DaySums fresh;
            fresh.day = day;
            days.push_back(fresh);
        }
        DaySums& sums = days[slot->second];
        addSaturating(sums.tokens, tokens);
        sums.value += value;
        // Counts only rows with a time, unlike overview.totalTokens, which counts every row.
        addSaturating(lifetimeTokens, tokens);
        // Compared as stored text, not as instants, so the row set matches a query that filters on
        // the same bound text.
        if (timestamp >= dailyBound) {
            addSaturating(sums.dailyTokens, tokens);
            sums.dailyValue += value;
        }
        if (timestamp >= extendedBound) {
            addSaturating(sums.extendedTokens, tokens);
            sums.extendedValue += value;
            // Providers are interned only inside the extended window. Ids therefore come from this
            // branch alone, which keeps providerKey's dense fill in step.
            const int providerId = providerKey(providers.id(row.provider));
            byProvider.add({slot->second, providerId, providerId}, providerId, value, tokens);
            const auto [key, label] = modelKey(modelId);
            // Model cells carry the provider as well, so one model seen under two providers on a
            // day makes two cells.
            byModel.add({slot->second, providerId, key}, label, value, tokens);
        }
        if (timestamp >= monthBound) {
            // A day whose month start cannot be found adds to no month, and the lookup is retried
            // on that day's next row.
            if (!sums.month) {
                sums.month = calendar.startOfMonth(day);
            }
            if (sums.month) {
                MonthSums& month = monthSums[*sums.month];
                month.value += value;
                addSaturating(month.tokens, tokens);
                month.sessions.insert(sessions.id(row.sessionId));
            }
        }
    });

    DashboardSeries series;
    // Taken from the table's stored texts by query, so these bounds include rows whose time did
    // not parse.
    std::tie(overview.firstEventAt, overview.lastEventAt) = firstAndLastTimestamps(db, scope);
    {
        QueryStatement sessionCount(db, "SELECT COUNT(*) AS c FROM sessions" +
                                            joinedPredicate(scope, "sessions", " WHERE "));
        if (sessionCount.step()) {
            // If the count has no row, totalSessions keeps its default.
            overview.totalSessions = sessionCount.integerOr(sessionCount.column("c"));
        }
    }
    series.overview = std::move(overview);
    series.modelShares = modelSharesFrom(modelSums, models, catalogueNames);

    DayTokens allTokens, dailyTokens, extendedTokens;
    DayValues allValues, dailyValues, extendedValues;
    // Only days that had at least one timed row get entries; dailySeries and makeActivity receive
    // no entry for other days.
    for (const DaySums& sums : days) {
        allTokens[sums.day] = sums.tokens;
        allValues[sums.day] = sums.value;
        dailyTokens[sums.day] = sums.dailyTokens;
        dailyValues[sums.day] = sums.dailyValue;
        extendedTokens[sums.day] = sums.extendedTokens;
        extendedValues[sums.day] = sums.extendedValue;
    }
    series.daily = dailySeries(dailyTokens, dailyValues, lengths.dailyDays, now, calendar);
    series.dailyExtended = dailySeries(extendedTokens, extendedValues, lengths.extendedDays, now, calendar);
    // The activity uses the all-time per-day sums and lifetimeTokens, limited only by heatmapDays.
    series.activity = makeActivity(allTokens, allValues, lifetimeTokens, lengths.heatmapDays, now, calendar);

    // A window that is not wanted leaves its breakdowns empty rather than emitting cells that are
    // all zero.
    if (lengths.extendedDays >= 1) {
        series.dailyProviderExtended = breakdownPoints(byProvider, days, texts);
        series.dailyModelExtended = breakdownPoints(byModel, days, texts);
    }
    if (lengths.months >= 1) {
        series.monthly = monthlyPoints(monthSums, lengths.months, now, calendar);
    }
    return series;
}

} // namespace tb::Aggregator
