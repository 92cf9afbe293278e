/*
 * Builds the application schema as an ordered list of migration bodies and registers them with a
 * MigrationRunner. The first fifteen bodies create the tables from an empty file, then add columns
 * and indexes, rewrite stored values and reset import states so that logs are read again. Later
 * bodies come from the sibling registration functions and from v25 here. Each body runs on the
 * connection the runner passes, inside that migration's transaction, so one failing statement
 * undoes its whole body. registerIn is the only entry point, and the order of its calls is the
 * order in which the migrations apply.
 */
#include "core/storage/Migrations.h"

#include "core/pricing/PricingService.h"
#include "core/storage/MigrationsClaudeMessageOwner.h"
#include "core/storage/MigrationsCodexRolloutSamples.h"
#include "core/storage/MigrationsImportHardening.h"
#include "core/storage/MigrationsStoredTimes.h"
#include "core/storage/MigrationsUsageEventSlots.h"

#include <initializer_list>
#include <SQLiteCpp/SQLiteCpp.h>

namespace tb::Migrations {

namespace {

// Runs the statements in list order and stops at the first that throws; the earlier ones stay in
// the open transaction until the runner rolls it back.
void execAll(SQLite::Database& db, std::initializer_list<const char*> statements) {
    for (const char* statement : statements) {
        db.exec(statement);
    }
}

// Holds only the first columns; provider, project_name, cwd and the rest come from later ALTER
// statements, so a fresh file reaches the same columns by the same path as an old one.
const char* const createSessionsV1 = "CREATE TABLE sessions (\n"
                                     "    session_id TEXT PRIMARY KEY NOT NULL,\n"
                                     "    root_session_id TEXT NOT NULL,\n"
                                     "    parent_session_id TEXT,\n"
                                     "    title TEXT,\n"
                                     "    source_path TEXT,\n"
                                     "    started_at TEXT,\n"
                                     "    updated_at TEXT,\n"
                                     "    agent_nickname TEXT,\n"
                                     "    agent_role TEXT,\n"
                                     "    last_model_id TEXT,\n"
                                     "    latest_plan_type TEXT,\n"
                                     "    contains_subagents BOOLEAN NOT NULL DEFAULT 0,\n"
                                     "    created_at TEXT NOT NULL,\n"
                                     "    imported_at TEXT NOT NULL\n"
                                     ")";

// ON DELETE CASCADE removes a session's events only while foreign keys are on. The runner turns
// them off during a migration, so a body that deletes sessions leaves dangling events, and the
// runner's foreign key check then rejects the commit.
const char* const createUsageEventsV1 =
    "CREATE TABLE usage_events (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    session_id TEXT NOT NULL REFERENCES sessions(session_id) ON DELETE CASCADE,\n"
    "    timestamp TEXT NOT NULL,\n"
    "    model_id TEXT NOT NULL,\n"
    "    input_tokens INTEGER NOT NULL DEFAULT 0,\n"
    "    cached_input_tokens INTEGER NOT NULL DEFAULT 0,\n"
    "    output_tokens INTEGER NOT NULL DEFAULT 0,\n"
    "    reasoning_output_tokens INTEGER NOT NULL DEFAULT 0,\n"
    "    total_tokens INTEGER NOT NULL DEFAULT 0,\n"
    "    value_usd DOUBLE NOT NULL DEFAULT 0\n"
    ")";

// There is no byte_offset here; v5 adds it, so any statement that sets byte_offset, such as
// claudeReread, can run only in v5 or later.
const char* const createImportStateV1 = "CREATE TABLE import_state (\n"
                                        "    source_path TEXT PRIMARY KEY NOT NULL,\n"
                                        "    session_id TEXT,\n"
                                        "    file_size INTEGER NOT NULL,\n"
                                        "    file_mtime_ms INTEGER NOT NULL,\n"
                                        "    last_imported_at TEXT NOT NULL\n"
                                        ")";

// Has no foreign key, so source_session_id is not tied to a row of sessions.
const char* const createRateLimitSamplesV1 = "CREATE TABLE rate_limit_samples (\n"
                                             "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                             "    source_kind TEXT NOT NULL,\n"
                                             "    source_session_id TEXT,\n"
                                             "    bucket TEXT NOT NULL,\n"
                                             "    sample_timestamp TEXT NOT NULL,\n"
                                             "    plan_type TEXT,\n"
                                             "    limit_name TEXT,\n"
                                             "    window_start TEXT,\n"
                                             "    resets_at TEXT NOT NULL,\n"
                                             "    used_percent DOUBLE NOT NULL,\n"
                                             "    remaining_percent DOUBLE NOT NULL\n"
                                             ")";

const char* const createPricingCatalogV1 = "CREATE TABLE pricing_catalog (\n"
                                           "    model_id TEXT PRIMARY KEY NOT NULL,\n"
                                           "    display_name TEXT NOT NULL,\n"
                                           "    input_price_per_million DOUBLE NOT NULL,\n"
                                           "    cached_input_price_per_million DOUBLE NOT NULL,\n"
                                           "    output_price_per_million DOUBLE NOT NULL,\n"
                                           "    effective_model_id TEXT NOT NULL,\n"
                                           "    is_official BOOLEAN NOT NULL DEFAULT 0,\n"
                                           "    note TEXT,\n"
                                           "    source_url TEXT,\n"
                                           "    updated_at TEXT NOT NULL\n"
                                           ")";

// Makes the importers read every Claude Code project log again from its start.
const char* const claudeReread = "UPDATE import_state\n"
                                 "SET file_size = -1,\n"
                                 "    file_mtime_ms = -1,\n"
                                 "    byte_offset = 0\n"
                                 "WHERE source_path LIKE '%/.claude/projects/%'\n"
                                 "   OR source_path LIKE '%/.config/claude/projects/%'";

// Uses plain CREATE without IF NOT EXISTS, so it fails on a file that already holds these tables
// but has no "v1" record.
void v1(SQLite::Database& db) {
    execAll(
        db,
        {
            createSessionsV1,
            createUsageEventsV1,
            "CREATE INDEX index_usage_events_on_session_id_timestamp ON usage_events(session_id, timestamp)",
            createImportStateV1,
            createRateLimitSamplesV1,
            "CREATE INDEX index_rate_limit_samples_on_bucket_sample_timestamp "
            "ON rate_limit_samples(bucket, sample_timestamp)",
            createPricingCatalogV1,
        });
}

// SQLite accepts ADD COLUMN NOT NULL only with a non-null default, so existing rows get a
// cache-creation price of 0 and a price_source of 'seed'; the nullable columns stay NULL until
// written.
void v2(SQLite::Database& db) {
    execAll(db, {
                    "ALTER TABLE pricing_catalog ADD COLUMN cache_creation_price_per_million DOUBLE NOT NULL "
                    "DEFAULT 0",
                    "ALTER TABLE pricing_catalog ADD COLUMN above_200k_input_price_per_million DOUBLE",
                    "ALTER TABLE pricing_catalog ADD COLUMN above_200k_output_price_per_million DOUBLE",
                    "ALTER TABLE pricing_catalog ADD COLUMN price_source TEXT NOT NULL DEFAULT 'seed'",
                    "ALTER TABLE pricing_catalog ADD COLUMN fetched_at TEXT",
                    "ALTER TABLE pricing_catalog ADD COLUMN max_input_tokens INTEGER",
                    "ALTER TABLE pricing_catalog ADD COLUMN max_output_tokens INTEGER",
                });
}

// The DEFAULT 'codex' labels every row that exists at this point as a Codex row, in both tables.
void v3(SQLite::Database& db) {
    execAll(db,
            {
                "ALTER TABLE sessions ADD COLUMN provider TEXT NOT NULL DEFAULT 'codex'",
                "ALTER TABLE usage_events ADD COLUMN provider TEXT NOT NULL DEFAULT 'codex'",
                "ALTER TABLE usage_events ADD COLUMN cache_creation_tokens INTEGER NOT NULL DEFAULT 0",
                "CREATE INDEX index_usage_events_on_provider_timestamp ON usage_events(provider, timestamp)",
            });
}

// For example, an event stored with model_id 'unknown' becomes 'gpt-5' with model_inferred 1,
// while every other existing event keeps the default 0. Sessions get the same model replacement
// but no flag, since sessions has no such column.
void v4(SQLite::Database& db) {
    execAll(db, {
                    "ALTER TABLE usage_events ADD COLUMN model_inferred BOOLEAN NOT NULL DEFAULT 0",
                    "UPDATE usage_events\n"
                    "SET model_id = 'gpt-5', model_inferred = 1\n"
                    "WHERE model_id = 'unknown'",
                    "UPDATE sessions\n"
                    "SET last_model_id = 'gpt-5'\n"
                    "WHERE last_model_id = 'unknown'",
                });
}

// The unique index is partial. Two events of one session that carry the same provider_message_id
// are rejected, but NULL ids never collide. Every existing row has NULL in the column just added,
// so building the index cannot fail on stored data.
void v5(SQLite::Database& db) {
    execAll(db, {
                    "ALTER TABLE import_state ADD COLUMN byte_offset INTEGER NOT NULL DEFAULT 0",
                    "ALTER TABLE usage_events ADD COLUMN provider_message_id TEXT",
                    "CREATE UNIQUE INDEX IF NOT EXISTS idx_usage_events_provider_message\n"
                    "ON usage_events(session_id, provider_message_id)\n"
                    "WHERE provider_message_id IS NOT NULL",
                });
}

// Must follow v5, because claudeReread sets byte_offset. Existing events get 0 in both new
// columns, and the Claude import states are reset in the same transaction.
void v6(SQLite::Database& db) {
    execAll(db, {
                    "ALTER TABLE usage_events ADD COLUMN cache_creation_5m_tokens INTEGER NOT NULL DEFAULT 0",
                    "ALTER TABLE usage_events ADD COLUMN cache_creation_1h_tokens INTEGER NOT NULL DEFAULT 0",
                    claudeReread,
                });
}

// Registered under several identifiers. The runner keys on the identifier, so each registration
// runs once, and a file that recorded an earlier one still runs the later ones.
void rereadClaude(SQLite::Database& db) {
    db.exec(claudeReread);
}

// Which sessions' logs hold copies of messages that another session owns (a
// fork's or a resumed session's copies of the messages it started from), so
// that a reset of the owner reads those logs again. Every Claude log is read
// again once, so that the owners of messages stored before follow today's
// rule and the copies are known.
void v25(SQLite::Database& db) {
    // The pair is the whole key of a WITHOUT ROWID table, so each owner and holder pair is stored
    // once; IF NOT EXISTS tolerates a table that is already there.
    execAll(db, {
                    "CREATE TABLE IF NOT EXISTS claude_message_copies (\n"
                    "    owner_session_id TEXT NOT NULL,\n"
                    "    holder_session_id TEXT NOT NULL,\n"
                    "    PRIMARY KEY (owner_session_id, holder_session_id)\n"
                    ") WITHOUT ROWID",
                    claudeReread,
                });
}

// SQLite uses an expression index only for queries that use the same expression. The second index
// therefore serves lookups that treat a NULL and an empty limit_name alike. Within each group it
// orders the newest timestamp first, with id breaking ties.
void v9(SQLite::Database& db) {
    execAll(db, {
                    "CREATE INDEX IF NOT EXISTS idx_rate_limit_samples_retention_cutoff\n"
                    "ON rate_limit_samples(source_kind, sample_timestamp)",
                    "CREATE INDEX IF NOT EXISTS idx_rate_limit_samples_retention_latest\n"
                    "ON rate_limit_samples(\n"
                    "    source_kind,\n"
                    "    bucket,\n"
                    "    COALESCE(limit_name, ''),\n"
                    "    sample_timestamp DESC,\n"
                    "    id DESC\n"
                    ")",
                });
}

// The earlier usage_events indexes lead with session_id or provider, so a filter on timestamp
// alone could not use them.
void v10(SQLite::Database& db) {
    db.exec("CREATE INDEX IF NOT EXISTS idx_usage_events_timestamp\n"
            "ON usage_events(timestamp)");
}

// For example, title 'billing' with project_name NULL becomes project_name 'billing', title NULL.
// Title 'x' with project_name 'y' keeps 'y' and still has its title cleared. Rows whose title is
// NULL or empty are left as they are.
void v11(SQLite::Database& db) {
    execAll(db, {
                    "ALTER TABLE sessions ADD COLUMN project_name TEXT",
                    "ALTER TABLE sessions ADD COLUMN cwd TEXT",
                    // Earlier versions stored the project name as the title.
                    "UPDATE sessions\n"
                    "SET project_name = CASE\n"
                    "      WHEN project_name IS NULL OR project_name = ''\n"
                    "      THEN NULLIF(title, '')\n"
                    "      ELSE project_name\n"
                    "    END,\n"
                    "    title = NULL\n"
                    "WHERE title IS NOT NULL AND title != ''",
                    // Reading the logs again fills the two new columns.
                    "UPDATE import_state\n"
                    "SET file_size = -1,\n"
                    "    file_mtime_ms = -1,\n"
                    "    byte_offset = 0\n"
                    "WHERE session_id IN (\n"
                    "    SELECT session_id\n"
                    "    FROM sessions\n"
                    "    WHERE provider IN ('codex', 'claude')\n"
                    ")",
                });
}

// Both columns are nullable, so existing events hold NULL in them.
void v13(SQLite::Database& db) {
    execAll(db, {
                    "ALTER TABLE usage_events ADD COLUMN codex_turn_id TEXT",
                    "ALTER TABLE usage_events ADD COLUMN codex_billing_tier TEXT",
                });
}

// The rename keeps the stored values and must come first, because the UPDATE names the new column.
// The reset covers only import states whose session_id belongs to a Codex session; a NULL
// session_id never matches IN.
void v14(SQLite::Database& db) {
    execAll(db,
            {
                "ALTER TABLE usage_events RENAME COLUMN codex_billing_tier TO codex_service_tier_preference",
                // The values stored under the old name meant something else.
                "UPDATE usage_events\n"
                "SET codex_service_tier_preference = NULL\n"
                "WHERE provider = 'codex'",
                "UPDATE import_state\n"
                "SET file_size = -1, file_mtime_ms = -1, byte_offset = 0\n"
                "WHERE session_id IN (\n"
                "    SELECT session_id FROM sessions WHERE provider = 'codex'\n"
                ")",
            });
}

// Both calls use the migration's connection, so the seed and the backfill commit or roll back
// together with this migration's record. The catalog is seeded before values are backfilled.
void v15(SQLite::Database& db) {
    PricingService::seedCatalog(db);
    PricingService::backfillAllValues(db);
}

} // namespace

// The order of these calls is the order of application and the prefix that migrate(pool, count)
// takes. Moving a call changes what an earlier count covers, and renaming an identifier makes it
// run again on files that recorded the old name. A second registerIn on the same runner throws,
// because every identifier is then a repeat.
void registerIn(MigrationRunner& runner) {
    runner.registerMigration("v1", v1);
    runner.registerMigration("v2-litellm-pricing", v2);
    runner.registerMigration("v3-multi-provider", v3);
    runner.registerMigration("v4-model-inferred", v4);
    runner.registerMigration("v5-incremental-imports", v5);
    runner.registerMigration("v6-claude-cache-creation-duration", v6);
    runner.registerMigration("v7-claude-shared-session-reread", rereadClaude);
    runner.registerMigration("v8-claude-last-snapshot-reread", rereadClaude);
    runner.registerMigration("v9-rate-limit-samples-retention-indexes", v9);
    runner.registerMigration("v10-usage-events-timestamp-index", v10);
    runner.registerMigration("v11-session-project-metadata", v11);
    runner.registerMigration("v12-claude-cross-day-delta-reread", rereadClaude);
    runner.registerMigration("v13-codex-billing-tier", v13);
    runner.registerMigration("v14-codex-rollout-tier-preference", v14);
    runner.registerMigration("v15-codex-pricing-policy-reprice", v15);
    // Our own, after the fifteen.
    registerClaudeMessageOwner(runner);
    registerCodexRolloutSamples(runner);
    registerUsageEventSlots(runner);
    registerImportHardening(runner);
    registerUsageEventSlotsWriterUpkeep(runner);
    registerStoredTimes(runner);
    // Applied after v24 and before v26 and v27 only because of where this call stands; the numbers
    // in identifiers play no part in the order.
    runner.registerMigration("v25-claude-message-copies", v25);
    // Declared in MigrationsImportHardening.h and registers v26 and then v27.
    registerImportSources(runner);
}

} // namespace tb::Migrations
