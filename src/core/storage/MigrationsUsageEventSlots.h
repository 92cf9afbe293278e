#pragma once

#include "core/storage/MigrationRunner.h"

namespace tb::Migrations {

// "v18-usage-event-slots": the usage_event_slots table and its triggers, so
// that the dashboard, the menu bar and the session and day lists sum slot
// rows instead of every event; "v19-usage-provider-totals": the per-provider
// totals of those slots, kept by triggers on them, for the menu bar's
// lifetime figures.
void registerUsageEventSlots(MigrationRunner& runner);

// "v22-usage-event-slots-pausable-triggers": the slot triggers can be paused
// by a write that keeps the slots itself (the importers, the backfill);
// "v23-import-state-session-index": import_state by session.
void registerUsageEventSlotsWriterUpkeep(MigrationRunner& runner);

} // namespace tb::Migrations
