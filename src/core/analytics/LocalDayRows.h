#pragma once

#include "core/analytics/Instant.h"
#include "core/analytics/LocalDayCache.h"
#include "core/analytics/ProviderScope.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace SQLite {
class Database;
}

namespace tb::LocalDayRows {

// Usage that lies in one local day: a slot row or a single event. Views stay
// valid only during the visit.
struct Row {
    // The slot's start for a slot row (every event of the row lies in the same
    // local day and compares with a local day's bound as the start does), the
    // stored text for a slot row of another form (all its events carry it) and
    // for a single event.
    std::string_view timestamp;
    // Nothing when the text is unreadable.
    std::optional<Instant> time;
    std::string_view provider;
    std::string_view modelId;
    std::string_view sessionId;
    double value = 0;
    std::int64_t tokens = 0;
    std::int64_t events = 0;
};

// Visits all of the scope's usage once, as slot rows wherever a slot's ten
// minutes lie in one local day, and the events of the other slots (those a
// local midnight cuts, in zones whose offset is not a multiple of ten
// minutes) one by one. Sums over the visits equal sums over the events.
void forEach(SQLite::Database& db, const ProviderScope& scope, LocalDayCache& days,
             const std::function<void(const Row&)>& visit);

} // namespace tb::LocalDayRows
