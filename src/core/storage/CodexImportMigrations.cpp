/*
 * Registers with the migration runner one schema step, which indexes rate_limit_samples by source
 * kind and source session id.
 */
#include "core/storage/CodexImportMigrations.h"

#include "core/storage/MigrationRunner.h"

#include <SQLiteCpp/SQLiteCpp.h>

namespace tb::CodexImportMigrations {

void registerIn(MigrationRunner& runner) {
    runner.registerMigration("v16-rate-limit-samples-source-session-index", [](SQLite::Database& db) {
        // IF NOT EXISTS lets this step succeed on a file that already has the index, instead of
        // failing with a duplicate-name error.
        db.exec("CREATE INDEX IF NOT EXISTS idx_rate_limit_samples_source_session\n"
                "ON rate_limit_samples(source_kind, source_session_id)");
    });
}

} // namespace tb::CodexImportMigrations
