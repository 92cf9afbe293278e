#pragma once

#include "core/storage/MigrationRunner.h"

namespace tb::Migrations {

// "v18-usage-event-slots": the usage_event_slots table and its triggers, so
// that the dashboard, the menu bar and the session and day lists sum slot
// rows instead of every event.
void registerUsageEventSlots(MigrationRunner& runner);

} // namespace tb::Migrations
