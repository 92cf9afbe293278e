/*
 * Registers the usage-slot migrations on the runner under their fixed names. Two migrations take
 * their bodies from UsageEventSlots, a third makes the slot triggers pausable, and a fourth is
 * written inline here.
 */
#include "core/storage/MigrationsUsageEventSlots.h"

#include "core/storage/UsageEventSlots.h"

#include <SQLiteCpp/SQLiteCpp.h>

namespace tb::Migrations {

void registerUsageEventSlots(MigrationRunner& runner) {
    runner.registerMigration("v18-usage-event-slots", UsageEventSlots::create);
    runner.registerMigration("v19-usage-provider-totals", UsageEventSlots::createProviderTotals);
}

void registerUsageEventSlotsWriterUpkeep(MigrationRunner& runner) {
    runner.registerMigration("v22-usage-event-slots-pausable-triggers",
                             UsageEventSlots::createPausableTriggers);
    // A rollout's write asks which other files stored its session.
    runner.registerMigration("v23-import-state-session-index", [](SQLite::Database& db) {
        // IF NOT EXISTS lets this statement succeed on a file that already has an index of that
        // name.
        db.exec("CREATE INDEX IF NOT EXISTS idx_import_state_session_id\n"
                "ON import_state(session_id)");
    });
}

} // namespace tb::Migrations
