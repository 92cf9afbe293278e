/*
 * Converts `sessions` rows to SessionRecord values and back, keyed by the text session_id. Each of
 * insert, update and save comes in two forms. One prepares its statement on every call; the other
 * leases the statement from a StatementCache for the length of the call. Both forms share
 * bindNonKey, so its order must match the column lists of insertSQL and updateSQL.
 */
#include "core/storage/SessionRecord.h"

#include "core/storage/RecordRow.h"
#include "core/storage/StatementCache.h"

#include <SQLiteCpp/SQLiteCpp.h>

namespace tb {

namespace {

// There are seventeen placeholders: session_id comes first, then the sixteen columns that
// bindNonKey fills from index 2.
const char* const insertSQL =
    "INSERT INTO sessions (session_id, root_session_id, parent_session_id, title, project_name, cwd, "
    "source_path, started_at, updated_at, agent_nickname, agent_role, last_model_id, latest_plan_type, "
    "contains_subagents, created_at, imported_at, provider) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// session_id comes last, at index 17, which is the index bindNonKey returns when it starts at 1.
const char* const updateSQL =
    "UPDATE sessions SET root_session_id = ?, parent_session_id = ?, title = ?, project_name = ?, cwd = ?, "
    "source_path = ?, started_at = ?, updated_at = ?, agent_nickname = ?, agent_role = ?, last_model_id = ?, "
    "latest_plan_type = ?, contains_subagents = ?, created_at = ?, imported_at = ?, provider = ? "
    "WHERE session_id = ?";

// Binds the non-key columns in the order both statements list them; returns
// the next free index.
int bindNonKey(SQLite::Statement& statement, int index, const SessionRecord& record) {
    using RecordBinding::bind;
    bind(statement, index++, record.rootSessionId);
    bind(statement, index++, record.parentSessionId);
    bind(statement, index++, record.title);
    bind(statement, index++, record.projectName);
    bind(statement, index++, record.cwd);
    bind(statement, index++, record.sourcePath);
    bind(statement, index++, record.startedAt);
    bind(statement, index++, record.updatedAt);
    bind(statement, index++, record.agentNickname);
    bind(statement, index++, record.agentRole);
    bind(statement, index++, record.lastModelId);
    bind(statement, index++, record.latestPlanType);
    // The flag is stored as the integer 0 or 1.
    bind(statement, index++, record.containsSubagents);
    bind(statement, index++, record.createdAt);
    bind(statement, index++, record.importedAt);
    bind(statement, index++, record.provider);
    return index;
}

} // namespace

void SessionRecord::insert(SQLite::Database& db) const {
    RecordWriting::insert(db, insertSQL, sessionId, *this, bindNonKey);
}

bool SessionRecord::update(SQLite::Database& db) const {
    return RecordWriting::update(db, updateSQL, sessionId, *this, bindNonKey);
}

// The UPDATE runs first, so an existing session is rewritten in place; the INSERT, which would
// fail on a taken session_id, runs only when no row matched.
void SessionRecord::save(SQLite::Database& db) const {
    if (!update(db)) {
        insert(db);
    }
}

void SessionRecord::insert(StatementCache& statements, SQLite::Database& db) const {
    // The Lease is a temporary that ends with the full expression. The cached INSERT is therefore
    // reset and freed as soon as this write is done. A request for the same SQL while the lease is
    // held throws std::logic_error.
    RecordWriting::insert(*statements.statement(db, insertSQL), sessionId, *this, bindNonKey);
}

bool SessionRecord::update(StatementCache& statements, SQLite::Database& db) const {
    return RecordWriting::update(*statements.statement(db, updateSQL), sessionId, *this, bindNonKey);
}

void SessionRecord::save(StatementCache& statements, SQLite::Database& db) const {
    // Each call takes and returns its own lease, so the cached UPDATE is free again before the
    // INSERT is leased.
    if (!update(statements, db)) {
        insert(statements, db);
    }
}

// contains_subagents accepts any number, with nonzero meaning true. Unlike the optional text
// columns, a missing or NULL value throws.
SessionRecord SessionRecord::fetch(const SQLite::Statement& statement) {
    const RecordRow row(statement, "SessionRecord");
    SessionRecord record;
    record.sessionId = row.text("session_id");
    record.rootSessionId = row.text("root_session_id");
    record.parentSessionId = row.optionalText("parent_session_id");
    record.title = row.optionalText("title");
    record.projectName = row.optionalText("project_name");
    record.cwd = row.optionalText("cwd");
    record.sourcePath = row.optionalText("source_path");
    record.startedAt = row.optionalText("started_at");
    record.updatedAt = row.optionalText("updated_at");
    record.agentNickname = row.optionalText("agent_nickname");
    record.agentRole = row.optionalText("agent_role");
    record.lastModelId = row.optionalText("last_model_id");
    record.latestPlanType = row.optionalText("latest_plan_type");
    record.containsSubagents = row.boolean("contains_subagents");
    record.createdAt = row.text("created_at");
    record.importedAt = row.text("imported_at");
    record.provider = row.text("provider");
    return record;
}

} // namespace tb
