#pragma once

#include "core/storage/MigrationRunner.h"

namespace tb::Migrations {

// "v18-usage-event-slots": the usage_event_slots table and its triggers, so
// that the dashboard, the menu bar and the session and day lists sum slot
// rows instead of every event; "v19-usage-provider-totals": the per-provider
// totals of those slots, kept by triggers on them, for the menu bar's
// lifetime figures.
void registerUsageEventSlots(MigrationRunner& runner);

} // namespace tb::Migrations
