#pragma once

#include "core/analytics/AggregatorTimestamp.h"
#include "core/analytics/BillingBlocks.h"
#include "core/analytics/DashboardSnapshot.h"
#include "core/analytics/Instant.h"
#include "core/analytics/LocalCalendar.h"
#include "core/analytics/MenuBarSnapshot.h"
#include "core/analytics/ProviderScope.h"

#include <optional>

namespace tb {

class DatabasePool;

namespace Aggregator {

// The whole dashboard in one read of the pool, with the current instant and
// the user's calendar, both taken once so that every member counts the same
// days. Throws the first database error; never returns part of a snapshot.
DashboardSnapshot loadDashboard(DatabasePool& pool, ProviderFilter provider,
                                const EnabledProviders& enabledProviders);
DashboardSnapshot loadDashboard(DatabasePool& pool, ProviderFilter provider,
                                const EnabledProviders& enabledProviders, Instant now,
                                const LocalCalendar& calendar);

// The dashboard inside a read the caller opened.
DashboardSnapshot fetchDashboard(SQLite::Database& db, ProviderFilter provider,
                                 const EnabledProviders& enabledProviders, Instant now,
                                 const LocalCalendar& calendar);

// The menu-bar snapshot in one read: both providers' totals, and the given
// Claude billing blocks or, without them, the Claude blocks of the last 3 days.
MenuBarSnapshot loadMenuBar(DatabasePool& pool, std::optional<BillingBlocks::Snapshot> anthropicBlocks);
MenuBarSnapshot fetchMenuBar(SQLite::Database& db, std::optional<BillingBlocks::Snapshot> anthropicBlocks,
                             Instant now);

} // namespace Aggregator
} // namespace tb
