#include "core/storage/MigrationsImportHardening.h"

#include <SQLiteCpp/SQLiteCpp.h>

namespace tb::Migrations {

namespace {

void v20(SQLite::Database& db) {
    db.exec("ALTER TABLE import_state ADD COLUMN file_device INTEGER");
    db.exec("ALTER TABLE import_state ADD COLUMN file_inode INTEGER");
    db.exec("ALTER TABLE import_state ADD COLUMN head_length INTEGER");
    db.exec("ALTER TABLE import_state ADD COLUMN head_hash INTEGER");
}

// Every column a value depends on, or that an import rewrites; the value
// backfill itself writes only value_usd.
const char* const pricedColumns = "session_id, timestamp, model_id, input_tokens, cached_input_tokens, "
                                  "output_tokens, reasoning_output_tokens, total_tokens, provider, "
                                  "cache_creation_tokens, model_inferred, cache_creation_5m_tokens, "
                                  "cache_creation_1h_tokens, codex_service_tier_preference";

void v21(SQLite::Database& db) {
    db.exec("CREATE TABLE value_backfill_owed (owed INTEGER PRIMARY KEY NOT NULL)");
    const std::string owe =
        " WHEN NOT EXISTS (SELECT 1 FROM value_backfill_owed) BEGIN INSERT OR IGNORE INTO "
        "value_backfill_owed (owed) VALUES (1); END";
    db.exec("CREATE TRIGGER value_backfill_owed_after_insert AFTER INSERT ON usage_events" + owe);
    db.exec(std::string("CREATE TRIGGER value_backfill_owed_after_update AFTER UPDATE OF ") + pricedColumns +
            " ON usage_events" + owe);
    // A file written before this version may have stopped short of its backfill.
    db.exec("INSERT INTO value_backfill_owed (owed) SELECT 1 WHERE EXISTS (SELECT 1 FROM usage_events)");
}

// The zone each Claude log's day rows were split in. A log stored before
// carries none, and is read again once in the zone of the next scan.
void v26(SQLite::Database& db) {
    db.exec("ALTER TABLE import_state ADD COLUMN day_zone TEXT");
}

// The Codex agent's own files (thread titles, working folders) as they were
// when the stored sessions last took their titles and folders from them, so
// that a scan reads them again only once they changed.
// And the Codex sessions still without a project, which every scan looks up,
// indexed by themselves: most scans find none. And whether the Codex session
// tree is owed a rebuild, so that a scan that wrote nothing skips it.
void v27(SQLite::Database& db) {
    db.exec("CREATE TABLE codex_metadata_sources (\n"
            "    codex_home TEXT PRIMARY KEY NOT NULL,\n"
            "    signature TEXT NOT NULL\n"
            ") WITHOUT ROWID");
    // Whether a Codex rollout was written since the session tree was last
    // rebuilt; a file of an earlier version has it rebuilt once.
    db.exec("CREATE TABLE codex_session_tree_owed (owed INTEGER PRIMARY KEY NOT NULL)");
    db.exec("INSERT INTO codex_session_tree_owed (owed) VALUES (1)");
    db.exec("CREATE INDEX idx_sessions_codex_without_project ON sessions(source_path)\n"
            "WHERE provider = 'codex'\n"
            "  AND source_path IS NOT NULL\n"
            "  AND (project_name IS NULL OR project_name = '' OR cwd IS NULL OR cwd = '')");
}

} // namespace

void registerImportHardening(MigrationRunner& runner) {
    runner.registerMigration("v20-import-state-file-identity", v20);
    runner.registerMigration("v21-value-backfill-owed", v21);
}

void registerImportSources(MigrationRunner& runner) {
    runner.registerMigration("v26-import-state-day-zone", v26);
    runner.registerMigration("v27-codex-metadata-sources", v27);
}

} // namespace tb::Migrations
