/*
 * Reads Codex rate-limit samples from SQLite and turns them into the newest quota snapshot,
 * per-bucket burn rates and a history series. Each entry point runs one snapshot query and copies
 * its rows into SampleRow values through readSamples. It then classifies every row:
 * pairedSecondaryKeys first collects the readings that carry a stored "secondary" row, and
 * semanticBucket passes that flag with the row's times to the classifier. fetchCodexQuota keeps
 * the last window per bucket and attaches the 60-minute rates from fetchBurnRates, which fits a
 * least-squares line per bucket over the windowed rows.
 */
#include "core/analytics/AggregatorRateLimits.h"

#include "core/analytics/AggregatorTimestamp.h"
#include "core/analytics/QueryStatement.h"
#include "core/models/CodexQuotaWindowClassifier.h"

#include <algorithm>
#include <set>

namespace tb::Aggregator {

namespace {

// The newest reading: one descending probe per source kind on the index of
// (source_kind, sample_timestamp), rather than a sort of every sample; the
// same pick as ordering all rows by time, live first, then row id.
const char* const newestSnapshotSQL =
    "WITH probes AS ("
    " SELECT * FROM (SELECT id, source_kind, COALESCE(source_session_id, '') AS session_key, "
    "sample_timestamp,"
    " 0 AS kind_rank FROM rate_limit_samples WHERE source_kind = 'live' AND limit_name IS NULL"
    " ORDER BY sample_timestamp DESC, id DESC LIMIT 1)"
    " UNION ALL"
    " SELECT * FROM (SELECT id, source_kind, COALESCE(source_session_id, '') AS session_key, "
    "sample_timestamp,"
    " 1 AS kind_rank FROM rate_limit_samples WHERE source_kind = 'jsonl' AND limit_name IS NULL"
    " ORDER BY sample_timestamp DESC, id DESC LIMIT 1)"
    "), latest_snapshot AS ("
    " SELECT source_kind, session_key, sample_timestamp FROM probes"
    " ORDER BY sample_timestamp DESC, kind_rank, id DESC LIMIT 1"
    ")"
    " SELECT sample.* FROM rate_limit_samples sample JOIN latest_snapshot"
    " ON sample.source_kind = latest_snapshot.source_kind"
    " AND COALESCE(sample.source_session_id, '') = latest_snapshot.session_key"
    " AND sample.sample_timestamp = latest_snapshot.sample_timestamp"
    " WHERE sample.limit_name IS NULL AND sample.source_kind IN ('live', 'jsonl')"
    " AND sample.id = (SELECT MAX(duplicate.id) FROM rate_limit_samples duplicate"
    " WHERE duplicate.source_kind = sample.source_kind"
    " AND COALESCE(duplicate.source_session_id, '') = COALESCE(sample.source_session_id, '')"
    " AND duplicate.limit_name IS NULL AND duplicate.sample_timestamp = sample.sample_timestamp"
    " AND duplicate.bucket = sample.bucket)";

// Builds the query for every reading since a bound. Within each sample timestamp the live anchor
// ranks first, then the highest id, and only rank 1 is kept; the join then brings back that
// reading's rows, one per bucket by largest id, oldest first. The single parameter is an SQLite
// date modifier such as "-60 minutes", applied to the current UTC time and formatted with
// milliseconds before the text comparison. `columns` is spliced into the select list unchanged.
std::string windowedSnapshotsSQL(const char* columns) {
    return std::string(
               "WITH ranked_anchors AS ("
               " SELECT id, source_kind, COALESCE(source_session_id, '') AS session_key, sample_timestamp,"
               " ROW_NUMBER() OVER (PARTITION BY sample_timestamp"
               " ORDER BY CASE source_kind WHEN 'live' THEN 0 ELSE 1 END, id DESC) AS snapshot_rank"
               " FROM rate_limit_samples WHERE limit_name IS NULL AND source_kind IN ('live', 'jsonl')"
               " AND sample_timestamp >= strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?)"
               "), selected_snapshots AS ("
               " SELECT source_kind, session_key, sample_timestamp FROM ranked_anchors WHERE snapshot_rank = "
               "1"
               ")"
               " SELECT ") +
           columns +
           " FROM rate_limit_samples sample JOIN selected_snapshots"
           " ON sample.source_kind = selected_snapshots.source_kind"
           " AND COALESCE(sample.source_session_id, '') = selected_snapshots.session_key"
           " AND sample.sample_timestamp = selected_snapshots.sample_timestamp"
           " WHERE sample.limit_name IS NULL AND sample.source_kind IN ('live', 'jsonl')"
           " AND sample.id = (SELECT MAX(duplicate.id) FROM rate_limit_samples duplicate"
           " WHERE duplicate.source_kind = sample.source_kind"
           " AND COALESCE(duplicate.source_session_id, '') = COALESCE(sample.source_session_id, '')"
           " AND duplicate.limit_name IS NULL AND duplicate.sample_timestamp = sample.sample_timestamp"
           " AND duplicate.bucket = sample.bucket)"
           " ORDER BY sample.sample_timestamp ASC";
}

// The sample row's columns, found once per statement.
struct SampleColumns {
    // Each index is looked up by name once here, so the per-step reads in readSamples go by
    // position.
    explicit SampleColumns(const QueryStatement& query)
        : id(query.column("id")), sourceKind(query.column("source_kind")),
          sourceSession(query.column("source_session_id")), bucket(query.column("bucket")),
          sampleTimestamp(query.column("sample_timestamp")), planType(query.column("plan_type")),
          limitName(query.column("limit_name")), windowStart(query.column("window_start")),
          resetsAt(query.column("resets_at")), usedPercent(query.column("used_percent")),
          remainingPercent(query.column("remaining_percent")) {}

