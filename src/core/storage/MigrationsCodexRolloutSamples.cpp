/*
 * Registers one migration that indexes rate_limit_samples by source kind, then source session,
 * created only when missing.
 */
#include "core/storage/MigrationsCodexRolloutSamples.h"

#include <SQLiteCpp/SQLiteCpp.h>

namespace tb::Migrations {

void registerCodexRolloutSamples(MigrationRunner& runner) {
    runner.registerMigration("v17-rate-limit-samples-source-session-index", [](SQLite::Database& db) {
        db.exec("CREATE INDEX IF NOT EXISTS idx_rate_limit_samples_source_session\n"
                "ON rate_limit_samples(source_kind, source_session_id)");
    });
}

} // namespace tb::Migrations
