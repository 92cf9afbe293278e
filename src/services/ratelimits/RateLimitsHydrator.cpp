/*
 * Rebuilds one RateLimitSnapshot from the stored samples. The sync loadLatest runs
 * latestReadingsQuery in a single pool read and decodes each result row into a Row, marking rows
 * whose columns hold the wrong storage type. It then makes two passes over the rows. The first
 * collects the readings that carry a "secondary" row. The second classifies each usable row into a
 * primary or secondary slot, placing it in the main windows or in a named additional limit. The
 * async overload runs the same work on a SerialWorker and hands back its result or its exception.
 */
#include "services/ratelimits/RateLimitsHydrator.h"

#include "core/models/CodexQuotaWindowClassifier.h"
#include "core/models/ISO8601.h"
#include "core/storage/DatabaseManager.h"

#include <map>
#include <set>
#include <SQLiteCpp/SQLiteCpp.h>
#include <string>
#include <vector>

namespace tb::RateLimitsHydrator {

namespace {

// The newest reading per limit name ("" for the main windows): its latest
// time, the anchor row at that time ("live" first, then the highest id), and
// every row of the anchor's reading, one per bucket (the highest id).
// The samples are read in place (the CTE is not materialized): a copy of
// every sample in a temporary table in memory took 880 MB and 19 s over 1.6
// million samples. The latest times are found by stepping through the
// retention index: each kind's buckets, each bucket's limits (COALESCE, as
// the index spells it, so that SQLite matches it), and the newest time of
// each, a few index lookups a group. The anchors and the reading are then
// looked up by their time (CROSS JOIN keeps that order). Grouping and
// joining every sample in the table's order sorted them all (80 MB, 5 s);
// reading the whole index in its order still took 0.5 s.
constexpr const char* latestReadingsQuery = R"sql(
WITH RECURSIVE codex AS NOT MATERIALIZED (
    SELECT id, source_kind, source_session_id, bucket, limit_name, plan_type, used_percent, window_start,
           resets_at, sample_timestamp,
           IFNULL(limit_name, '') AS limit_key, IFNULL(source_session_id, '') AS session_key
    FROM rate_limit_samples
    WHERE source_kind IN ('live', 'jsonl')
),
kinds(source_kind) AS (
    SELECT 'live' UNION ALL SELECT 'jsonl'
),
buckets(source_kind, bucket) AS (
    SELECT source_kind, (SELECT bucket FROM rate_limit_samples AS sample
                         WHERE sample.source_kind = kinds.source_kind ORDER BY bucket LIMIT 1)
    FROM kinds
    UNION ALL
    SELECT source_kind, (SELECT sample.bucket FROM rate_limit_samples AS sample
                         WHERE sample.source_kind = buckets.source_kind AND sample.bucket > buckets.bucket
                         ORDER BY sample.bucket LIMIT 1)
    FROM buckets WHERE bucket IS NOT NULL
),
limit_keys(source_kind, bucket, limit_key) AS (
    SELECT source_kind, bucket, (SELECT COALESCE(sample.limit_name, '') FROM rate_limit_samples AS sample
                                 WHERE sample.source_kind = buckets.source_kind AND sample.bucket = buckets.bucket
                                 ORDER BY COALESCE(sample.limit_name, '') LIMIT 1)
    FROM buckets WHERE bucket IS NOT NULL
    UNION ALL
    SELECT source_kind, bucket, (SELECT COALESCE(sample.limit_name, '') FROM rate_limit_samples AS sample
                                 WHERE sample.source_kind = limit_keys.source_kind
                                   AND sample.bucket = limit_keys.bucket
                                   AND COALESCE(sample.limit_name, '') > limit_keys.limit_key
                                 ORDER BY COALESCE(sample.limit_name, '') LIMIT 1)
    FROM limit_keys WHERE limit_key IS NOT NULL
),
latest AS (
    SELECT limit_key, MAX(latest_timestamp) AS latest_timestamp FROM (
        SELECT limit_key, (SELECT sample.sample_timestamp FROM rate_limit_samples AS sample
                           WHERE sample.source_kind = limit_keys.source_kind AND sample.bucket = limit_keys.bucket
                             AND COALESCE(sample.limit_name, '') = limit_keys.limit_key
                           ORDER BY sample.sample_timestamp DESC LIMIT 1) AS latest_timestamp
        FROM limit_keys WHERE limit_key IS NOT NULL)
    GROUP BY limit_key
),
anchors AS (
    SELECT limit_key, source_kind, session_key, sample_timestamp FROM (
        SELECT codex.limit_key, codex.source_kind, codex.session_key, codex.sample_timestamp,
               ROW_NUMBER() OVER (PARTITION BY codex.limit_key
                                  ORDER BY CASE codex.source_kind WHEN 'live' THEN 0 ELSE 1 END, codex.id DESC)
                   AS anchor_rank
        FROM latest CROSS JOIN codex
            ON codex.limit_key = latest.limit_key AND codex.sample_timestamp = latest.latest_timestamp)
    WHERE anchor_rank = 1
),
reading AS (
    SELECT codex.*,
           ROW_NUMBER() OVER (PARTITION BY codex.source_kind, codex.session_key, codex.limit_key,
                                           codex.sample_timestamp, codex.bucket
                              ORDER BY codex.id DESC) AS copy_rank
    FROM anchors CROSS JOIN codex
        ON codex.limit_key = anchors.limit_key AND codex.source_kind = anchors.source_kind
       AND codex.session_key = anchors.session_key AND codex.sample_timestamp = anchors.sample_timestamp
)
SELECT source_kind, source_session_id, bucket, limit_name, plan_type, used_percent, window_start, resets_at,
       sample_timestamp
FROM reading WHERE copy_rank = 1
)sql";

// A stored value that is not of its column's type makes the row unusable.
struct Row {
    // Text columns; a NULL stays empty and does not make the row unreadable.
    std::optional<std::string> sourceKind, sourceSessionId, bucket, limitName, planType, windowStart,
        resetsAt, sampleTimestamp;
    // Stays 0 when used_percent is NULL.
    double usedPercent = 0;
    // Cleared by any column of the wrong type; every column is still read, but the row is later
    // skipped as a whole.
    bool readable = true;
};

// Shares `readable` across all of a row's calls, so one non-text value marks the whole row. For
// example, an integer stored in resets_at returns nothing and clears the flag, while a NULL there
// only returns nothing.
std::optional<std::string> textColumn(const SQLite::Column& column, bool& readable) {
    if (column.isNull()) {
        return std::nullopt;
    }
    if (!column.isText()) {
        readable = false;
        return std::nullopt;
    }
    return column.getString();
}

// The column indexes follow the order of the query's final SELECT list, so changing that list
// means changing these indexes.
Row readRow(SQLite::Statement& query) {
    Row row;
    row.sourceKind = textColumn(query.getColumn(0), row.readable);
    row.sourceSessionId = textColumn(query.getColumn(1), row.readable);
    row.bucket = textColumn(query.getColumn(2), row.readable);
    row.limitName = textColumn(query.getColumn(3), row.readable);
    row.planType = textColumn(query.getColumn(4), row.readable);
    SQLite::Column used = query.getColumn(5);
    // Integer and real values are both accepted. A text value, even one that looks numeric, makes
    // the row unreadable.
    if (used.isInteger() || used.isFloat()) {
        row.usedPercent = used.getDouble();
    } else if (!used.isNull()) {
        row.readable = false;
    }
    row.windowStart = textColumn(query.getColumn(6), row.readable);
    row.resetsAt = textColumn(query.getColumn(7), row.readable);
    row.sampleTimestamp = textColumn(query.getColumn(8), row.readable);
    return row;
}

// Identifies one reading by kind, session, limit name and sample time. The unit separator keeps
// neighbouring fields from running together: "ab" then "c" never equals "a" then "bc". An absent
// part becomes empty, so NULL and "" give the same key, as the query's IFNULL columns do.
std::string snapshotKey(const Row& row) {
    const char separator = '\x1f';
    return row.sourceKind.value_or("") + separator + row.sourceSessionId.value_or("") + separator +
           row.limitName.value_or("") + separator + row.sampleTimestamp.value_or("");
}

} // namespace

