#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

namespace tb {

class StatementCache;

// The usage_event_slots table: usage_events summed per ten-minute slot of
// UTC time, provider, model and session, kept exactly in step with the
// events, so that the analytics read tens of thousands of slot rows instead
// of every event. Triggers keep it in step with any write; the value
// backfill, which writes many events at once, pauses them inside its
// transaction and corrects each touched slot row once, and the importers
// write where the triggers do not fire and keep the slots by a Ledger.
//
// A slot row of a stored timestamp in the canonical form (matching
// StoredTime::sqlGlobPattern) is keyed by the start of its ten minutes, itself in the
// canonical form, with `exact` 0; any other timestamp text keeps a row of
// its own, keyed by the text, with `exact` 1.
namespace UsageEventSlots {

// The slot key of the timestamp column of `row` (a table name, alias, NEW or OLD).
std::string slotSQL(std::string_view row);

// The slot key of a stored timestamp, as slotSQL computes it, and whether
// the timestamp is outside the canonical form (the row's `exact`).
std::string slotOf(std::string_view timestamp);
bool isCanonical(std::string_view timestamp);

// Creates the table and its triggers and fills it from the stored events.
void create(SQLite::Database& db);
// Replaces the four triggers on usage_events with ones that a write can pause.
void createPausableTriggers(SQLite::Database& db);

// Creates usage_provider_totals (events, tokens and value of each provider:
// the sums of its slot rows), fills it from the slots and keeps it in step
// by triggers on usage_event_slots, so that every write that reaches the
// slots, the value backfill's corrections too, reaches the totals. A
// provider's row goes with its last slot.
void createProviderTotals(SQLite::Database& db);

// Whether the file has the table (not while the earlier migrations run).
bool exists(SQLite::Database& db);

// Suspends the triggers on usage_events inside the caller's write
// transaction; the writer must then keep the slots in step itself.
void pauseTriggers(SQLite::Database& db);
void resumeTriggers(SQLite::Database& db);

// Adds `delta` to the value of one slot row.
class ValueCorrection {
public:
    explicit ValueCorrection(SQLite::Database& db);
    ~ValueCorrection();
    ValueCorrection(const ValueCorrection&) = delete;
    ValueCorrection& operator=(const ValueCorrection&) = delete;

    void add(std::string_view slot, std::string_view provider, std::string_view modelId,
             std::string_view sessionId, double delta);

    // Slot, provider, model and session of one slot row.
    using SlotKey = std::tuple<std::string, std::string, std::string, std::string>;
    // Sums these slot rows again from their events, and their providers'
    // totals from the slot rows: for rows whose stored value is not a
    // number that a difference can move (an infinity an earlier copy stored).
    void resum(const std::vector<SlotKey>& slots);

private:
    SQLite::Database& db_;
    std::unique_ptr<SQLite::Statement> update_;
};

// The slot upkeep of one import write, on a connection where the file's
// triggers do not fire (DatabasePool::writeUntriggered): it takes note of
// every event the write adds and every stored event it removes, and apply()
// does once what the triggers would have done for each: one upsert per
// touched slot row, one move of each touched provider's totals, and the
// owed value backfill mark when the write added or changed an event. A
// write that throws before apply() is rolled back whole. Refuses a
// connection whose triggers fire (std::logic_error): the slots would move
// twice there.
class Ledger {
public:
    struct Event {
        std::string_view timestamp;
        std::string_view provider;
        std::string_view modelId;
        std::string_view sessionId;
        std::int64_t totalTokens = 0;
        double value = 0;
        bool inferred = false;
    };

    Ledger(SQLite::Database& db, StatementCache& statements);
    ~Ledger();
    Ledger(const Ledger&) = delete;
    Ledger& operator=(const Ledger&) = delete;

    void add(const Event& event);
    void remove(const Event& event);
    // Deletes the session's events, each noted as removed.
    void deleteSession(const std::string& sessionId);
    // Makes the session's slot rows again from its stored events, for a
    // write that changed a row whose former values it does not know.
    void rebuildSession(const std::string& sessionId);
    // Writes the noted sums and totals.
    void apply();

private:
    struct Sums {
        std::int64_t events = 0;
        std::int64_t tokens = 0;
        double value = 0;
        std::int64_t inferred = 0;
        bool removed = false;
    };
    struct Totals {
        std::int64_t events = 0;
        std::int64_t tokens = 0;
        double value = 0;
    };
    using Key = std::tuple<std::string, std::string, std::string, std::string>;
    void note(const Event& event, int sign);
    void noteSessionTotals(const std::string& sessionId, int sign);
    void noteTotals(const std::string& provider, std::int64_t events, std::int64_t tokens, double value);
    void applyTotals();

    SQLite::Database& db_;
    StatementCache& statements_;
    std::map<Key, Sums> sums_;
    std::map<std::string, Totals> totals_;
    bool added_ = false;
    bool applied_ = false;
};

} // namespace UsageEventSlots
} // namespace tb
