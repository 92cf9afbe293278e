#include "core/storage/MigrationsUsageEventSlots.h"

#include "core/storage/UsageEventSlots.h"

namespace tb::Migrations {

void registerUsageEventSlots(MigrationRunner& runner) {
    runner.registerMigration("v18-usage-event-slots", UsageEventSlots::create);
    runner.registerMigration("v19-usage-provider-totals", UsageEventSlots::createProviderTotals);
}

} // namespace tb::Migrations
