/*
 * Visits the scope's usage mostly as aggregated slot rows, each covering a range of up to ten
 * minutes. The exception is a non-exact slot whose first and last instant fall on different local
 * days. Those slots are collected and, after the slot scan ends, replaced by their individual
 * events. Each of those events is then bucketed by its own time.
 */
#include "core/analytics/LocalDayRows.h"

#include "core/analytics/AggregatorTimestamp.h"
#include "core/analytics/QueryStatement.h"
#include "core/models/StoredTime.h"
#include "core/storage/UsageEventSlots.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tb::LocalDayRows {

namespace {

// The last instant a canonical text of a slot can name.
constexpr auto slotLast = std::chrono::minutes(10) - std::chrono::milliseconds(1);

} // namespace

void forEach(SQLite::Database& db, const ProviderScope& scope, LocalDayCache& days,
             const std::function<void(const Row&)>& visit) {
    std::vector<std::string> cutSlots;
    {
        QueryStatement slots(db, "SELECT slot, exact, provider, model_id, session_id, value, tokens, events "
                                 "FROM usage_event_slots s" +
                                     joinedPredicate(scope, "s", " WHERE "));
        const int slotColumn = slots.column("slot");
        const int exactColumn = slots.column("exact");
        const int providerColumn = slots.column("provider");
        const int modelColumn = slots.column("model_id");
        const int sessionColumn = slots.column("session_id");
        const int valueColumn = slots.column("value");
        const int tokensColumn = slots.column("tokens");
        const int eventsColumn = slots.column("events");
        while (slots.step()) {
            Row row;
            row.timestamp = slots.text(slotColumn).value_or("");
            // A zero exact flag marks a row whose text stands for a range of times, so the row is
            // kept only if the range's last instant lies on the same local day as its first.
            if (slots.integerOr(exactColumn) == 0) {
                row.time = Aggregator::countableInstant(StoredTime::parse(row.timestamp));
                if (row.time && days.startOfDay(*row.time) != days.startOfDay(*row.time + slotLast)) {
                    // Skips only repeats that arrive one after another; the sort and unique below
                    // remove the rest.
                    if (cutSlots.empty() || cutSlots.back() != row.timestamp) {
                        cutSlots.emplace_back(row.timestamp);
                    }
                    continue;
                }
            } else {
                row.time = Aggregator::parseTimestamp(row.timestamp);
            }
            row.provider = slots.text(providerColumn).value_or("");
            row.modelId = slots.text(modelColumn).value_or("");
            row.sessionId = slots.text(sessionColumn).value_or("");
            row.value = slots.realOr(valueColumn);
            row.tokens = slots.integerOr(tokensColumn);
            row.events = slots.integerOr(eventsColumn);
            visit(row);
        }
    }
    if (cutSlots.empty()) {
        return;
    }
    std::sort(cutSlots.begin(), cutSlots.end());
    cutSlots.erase(std::unique(cutSlots.begin(), cutSlots.end()), cutSlots.end());
    // Texts of other forms in a slot's range have slot rows of their own.
    QueryStatement events(db, std::string("SELECT timestamp, provider, model_id, session_id, value_usd, "
                                          "total_tokens FROM usage_events e WHERE e.timestamp >= ? AND "
                                          "e.timestamp < ? AND e.timestamp GLOB ") +
                                  StoredTime::sqlGlobPattern + joinedPredicate(scope, "e", " AND "));
    for (const std::string& slot : cutSlots) {
        events.reset();
        events.bind(1, slot);
        // The upper bound is the slot text's first 15 characters followed by ':', compared as text
        // like the lower bound.
        events.bind(2, slot.substr(0, 15) + ":");
        while (events.step()) {
            Row row;
            row.timestamp = events.text(0).value_or("");
            row.time = Aggregator::countableInstant(StoredTime::parse(row.timestamp));
            row.provider = events.text(1).value_or("");
            row.modelId = events.text(2).value_or("");
            row.sessionId = events.text(3).value_or("");
            row.value = events.realOr(4);
            row.tokens = events.integerOr(5);
            // Each event row counts as one event.
            row.events = 1;
            visit(row);
        }
    }
}

} // namespace tb::LocalDayRows
