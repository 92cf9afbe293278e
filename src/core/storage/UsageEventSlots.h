#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

namespace tb {

// The usage_event_slots table: usage_events summed per ten-minute slot of
// UTC time, provider, model and session, kept exactly in step with the
// events by triggers, so that the analytics read tens of thousands of slot
// rows instead of every event.
//
// A slot row of a stored timestamp in the canonical form (matching
// StoredTime::sqlGlobPattern) is keyed by the start of its ten minutes, itself in the
// canonical form, with `exact` 0; any other timestamp text keeps a row of
// its own, keyed by the text, with `exact` 1. Only the value backfill writes
// events while the value trigger is paused, and it corrects the slots itself.
namespace UsageEventSlots {

// The slot key of the timestamp column of `row` (a table name, alias, NEW or OLD).
std::string slotSQL(std::string_view row);

// Creates the table and its triggers and fills it from the stored events.
void create(SQLite::Database& db);

// Creates usage_provider_totals (events, tokens and value of each provider:
// the sums of its slot rows), fills it from the slots and keeps it in step
// by triggers on usage_event_slots, so that every write that reaches the
// slots, the value backfill's corrections too, reaches the totals. A
// provider's row goes with its last slot.
void createProviderTotals(SQLite::Database& db);

// Whether the file has the table (not while the earlier migrations run).
bool exists(SQLite::Database& db);

// Suspends the value trigger inside the caller's write transaction; the
// writer must then correct the slots' values itself.
void pauseValueTrigger(SQLite::Database& db);
void resumeValueTrigger(SQLite::Database& db);

// Adds `delta` to the value of one slot row.
class ValueCorrection {
public:
    explicit ValueCorrection(SQLite::Database& db);
    ~ValueCorrection();
    ValueCorrection(const ValueCorrection&) = delete;
    ValueCorrection& operator=(const ValueCorrection&) = delete;

    void add(std::string_view slot, std::string_view provider, std::string_view modelId,
             std::string_view sessionId, double delta);

private:
    std::unique_ptr<SQLite::Statement> update_;
};

} // namespace UsageEventSlots
} // namespace tb