    int id, sourceKind, sourceSession, bucket, sampleTimestamp, planType, limitName, windowStart, resetsAt,
        usedPercent, remainingPercent;
};

// The texts of one sample row, copied out of the statement.
struct SampleRow {
    std::int64_t id = 0;
    std::optional<std::string> sourceKind;
    std::optional<std::string> sourceSession;
    std::optional<std::string> bucket;
    std::optional<std::string> sampleTimestamp;
    std::optional<std::string> planType;
    std::optional<std::string> limitName;
    std::optional<std::string> windowStart;
    std::optional<std::string> resetsAt;
    double usedPercent = 0;
    double remainingPercent = 0;
};

// Steps the statement to its end, copying each row; text columns keep NULL as nothing, while id
// and the two percents are read with integerOr and realOr rather than as optional values.
std::vector<SampleRow> readSamples(QueryStatement& query) {
    const SampleColumns columns(query);
    std::vector<SampleRow> rows;
    while (query.step()) {
        rows.push_back({query.integerOr(columns.id), query.optionalText(columns.sourceKind),
                        query.optionalText(columns.sourceSession), query.optionalText(columns.bucket),
                        query.optionalText(columns.sampleTimestamp), query.optionalText(columns.planType),
                        query.optionalText(columns.limitName), query.optionalText(columns.windowStart),
                        query.optionalText(columns.resetsAt), query.realOr(columns.usedPercent),
                        query.realOr(columns.remainingPercent)});
    }
    return rows;
}

// Rows with the same key belong to one reading.
std::string rateLimitSnapshotKey(const SampleRow& row) {
    // The fields are joined with a separator character so that different splits of the same
    // letters, such as "ab"+"c" and "a"+"bc", give different keys. The bucket is left out, so a
    // reading's primary and secondary rows share one key; missing fields count as empty text.
    constexpr char separator = '\x1f';
    return row.sourceKind.value_or("") + separator + row.sourceSession.value_or("") + separator +
           row.limitName.value_or("") + separator + row.sampleTimestamp.value_or("");
}

// Keys of the readings that hold a row whose stored bucket text is exactly "secondary"; the loops
// below ask it, per row, whether that row's reading has such a partner.
std::set<std::string> pairedSecondaryKeys(const std::vector<SampleRow>& rows) {
    std::set<std::string> keys;
    for (const SampleRow& row : rows) {
        if (row.bucket && *row.bucket == "secondary") {
            keys.insert(rateLimitSnapshotKey(row));
        }
    }
    return keys;
}

// The stored bucket must parse to a known slot and both the sample and reset times must parse, or
// the row has no window; the window start is optional. The classifier then picks the bucket from
// the times, with the slot and the pairing flag as inputs.
std::optional<CodexQuotaWindowBucket> semanticBucket(const SampleRow& row, bool hasPairedSecondary) {
    const auto legacySlot = codexQuotaWindowBucketFromText(row.bucket.value_or(""));
    if (!legacySlot) {
        return std::nullopt;
    }
    const auto sampleAt = parseTimestamp(row.sampleTimestamp.value_or(""));
    const auto resetAt = parseTimestamp(row.resetsAt.value_or(""));
    if (!sampleAt || !resetAt) {
        return std::nullopt;
    }
    const auto windowStart = row.windowStart ? parseTimestamp(*row.windowStart) : std::nullopt;
    return CodexQuotaWindowClassifier::classifyPersisted(*legacySlot, windowStart, *sampleAt, *resetAt,
                                                         hasPairedSecondary);
}

// Builds the read-model window only for rows with parsable reset and sample times and a classified
// bucket; the bucket field holds the classified name, not the stored text, and a missing source
// kind shows as "?".
std::optional<CodexQuotaWindow> quotaWindow(const SampleRow& row, bool hasPairedSecondary) {
    const auto resetsAt = parseTimestamp(row.resetsAt.value_or(""));
    const auto sampleAt = parseTimestamp(row.sampleTimestamp.value_or(""));
    if (!resetsAt || !sampleAt) {
        return std::nullopt;
    }
    const auto bucket = semanticBucket(row, hasPairedSecondary);
    if (!bucket) {
        return std::nullopt;
    }
    CodexQuotaWindow window;
    window.bucket = text(*bucket);
    window.sourceKind = row.sourceKind.value_or("?");
    window.planType = row.planType;
    window.sampleAt = *sampleAt;
    window.windowStart = row.windowStart ? parseTimestamp(*row.windowStart) : std::nullopt;
    window.resetsAt = *resetsAt;
    window.usedPercent = row.usedPercent;
    window.remainingPercent = row.remainingPercent;
    return window;
}

// Minutes since 2001-01-01T00:00:00Z.
double minutesSinceReference(Instant time) {
    constexpr double referenceDateSeconds = 978307200.0;
    return (std::chrono::duration<double>(time.time_since_epoch()).count() - referenceDateSeconds) / 60.0;
}

// Fits y on x by ordinary least squares and returns the slope with the point count. It needs at
// least two points whose first and last x lie more than 0.5 apart; the span is taken from front
// and back, so points are expected in ascending x, and the negated comparison also rejects NaN. x
// is shifted by the first point before summing to keep the values small. For (0,10), (1,12),
// (2,14): meanX 1, meanY 12, sxx 2, sxy 4, slope 2.
std::optional<CodexBurnRate> leastSquaresRate(const std::vector<std::pair<double, double>>& points) {
    const std::size_t n = points.size();
    if (n < 2) {
        return std::nullopt;
    }
    const double first = points.front().first;
    if (!(points.back().first - first > 0.5)) {
        return std::nullopt;
    }
    double sumX = 0, sumY = 0;
    for (const auto& [x, y] : points) {
        sumX += x - first;
        sumY += y;
    }
    const double meanX = sumX / static_cast<double>(n);
    const double meanY = sumY / static_cast<double>(n);
    double sxx = 0, sxy = 0;
    for (const auto& [x, y] : points) {
        const double dx = x - first - meanX;
        sxx += dx * dx;
        sxy += dx * (y - meanY);
    }
    // Guards the division; the negated form also rejects NaN.
    if (!(sxx > 0)) {
        return std::nullopt;
    }
    return CodexBurnRate{sxy / sxx, static_cast<std::int64_t>(n)};
}

} // namespace

// Reads the newest reading's rows, maps each to a window and returns nothing if no row yields one.
// Any classified bucket other than "primary" fills the secondary slot. The statement object is
// scoped so that it is destroyed before fetchBurnRates runs its own query on the same connection.
std::optional<CodexQuotaSnapshot> fetchCodexQuota(SQLite::Database& db) {
    std::vector<SampleRow> rows;
    {
        QueryStatement query(db, newestSnapshotSQL);
        rows = readSamples(query);
    }
    if (rows.empty()) {
        return std::nullopt;
    }
    // Rows come in no defined order; by id, the later row of a bucket wins.
    std::sort(rows.begin(), rows.end(), [](const SampleRow& a, const SampleRow& b) { return a.id < b.id; });
    const auto paired = pairedSecondaryKeys(rows);
    CodexQuotaSnapshot snapshot;
    for (const SampleRow& row : rows) {
        auto window = quotaWindow(row, paired.count(rateLimitSnapshotKey(row)) > 0);
        if (!window) {
            continue;
        }
        (window->bucket == "primary" ? snapshot.primary : snapshot.secondary) = std::move(window);
    }
    if (!snapshot.primary && !snapshot.secondary) {
        return std::nullopt;
    }
    // The rates cover the last 60 minutes of readings rather than the snapshot alone, and a bucket
    // has no rate when its readings in that span cannot be fitted.
    snapshot.burn = fetchBurnRates(db, {"primary", "secondary"}, 60);
    return snapshot;
}

// Groups the windowed rows by classified bucket into (minutes, used percent) points; the query's
// ascending time order gives leastSquaresRate its first and last points. Buckets outside
// bucketsOfInterest and rows with no parsable time are dropped, and a bucket appears in the result
// only when its fit succeeds.
std::map<std::string, CodexBurnRate>
fetchBurnRates(SQLite::Database& db, const std::vector<std::string>& bucketsOfInterest, int windowMinutes) {
    std::vector<SampleRow> rows;
    {
        QueryStatement query(
            db, windowedSnapshotsSQL("sample.bucket, sample.source_kind, sample.source_session_id, "
                                     "sample.limit_name, sample.sample_timestamp, sample.window_start, "
                                     "sample.resets_at, sample.used_percent"));
        query.bind(1, "-" + std::to_string(windowMinutes) + " minutes");
        rows = readSamples(query);
    }
    const auto paired = pairedSecondaryKeys(rows);
    std::map<std::string, std::vector<std::pair<double, double>>> series;
    for (const SampleRow& row : rows) {
        const auto bucket = semanticBucket(row, paired.count(rateLimitSnapshotKey(row)) > 0);
        if (!bucket) {
            continue;
        }
        const std::string name = text(*bucket);
        if (std::find(bucketsOfInterest.begin(), bucketsOfInterest.end(), name) == bucketsOfInterest.end()) {
            continue;
        }
        const auto sampleAt = parseTimestamp(row.sampleTimestamp.value_or(""));
        if (!sampleAt) {
            continue;
        }
        series[name].emplace_back(minutesSinceReference(*sampleAt), row.usedPercent);
    }
    std::map<std::string, CodexBurnRate> rates;
    for (const std::string& bucket : bucketsOfInterest) {
        if (const auto points = series.find(bucket); points != series.end()) {
            if (const auto rate = leastSquaresRate(points->second)) {
                rates.emplace(bucket, *rate);
            }
        }
    }
    return rates;
}

// Turns every row of each reading in the last `hours` into a point labelled by classified bucket
// and source kind, e.g. "primary (live)", in the query's oldest-first order; rows without a
// parsable sample time or bucket are skipped.
std::vector<RateLimitHistoryPoint> fetchRateLimitHistory(SQLite::Database& db, int hours) {
    std::vector<SampleRow> rows;
    {
        QueryStatement query(
            db, windowedSnapshotsSQL("sample.id, sample.source_session_id, sample.limit_name, "
                                     "sample.sample_timestamp, sample.bucket, sample.source_kind, "
                                     "sample.window_start, sample.resets_at, sample.used_percent"));
        query.bind(1, "-" + std::to_string(hours) + " hours");
        rows = readSamples(query);
    }
    const auto paired = pairedSecondaryKeys(rows);
    std::vector<RateLimitHistoryPoint> points;
    for (const SampleRow& row : rows) {
        const auto sampleAt = parseTimestamp(row.sampleTimestamp.value_or(""));
        if (!sampleAt) {
            continue;
        }
        const auto bucket = semanticBucket(row, paired.count(rateLimitSnapshotKey(row)) > 0);
        if (!bucket) {
            continue;
        }
        const std::string name = text(*bucket);
        points.push_back(
            {row.id, *sampleAt, name, name + " (" + row.sourceKind.value_or("?") + ")", row.usedPercent});
    }
    return points;
}

} // namespace tb::Aggregator
