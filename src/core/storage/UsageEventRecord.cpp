/*
 * Maps UsageEventRecord to and from rows of usage_events. One binder, bindNonKey, fills both the
 * INSERT and the UPDATE, so the two statements list their non-key columns in the same order. The
 * record's single-row methods and the Inserter both go through RecordWriting with that binder.
 * fetch reads a row back by column name.
 */
#include "core/storage/UsageEventRecord.h"

#include "core/storage/RecordRow.h"
#include "core/storage/RowInserter.h"
#include "core/storage/StatementCache.h"

#include <SQLiteCpp/SQLiteCpp.h>

namespace tb {

namespace {

// The id is the first column, and the other seventeen follow in bindNonKey's order. A new column
// must go into this statement, updateSQL and bindNonKey at the same position.
const char* const insertSQL =
    "INSERT INTO usage_events (id, session_id, timestamp, model_id, input_tokens, cached_input_tokens, "
    "output_tokens, reasoning_output_tokens, total_tokens, value_usd, cache_creation_tokens, "
    "cache_creation_5m_tokens, cache_creation_1h_tokens, provider, model_inferred, provider_message_id, "
    "codex_turn_id, codex_service_tier_preference) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The non-key columns take placeholders 1 to 17 and the id takes the last one, 18.
const char* const updateSQL =
    "UPDATE usage_events SET session_id = ?, timestamp = ?, model_id = ?, input_tokens = ?, "
    "cached_input_tokens = ?, output_tokens = ?, reasoning_output_tokens = ?, total_tokens = ?, value_usd = "
    "?, "
    "cache_creation_tokens = ?, cache_creation_5m_tokens = ?, cache_creation_1h_tokens = ?, provider = ?, "
    "model_inferred = ?, provider_message_id = ?, codex_turn_id = ?, codex_service_tier_preference = ? "
    "WHERE id = ?";

// Binds the seventeen non-key fields at consecutive positions from `index` and returns the
// position after the last. Starting from 1, it fills placeholders 1 to 17 and returns 18, the
// WHERE id placeholder of updateSQL.
int bindNonKey(SQLite::Statement& statement, int index, const UsageEventRecord& record) {
    using RecordBinding::bind;
    bind(statement, index++, record.sessionId);
    bind(statement, index++, record.timestamp);
    bind(statement, index++, record.modelId);
    bind(statement, index++, record.inputTokens);
    bind(statement, index++, record.cachedInputTokens);
    bind(statement, index++, record.outputTokens);
    bind(statement, index++, record.reasoningOutputTokens);
    bind(statement, index++, record.totalTokens);
    bind(statement, index++, record.valueUsd);
    bind(statement, index++, record.cacheCreationTokens);
    bind(statement, index++, record.cacheCreation5mTokens);
    bind(statement, index++, record.cacheCreation1hTokens);
    bind(statement, index++, record.provider);
    bind(statement, index++, record.modelInferred);
    bind(statement, index++, record.providerMessageId);
    bind(statement, index++, record.codexTurnId);
    bind(statement, index++, record.codexServiceTierPreference);
    return index;
}

} // namespace

void UsageEventRecord::insert(SQLite::Database& db) const {
    RecordWriting::insert(db, insertSQL, id, *this, bindNonKey);
}

// Passes a null cache, so this inserter has no StatementCache to borrow its INSERT from.
UsageEventRecord::Inserter::Inserter(SQLite::Database& db)
    : rows_(std::make_unique<RecordWriting::RowInserter<UsageEventRecord>>(nullptr, db, insertSQL,
                                                                           bindNonKey)) {}

UsageEventRecord::Inserter::Inserter(StatementCache& statements, SQLite::Database& db)
    : rows_(std::make_unique<RecordWriting::RowInserter<UsageEventRecord>>(&statements, db, insertSQL,
                                                                           bindNonKey)) {}

// Defined here rather than in the header because RowInserter is complete only in this file, and
// the unique_ptr needs that to delete it.
UsageEventRecord::Inserter::~Inserter() = default;

void UsageEventRecord::Inserter::insert(const UsageEventRecord& record) {
    rows_->insert(record);
}

void UsageEventRecord::Inserter::insertAll(const std::vector<UsageEventRecord>& records) {
    rows_->insertAll(records);
}

// A record without an id returns false before touching the database.
bool UsageEventRecord::update(SQLite::Database& db) const {
    return id && RecordWriting::update(db, updateSQL, *id, *this, bindNonKey);
}

// Relies on update returning false when no row has the id, so an id that no row holds is inserted
// under that id.
void UsageEventRecord::save(SQLite::Database& db) const {
    if (!update(db)) {
        insert(db);
    }
}

// Each field is read by column name, so the column order of the SELECT does not matter. The id and
// the last three text fields are optional, so a NULL in those columns yields an empty optional.
UsageEventRecord UsageEventRecord::fetch(const SQLite::Statement& statement) {
    const RecordRow row(statement, "UsageEventRecord");
    UsageEventRecord record;
    record.id = row.optionalInteger("id");
    record.sessionId = row.text("session_id");
    record.timestamp = row.text("timestamp");
    record.modelId = row.text("model_id");
    record.inputTokens = row.integer("input_tokens");
    record.cachedInputTokens = row.integer("cached_input_tokens");
    record.outputTokens = row.integer("output_tokens");
    record.reasoningOutputTokens = row.integer("reasoning_output_tokens");
    record.totalTokens = row.integer("total_tokens");
    record.valueUsd = row.real("value_usd");
    record.cacheCreationTokens = row.integer("cache_creation_tokens");
    record.cacheCreation5mTokens = row.integer("cache_creation_5m_tokens");
    record.cacheCreation1hTokens = row.integer("cache_creation_1h_tokens");
    record.provider = row.text("provider");
    record.modelInferred = row.boolean("model_inferred");
    record.providerMessageId = row.optionalText("provider_message_id");
    record.codexTurnId = row.optionalText("codex_turn_id");
    record.codexServiceTierPreference = row.optionalText("codex_service_tier_preference");
    return record;
}

} // namespace tb
