/*
 * Prunes poller quota samples with a single DELETE. Its subquery ranks each window's samples from
 * newest to oldest and spares rank 1; COALESCE puts a NULL limit name and an empty one in the same
 * window.
 */
#include "core/storage/RateLimitSampleRetention.h"

#include <sqlite3.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <string>

namespace tb::RateLimitSampleRetention {

namespace {

// The two retention indexes match the candidate filter and the window below.
const char* const pruneSQL = "DELETE FROM rate_limit_samples\n"
                             "WHERE source_kind IN ('live', 'claude_oauth')\n"
                             "AND sample_timestamp < strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?)\n"
                             "AND id NOT IN (\n"
                             "    SELECT id FROM (\n"
                             "        SELECT id, ROW_NUMBER() OVER (\n"
                             "            PARTITION BY source_kind, bucket, COALESCE(limit_name, '')\n"
                             "            ORDER BY sample_timestamp DESC, id DESC\n"
                             "        ) AS rn\n"
                             "        FROM rate_limit_samples\n"
                             "        WHERE source_kind IN ('live', 'claude_oauth')\n"
                             "    )\n"
                             "    WHERE rn = 1\n"
                             ")";

} // namespace

// The modifier is built from the day count, so 30 gives "-30 days". The cutoff is formatted like
// the stored timestamps, which compare as text. When two samples share a timestamp, the one with
// the higher id counts as newest. sqlite3_changes64 reports the rows of this DELETE, not rows
// changed by triggers.
std::int64_t prune(SQLite::Database& db, int olderThanDays) {
    SQLite::Statement statement(db, pruneSQL);
    statement.bind(1, "-" + std::to_string(olderThanDays) + " days");
    statement.exec();
    return sqlite3_changes64(db.getHandle());
}

} // namespace tb::RateLimitSampleRetention
