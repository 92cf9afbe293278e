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

} // namespace

void registerImportHardening(MigrationRunner& runner) {
    runner.registerMigration("v20-import-state-file-identity", v20);
    runner.registerMigration("v21-value-backfill-owed", v21);
}

} // namespace tb::Migrations