std::optional<RateLimitSnapshot> loadLatest(DatabasePool& pool, std::chrono::system_clock::time_point now) {
    // All rows are read inside the pool call; decoding and classification run after it returns.
    std::vector<Row> rows = pool.read([](SQLite::Database& db) {
        std::vector<Row> rows;
        SQLite::Statement query(db, latestReadingsQuery);
        while (query.executeStep()) {
            rows.push_back(readRow(query));
        }
        return rows;
    });
    if (rows.empty()) {
        return std::nullopt;
    }

    // The keys of readings that have a readable "secondary" row. Each row passes its key to the
    // classifier as the last argument of classifyPersisted.
    std::set<std::string> pairedSecondaries;
    for (const Row& row : rows) {
        if (row.readable && row.bucket == "secondary") {
            pairedSecondaries.insert(snapshotKey(row));
        }
    }

    // The newest sample time among the rows that end up used, and the plan type of that row.
    std::optional<std::chrono::system_clock::time_point> capturedAt;
    std::optional<std::string> planType;
    std::optional<RateLimitSnapshot::Window> primary, secondary;
    std::map<std::string, RateLimitSnapshot::Additional> named;

    for (const Row& row : rows) {
        if (!row.readable || !row.bucket) {
            continue;
        }
        // An unknown bucket text skips the row.
        auto storedSlot = codexQuotaWindowBucketFromText(*row.bucket);
        if (!storedSlot) {
            continue;
        }
        // Both the reset time and the sample time are required; a missing one, or one that gives
        // no time, skips the row.
        auto resetAt = row.resetsAt ? clockTime(ISO8601::parse(*row.resetsAt)) : std::nullopt;
        auto sampleAt = row.sampleTimestamp ? clockTime(ISO8601::parse(*row.sampleTimestamp)) : std::nullopt;
        if (!resetAt || !sampleAt) {
            continue;
        }
        auto windowStart = row.windowStart ? clockTime(ISO8601::parse(*row.windowStart)) : std::nullopt;
        // The final slot can differ from the stored bucket; no slot skips the row.
        auto slot = CodexQuotaWindowClassifier::classifyPersisted(
            *storedSlot, windowStart, *sampleAt, *resetAt, pairedSecondaries.count(snapshotKey(row)) > 0);
        if (!slot) {
            continue;
        }
        // The comparison is strict, so on equal times the plan type of the first such row is kept.
        if (!capturedAt || *sampleAt > *capturedAt) {
            capturedAt = sampleAt;
            planType = row.planType;
        }
        const bool isPrimary = *slot == CodexQuotaWindowBucket::primary;
        // The window length follows the slot, not window_start: 18000 s (5 × 3600) for primary and
        // 604800 s (7 × 86400) for secondary.
        RateLimitSnapshot::Window window{row.usedPercent, isPrimary ? 18000.0 : 604800.0, *resetAt};
        // A row with a non-empty limit name goes into that name's entry; NULL or "" goes into the
        // main windows. A later row with the same slot overwrites an earlier one.
        if (row.limitName && !row.limitName->empty()) {
            auto& entry = named[*row.limitName];
            entry.limitName = *row.limitName;
            (isPrimary ? entry.primary : entry.secondary) = window;
        } else {
            (isPrimary ? primary : secondary) = window;
        }
    }

    // Rows were found, but none survived the checks.
    if (!primary && !secondary && named.empty()) {
        return std::nullopt;
    }
    RateLimitSnapshot snapshot;
    snapshot.capturedAt = capturedAt.value_or(now);
    snapshot.planType = planType;
    snapshot.primary = primary;
    snapshot.secondary = secondary;
    // `named` is a std::map, so the additional limits come out in name order.
    for (auto& [name, entry] : named) {
        snapshot.additional.push_back(std::move(entry));
    }
    return snapshot;
}

QCoro::Task<std::optional<RateLimitSnapshot>> loadLatest(DatabaseManager& database, SerialWorker& worker) {
    // Captures the pool's address rather than the manager, following SerialWorker's rule. The pool
    // must outlive the queued work. The default `now` is taken on the worker when the work runs.
    auto work = [pool = &database.pool()] {
        return loadLatest(*pool);
    };
    // A database error thrown on the worker is rethrown here to the awaiting caller.
    co_return co_await worker.run(work);
}

} // namespace tb::RateLimitsHydrator
