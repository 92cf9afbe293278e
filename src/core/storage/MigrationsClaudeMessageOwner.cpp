/*
 * Registers one migration that adds a partial index on usage_events' provider_message_id, covering
 * only rows that carry an id.
 */
#include "core/storage/MigrationsClaudeMessageOwner.h"

#include <SQLiteCpp/SQLiteCpp.h>

namespace tb::Migrations {

void registerClaudeMessageOwner(MigrationRunner& runner) {
    runner.registerMigration("v16-claude-message-owner-index", [](SQLite::Database& db) {
        db.exec("CREATE INDEX IF NOT EXISTS idx_usage_events_provider_message_id\n"
                "ON usage_events(provider_message_id)\n"
                "WHERE provider_message_id IS NOT NULL");
    });
}

} // namespace tb::Migrations
