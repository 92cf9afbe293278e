/*
 * Converts `rate_limit_samples` rows to RateLimitSampleRecord values and back. The single insert,
 * the batched Inserter and update all share insertSQL, updateSQL and bindNonKey, so the column
 * order of both statements must match the order bindNonKey binds in. The id is bound apart from
 * the other columns: first in the INSERT and last in the UPDATE. fetch reads the columns by name
 * through RecordRow.
 */
#include "core/storage/RateLimitSampleRecord.h"

#include "core/storage/RecordRow.h"
#include "core/storage/RowInserter.h"
#include "core/storage/StatementCache.h"

#include <SQLiteCpp/SQLiteCpp.h>

namespace tb {

namespace {

// There are eleven placeholders: the id comes first, then the ten columns that bindNonKey fills
// from index 2. RowInserter repeats everything after the last "VALUES " as one row, so that text
// must stay a single parenthesised group.
const char* const insertSQL = "INSERT INTO rate_limit_samples (id, source_kind, source_session_id, bucket, "
                              "sample_timestamp, plan_type, "
                              "limit_name, window_start, resets_at, used_percent, remaining_percent) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The id comes last, at index 11, which is the index bindNonKey returns when it starts at 1.
const char* const updateSQL =
    "UPDATE rate_limit_samples SET source_kind = ?, source_session_id = ?, bucket = ?, sample_timestamp = ?, "
    "plan_type = ?, limit_name = ?, window_start = ?, resets_at = ?, used_percent = ?, remaining_percent = ? "
    "WHERE id = ?";

// Binds the ten non-key columns starting at `index` and returns the next free index. Starting at 2
// for the INSERT, it returns 12; starting at 1 for the UPDATE, it returns 11 for the WHERE id.
int bindNonKey(SQLite::Statement& statement, int index, const RateLimitSampleRecord& record) {
    using RecordBinding::bind;
    bind(statement, index++, record.sourceKind);
    bind(statement, index++, record.sourceSessionId);
    bind(statement, index++, record.bucket);
    bind(statement, index++, record.sampleTimestamp);
    bind(statement, index++, record.planType);
    bind(statement, index++, record.limitName);
    bind(statement, index++, record.windowStart);
    bind(statement, index++, record.resetsAt);
    bind(statement, index++, record.usedPercent);
    bind(statement, index++, record.remainingPercent);
    return index;
}

} // namespace

// A record without an id binds NULL for the id column.
void RateLimitSampleRecord::insert(SQLite::Database& db) const {
    RecordWriting::insert(db, insertSQL, id, *this, bindNonKey);
}

// Without a cache, the RowInserter prepares and owns its INSERT statement.
RateLimitSampleRecord::Inserter::Inserter(SQLite::Database& db)
    : rows_(std::make_unique<RecordWriting::RowInserter<RateLimitSampleRecord>>(nullptr, db, insertSQL,
                                                                                bindNonKey)) {}

RateLimitSampleRecord::Inserter::Inserter(StatementCache& statements, SQLite::Database& db)
    : rows_(std::make_unique<RecordWriting::RowInserter<RateLimitSampleRecord>>(&statements, db, insertSQL,
                                                                                bindNonKey)) {}

RateLimitSampleRecord::Inserter::~Inserter() = default;

void RateLimitSampleRecord::Inserter::insert(const RateLimitSampleRecord& record) {
    rows_->insert(record);
}

void RateLimitSampleRecord::Inserter::insertAll(const std::vector<RateLimitSampleRecord>& records) {
    rows_->insertAll(records);
}

// A record without an id returns false before any statement is prepared, so save then inserts it.
bool RateLimitSampleRecord::update(SQLite::Database& db) const {
    return id && RecordWriting::update(db, updateSQL, *id, *this, bindNonKey);
}

void RateLimitSampleRecord::save(SQLite::Database& db) const {
    if (!update(db)) {
        insert(db);
    }
}

// Missing or NULL required columns throw RecordDecodingError, while the optional ones become
// nullopt. The two percentages accept an integer or a real value.
RateLimitSampleRecord RateLimitSampleRecord::fetch(const SQLite::Statement& statement) {
    const RecordRow row(statement, "RateLimitSampleRecord");
    RateLimitSampleRecord record;
    record.id = row.optionalInteger("id");
    record.sourceKind = row.text("source_kind");
    record.sourceSessionId = row.optionalText("source_session_id");
    record.bucket = row.text("bucket");
    record.sampleTimestamp = row.text("sample_timestamp");
    record.planType = row.optionalText("plan_type");
    record.limitName = row.optionalText("limit_name");
    record.windowStart = row.optionalText("window_start");
    record.resetsAt = row.text("resets_at");
    record.usedPercent = row.real("used_percent");
    record.remainingPercent = row.real("remaining_percent");
    return record;
}

} // namespace tb
