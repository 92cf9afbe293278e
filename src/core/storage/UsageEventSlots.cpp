/*
 * Keeps two derived tables in step with usage_events: usage_event_slots, which holds per-slot sums
 * of events, and usage_provider_totals, which holds per-provider sums of the slot rows. The same
 * SQL fragments build the initial fills and the triggers, and slotOf mirrors slotSQL in C++ so
 * both compute one key. Triggers on usage_events move slot rows, and triggers on usage_event_slots
 * move the totals; any row in usage_event_slots_paused silences the first set. ValueCorrection
 * edits slot values directly while those triggers are paused. Ledger gathers an import's changes
 * in memory and writes them once, on a connection whose triggers do not fire.
 */
#include "core/storage/UsageEventSlots.h"

#include "core/models/StoredTime.h"
#include "core/storage/StatementCache.h"

#include <set>
#include <sqlite3.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <stdexcept>

namespace tb::UsageEventSlots {

namespace {

// Qualifies a column with a table name, alias, NEW or OLD, so one fragment serves the triggers and
// the fills.
std::string column(std::string_view row, const char* name) {
    return std::string(row) + "." + name;
}

// A SQL boolean that is true for a timestamp in the canonical form. `exact` is stored as its
// negation.
std::string canonical(std::string_view row) {
    return "(" + column(row, "timestamp") + " GLOB " + StoredTime::sqlGlobPattern + ")";
}

// Matches the slot row that holds the event in `row`, by all four key columns.
std::string keyCondition(std::string_view row) {
    return "slot = " + slotSQL(row) + " AND provider = " + column(row, "provider") +
           " AND model_id = " + column(row, "model_id") + " AND session_id = " + column(row, "session_id");
}

// Inserts a slot row for one event, or on a key conflict adds one event, its tokens, its value and
// its inferred flag as 0 or 1. `exact` is not touched on conflict: a canonical timestamp's slot
// key is itself canonical and any other key is non-canonical text, so the key fixes it.
std::string addRow(std::string_view row) {
    return "INSERT INTO usage_event_slots (slot, provider, model_id, session_id, exact, events, tokens, "
           "value, inferred) VALUES (" +
           slotSQL(row) + ", " + column(row, "provider") + ", " + column(row, "model_id") + ", " +
           column(row, "session_id") + ", NOT " + canonical(row) + ", 1, " + column(row, "total_tokens") +
           ", " + column(row, "value_usd") + ", " + column(row, "model_inferred") +
           " != 0) ON CONFLICT (slot, provider, model_id, session_id) DO UPDATE SET events = events + 1, "
           "tokens = tokens + excluded.tokens, value = value + excluded.value, "
           "inferred = inferred + excluded.inferred;";
}

// A slot row goes when its last event does, so no residue of a float sum
// outlives its events.
std::string removeRow(std::string_view row) {
    // The DELETE must come before the UPDATE. With 1 event the row goes and the UPDATE then
    // matches nothing; with 3 the DELETE skips it and the UPDATE leaves 2. In the other order, a
    // last event would leave a row with 0 events that the DELETE no longer matches.
    return "DELETE FROM usage_event_slots WHERE " + keyCondition(row) +
           " AND events = 1; UPDATE usage_event_slots SET events = events - 1, tokens = tokens - " +
           column(row, "total_tokens") + ", value = value - " + column(row, "value_usd") +
           ", inferred = inferred - (" + column(row, "model_inferred") + " != 0) WHERE " + keyCondition(row) +
           ";";
}

// IS rather than = makes two NULLs count as equal.
std::string unchanged(const char* name) {
    return std::string("OLD.") + name + " IS NEW." + name;
}

// Leaves out value_usd, so a change of value alone counts as unchanged here and goes to the
// value-only trigger.
std::string keyAndCountsUnchanged() {
    return unchanged("session_id") + " AND " + unchanged("timestamp") + " AND " + unchanged("model_id") +
           " AND " + unchanged("provider") + " AND " + unchanged("total_tokens") + " AND " +
           unchanged("model_inferred");
}

// Passing -1 queries the setting without changing it, and writes the current state into `enabled`.
bool triggersFire(SQLite::Database& db) {
    int enabled = 1;
    sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &enabled);
    return enabled != 0;
}

} // namespace

// 'd' accepts any digit, '5' accepts 0 to 5, and every other character must match exactly. Any
// length other than 24 fails at once.
bool isCanonical(std::string_view timestamp) {
    // The GLOB of StoredTime::sqlGlobPattern, character by character.
    constexpr std::string_view shape = "dddd-dd-ddTdd:5d:5d.dddZ";
    if (timestamp.size() != shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = timestamp[i];
        switch (shape[i]) {
        case 'd':
            if (c < '0' || c > '9') {
                return false;
            }
            break;
        case '5':
            if (c < '0' || c > '5') {
                return false;
            }
            break;
        default:
            if (c != shape[i]) {
                return false;
            }
        }
    }
    return true;
}

// Keeps the first 15 characters, up to the tens digit of the minutes, and zeroes the rest. A
// timestamp ending T12:37:45.123Z gets a slot ending T12:30:00.000Z, while a non-canonical text is
// its own slot. This must agree with slotSQL, because Ledger's keys meet the trigger-written rows.
std::string slotOf(std::string_view timestamp) {
    if (!isCanonical(timestamp)) {
        return std::string(timestamp);
    }
    std::string slot(timestamp.substr(0, 15));
    slot += "0:00.000Z";
    return slot;
}

// The SQL twin of slotOf: SQL's substr counts from 1, so substr(…, 1, 15) is the same prefix as
// substr(0, 15).
std::string slotSQL(std::string_view row) {
    const std::string timestamp = column(row, "timestamp");
    return "(CASE WHEN " + canonical(row) + " THEN substr(" + timestamp + ", 1, 15) || '0:00.000Z' ELSE " +
           timestamp + " END)";
}

// Creates both tables, fills the slots from every stored event grouped by the aliased slot key,
// and only then adds the triggers, so the fill is counted once.
void create(SQLite::Database& db) {
    db.exec("CREATE TABLE usage_event_slots (\n"
            "    slot TEXT NOT NULL,\n"
            "    provider TEXT NOT NULL,\n"
            "    model_id TEXT NOT NULL,\n"
            "    session_id TEXT NOT NULL,\n"
            "    exact INTEGER NOT NULL,\n"
            "    events INTEGER NOT NULL,\n"
            "    tokens INTEGER NOT NULL,\n"
            "    value DOUBLE NOT NULL,\n"
            "    inferred INTEGER NOT NULL,\n"
            "    PRIMARY KEY (slot, provider, model_id, session_id)\n"
            ") WITHOUT ROWID");
    // Holds no rows while the triggers are live; any row pauses them.
    db.exec("CREATE TABLE usage_event_slots_paused (paused INTEGER NOT NULL)");
    db.exec(
        "INSERT INTO usage_event_slots (slot, provider, model_id, session_id, exact, events, tokens, value, "
        "inferred) SELECT " +
        slotSQL("usage_events") + " AS s, provider, model_id, session_id, NOT " + canonical("usage_events") +
        ", COUNT(*), TOTAL(total_tokens), SUM(value_usd), SUM(model_inferred != 0) FROM usage_events "
        "GROUP BY s, provider, model_id, session_id");
    createPausableTriggers(db);
}

// Drops the four trigger names first, so this can replace earlier triggers of the same names and
// can run again.
void createPausableTriggers(SQLite::Database& db) {
    for (const char* name : {"after_insert", "after_delete", "after_update", "after_value_update"}) {
        db.exec(std::string("DROP TRIGGER IF EXISTS usage_event_slots_") + name);
    }
    const std::string live = "NOT EXISTS (SELECT 1 FROM usage_event_slots_paused)";
    db.exec("CREATE TRIGGER usage_event_slots_after_insert AFTER INSERT ON usage_events WHEN " + live +
            " BEGIN " + addRow("NEW") + " END");
    db.exec("CREATE TRIGGER usage_event_slots_after_delete AFTER DELETE ON usage_events WHEN " + live +
            " BEGIN " + removeRow("OLD") + " END");
    // Fires when any key or count column changed, and moves the event from its old slot row to its
    // new one, value included. The value-only trigger's WHEN needs those columns unchanged, so
    // exactly one of the two handles any update.
    db.exec("CREATE TRIGGER usage_event_slots_after_update AFTER UPDATE OF session_id, timestamp, model_id, "
            "provider, total_tokens, value_usd, model_inferred ON usage_events WHEN NOT (" +
            keyAndCountsUnchanged() + ") AND " + live + " BEGIN " + removeRow("OLD") + " " + addRow("NEW") +
            " END");
    // The common update, a new value alone, touches one slot row.
    db.exec("CREATE TRIGGER usage_event_slots_after_value_update AFTER UPDATE OF value_usd ON usage_events "
            "WHEN " +
            keyAndCountsUnchanged() + " AND OLD.value_usd IS NOT NEW.value_usd AND " + live +
            " BEGIN UPDATE usage_event_slots SET value = value + (NEW.value_usd - OLD.value_usd) WHERE " +
            keyCondition("NEW") + "; END");
}

// Fills the totals from the slot rows, then adds triggers on usage_event_slots, so slot writes by
// the usage_events triggers, by ValueCorrection and by Ledger reach the totals.
void createProviderTotals(SQLite::Database& db) {
    db.exec("CREATE TABLE usage_provider_totals (\n"
            "    provider TEXT NOT NULL PRIMARY KEY,\n"
            "    events INTEGER NOT NULL,\n"
            "    tokens INTEGER NOT NULL,\n"
            "    value DOUBLE NOT NULL\n"
            ") WITHOUT ROWID");
    db.exec("INSERT INTO usage_provider_totals (provider, events, tokens, value) SELECT provider, "
            "SUM(events), TOTAL(tokens), SUM(value) FROM usage_event_slots GROUP BY provider");
    const std::string add = "INSERT INTO usage_provider_totals (provider, events, tokens, value) VALUES "
                            "(NEW.provider, NEW.events, NEW.tokens, NEW.value) ON CONFLICT (provider) DO "
                            "UPDATE SET events = events + excluded.events, tokens = tokens + "
                            "excluded.tokens, value = value + excluded.value;";
    // Subtracts the deleted slot row, then drops the provider's row once its events reach 0.
    const std::string remove = "UPDATE usage_provider_totals SET events = events - OLD.events, tokens = "
                               "tokens - OLD.tokens, value = value - OLD.value WHERE provider = "
                               "OLD.provider; DELETE FROM usage_provider_totals WHERE provider = "
                               "OLD.provider AND events = 0;";
    db.exec("CREATE TRIGGER usage_provider_totals_after_insert AFTER INSERT ON usage_event_slots BEGIN " +
            add + " END");
    db.exec("CREATE TRIGGER usage_provider_totals_after_delete AFTER DELETE ON usage_event_slots BEGIN " +
            remove + " END");
    // A slot row keeps its provider (a key column), so one statement moves
    // the totals by the difference.
    db.exec("CREATE TRIGGER usage_provider_totals_after_update AFTER UPDATE ON usage_event_slots "
            "WHEN OLD.provider IS NEW.provider BEGIN UPDATE usage_provider_totals SET events = events + "
            "(NEW.events - OLD.events), tokens = tokens + (NEW.tokens - OLD.tokens), value = value + "
            "(NEW.value - OLD.value) WHERE provider = NEW.provider; END");
    // Kept for a provider change: it moves the whole row from the old provider's totals to the new
    // one.
    db.exec("CREATE TRIGGER usage_provider_totals_after_provider_update AFTER UPDATE ON usage_event_slots "
            "WHEN OLD.provider IS NOT NEW.provider BEGIN " +
            remove + " " + add + " END");
}

bool exists(SQLite::Database& db) {
    SQLite::Statement query(
        db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'usage_event_slots'");
    return query.executeStep();
}

// Adds one row per call, but resumeTriggers deletes every row, so a single resume undoes any
// number of pauses.
void pauseTriggers(SQLite::Database& db) {
    db.exec("INSERT INTO usage_event_slots_paused (paused) VALUES (1)");
}

void resumeTriggers(SQLite::Database& db) {
    db.exec("DELETE FROM usage_event_slots_paused");
}

// Prepares the UPDATE once, so each add only rebinds it. A key that matches no slot row changes
// nothing.
ValueCorrection::ValueCorrection(SQLite::Database& db)
    : db_(db), update_(std::make_unique<SQLite::Statement>(
                   db, "UPDATE usage_event_slots SET value = value + ? WHERE slot = ? AND provider = ? AND "
                       "model_id = ? AND session_id = ?")) {}

// Does nothing for an empty list. The provider set removes duplicates, so each provider's totals
// are zeroed and summed again once however many of its slots are listed.
void ValueCorrection::resum(const std::vector<SlotKey>& slots) {
    if (slots.empty()) {
        return;
    }
    const bool totals = [&] {
        SQLite::Statement query(
            db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'usage_provider_totals'");
        return query.executeStep();
    }();
    std::set<std::string> providers;
    for (const SlotKey& slot : slots) {
        providers.insert(std::get<1>(slot));
    }
    // The totals' triggers move them by each slot's difference, which is
    // infinite here; from zero that stays a number (never NaN, which the
    // NOT NULL column refuses), and the totals are summed again at the end.
    if (totals) {
        SQLite::Statement zero(db_, "UPDATE usage_provider_totals SET value = 0 WHERE provider = ?");
        for (const std::string& provider : providers) {
            zero.reset();
            zero.bind(1, provider);
            zero.exec();
        }
    }
    // The parameters are numbered ?1 to ?4, so the subquery used in SET and again in WHERE shares
    // one set of bindings.
    const std::string sum = "(SELECT TOTAL(e.value_usd) FROM usage_events e WHERE e.provider = ?2 AND "
                            "e.model_id = ?3 AND e.session_id = ?4 AND " +
                            slotSQL("e") + " = ?1)";
    // A slot whose events still hold an infinite value keeps its own.
    SQLite::Statement resum(db_, "UPDATE usage_event_slots SET value = " + sum +
                                     " WHERE slot = ?1 AND provider = ?2 AND model_id = ?3 AND "
                                     "session_id = ?4 AND " +
                                     sum + " BETWEEN -1e308 AND 1e308");
    for (const SlotKey& slot : slots) {
        resum.reset();
        resum.bind(1, std::get<0>(slot));
        resum.bind(2, std::get<1>(slot));
        resum.bind(3, std::get<2>(slot));
        resum.bind(4, std::get<3>(slot));
        resum.exec();
    }
    // TOTAL yields 0.0 rather than NULL for a provider with no slot rows, which suits the NOT NULL
    // column.
    if (totals) {
        SQLite::Statement again(db_, "UPDATE usage_provider_totals SET value = (SELECT TOTAL(value) FROM "
                                     "usage_event_slots WHERE provider = ?1) WHERE provider = ?1");
        for (const std::string& provider : providers) {
            again.reset();
            again.bind(1, provider);
            again.exec();
        }
    }
}

ValueCorrection::~ValueCorrection() = default;

// The UPDATE fires usage_provider_totals_after_update when that trigger exists, so the provider's
// totals move by the same delta.
void ValueCorrection::add(std::string_view slot, std::string_view provider, std::string_view modelId,
                          std::string_view sessionId, double delta) {
    SQLite::Statement& update = *update_;
    update.reset();
    update.bind(1, delta);
    update.bind(2, std::string(slot));
    update.bind(3, std::string(provider));
    update.bind(4, std::string(modelId));
    update.bind(5, std::string(sessionId));
    update.exec();
}

// The check reads the connection's trigger setting once, at construction.
Ledger::Ledger(SQLite::Database& db, StatementCache& statements) : db_(db), statements_(statements) {
    if (triggersFire(db)) {
        throw std::logic_error("the slot ledger writes only where the file's triggers do not fire");
    }
}

Ledger::~Ledger() = default;

void Ledger::add(const Event& event) {
    note(event, 1);
}

void Ledger::remove(const Event& event) {
    note(event, -1);
}

// Copies the views into an owned key at once, so an Event may point into memory that changes after
// the call. operator[] starts an unseen key at zero sums.
void Ledger::note(const Event& event, int sign) {
    Key key{slotOf(event.timestamp), std::string(event.provider), std::string(event.modelId),
            std::string(event.sessionId)};
    Sums& sums = sums_[std::move(key)];
    // Unsigned arithmetic: a sum past the 64-bit range wraps instead of
    // being undefined, as the stored counts never come near it.
    const auto step = [sign](std::int64_t total, std::int64_t amount) {
        const auto a = static_cast<std::uint64_t>(total);
        const auto b = static_cast<std::uint64_t>(amount);
        return static_cast<std::int64_t>(sign > 0 ? a + b : a - b);
    };
    sums.events = step(sums.events, 1);
    sums.tokens = step(sums.tokens, event.totalTokens);
    sums.value += sign > 0 ? event.value : -event.value;
    sums.inferred = step(sums.inferred, event.inferred ? 1 : 0);
    // removed and added_ stay true once set, even if later notes cancel the sums.
    sums.removed = sums.removed || sign < 0;
    added_ = added_ || sign > 0;
}

// The RETURNING row's views stay valid only until the next executeStep. remove copies them through
// note before the loop steps again.
void Ledger::deleteSession(const std::string& sessionId) {
    auto deleted =
        statements_.statement(db_, "DELETE FROM usage_events WHERE session_id = ? RETURNING timestamp, "
                                   "provider, model_id, total_tokens, value_usd, model_inferred");
    deleted->bind(1, sessionId);
    while (deleted->executeStep()) {
        const SQLite::Column timestamp = deleted->getColumn(0);
        const SQLite::Column provider = deleted->getColumn(1);
        const SQLite::Column model = deleted->getColumn(2);
        remove(Event{std::string_view(timestamp.getText(), static_cast<std::size_t>(timestamp.getBytes())),
                     std::string_view(provider.getText(), static_cast<std::size_t>(provider.getBytes())),
                     std::string_view(model.getText(), static_cast<std::size_t>(model.getBytes())), sessionId,
                     deleted->getColumn(3).getInt64(), deleted->getColumn(4).getDouble(),
                     deleted->getColumn(5).getInt64() != 0});
    }
}

void Ledger::rebuildSession(const std::string& sessionId) {
    // What was noted for the session is in its stored events already.
    for (auto it = sums_.begin(); it != sums_.end();) {
        it = std::get<3>(it->first) == sessionId ? sums_.erase(it) : std::next(it);
    }
    // The provider totals follow by the session's slot sums before and after.
    added_ = true;
    // Must read the slot rows before the wipe, and the +1 call must come after the fill. A session
    // with 5 events for a provider before and 7 after nets +2 for that provider.
    noteSessionTotals(sessionId, -1);
    auto wipe = statements_.statement(db_, "DELETE FROM usage_event_slots WHERE session_id = ?");
    wipe->bind(1, sessionId);
    wipe->exec();
    // Regroups the session's stored events exactly as create does, limited to this session.
    auto fill = statements_.statement(
        db_,
        "INSERT INTO usage_event_slots (slot, provider, model_id, session_id, exact, events, tokens, "
        "value, inferred) SELECT " +
            slotSQL("usage_events") + " AS s, provider, model_id, session_id, NOT " +
            canonical("usage_events") +
            ", COUNT(*), TOTAL(total_tokens), SUM(value_usd), SUM(model_inferred != 0) FROM usage_events "
            "WHERE session_id = ? GROUP BY s, provider, model_id, session_id");
    fill->bind(1, sessionId);
    fill->exec();
    noteSessionTotals(sessionId, 1);
}

// Sums the session's slot rows per provider and scales them by sign, so -1 takes them out of the
// totals and 1 puts them back.
void Ledger::noteSessionTotals(const std::string& sessionId, int sign) {
    auto sums = statements_.statement(db_, "SELECT provider, SUM(events), SUM(tokens), SUM(value) FROM "
                                           "usage_event_slots WHERE session_id = ? GROUP BY provider");
    sums->bind(1, sessionId);
    while (sums->executeStep()) {
        noteTotals(sums->getColumn(0).getString(), sign * sums->getColumn(1).getInt64(),
                   sign * sums->getColumn(2).getInt64(), sign * sums->getColumn(3).getDouble());
    }
}

// Uses the same wrapping unsigned addition as note. A provider first seen here starts at zero.
void Ledger::noteTotals(const std::string& provider, std::int64_t events, std::int64_t tokens, double value) {
    Totals& totals = totals_[provider];
    totals.events = static_cast<std::int64_t>(static_cast<std::uint64_t>(totals.events) +
                                              static_cast<std::uint64_t>(events));
    totals.tokens = static_cast<std::int64_t>(static_cast<std::uint64_t>(totals.tokens) +
                                              static_cast<std::uint64_t>(tokens));
    totals.value += value;
}

void Ledger::applyTotals() {
    // What the triggers on usage_event_slots and usage_events do on every
    // other connection, once per provider and write.
    auto add = statements_.statement(
        db_, "INSERT INTO usage_provider_totals (provider, events, tokens, value) VALUES (?, ?, ?, ?) ON "
             "CONFLICT (provider) DO UPDATE SET events = events + excluded.events, tokens = tokens + "
             "excluded.tokens, value = value + excluded.value");
    auto drop =
        statements_.statement(db_, "DELETE FROM usage_provider_totals WHERE provider = ? AND events = 0");
    // Writes each provider's net change with one upsert, then deletes its row if its events net to
    // 0. bindNoCopy relies on the key string in totals_, which lives until the clear after the
    // loop.
    for (const auto& [provider, totals] : totals_) {
        add->reset();
        add->bindNoCopy(1, provider);
        add->bind(2, totals.events);
        add->bind(3, totals.tokens);
        add->bind(4, totals.value);
        add->exec();
        // A provider's row goes with its last slot row.
        drop->reset();
        drop->bindNoCopy(1, provider);
        drop->exec();
    }
    totals_.clear();
    // INSERT OR IGNORE keeps a single mark however many writes set it.
    if (added_) {
        statements_.statement(db_, "INSERT OR IGNORE INTO value_backfill_owed (owed) VALUES (1)")->exec();
    }
}

// Writes only once per Ledger; sums noted after the first call are never written.
void Ledger::apply() {
    if (applied_) {
        return;
    }
    applied_ = true;
    auto upsert = statements_.statement(
        db_,
        "INSERT INTO usage_event_slots (slot, provider, model_id, session_id, exact, events, tokens, "
        "value, inferred) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (slot, provider, model_id, "
        "session_id) DO UPDATE SET events = events + excluded.events, tokens = tokens + excluded.tokens, "
        "value = value + excluded.value, inferred = inferred + excluded.inferred");
    // The totals lose what a dropped row held.
    auto drop =
        statements_.statement(db_, "DELETE FROM usage_event_slots WHERE slot = ? AND provider = ? AND "
                                   "model_id = ? AND session_id = ? AND events = 0 RETURNING tokens, value");
    for (const auto& [key, sums] : sums_) {
        const auto& [slot, provider, model, session] = key;
        // A key with nothing to write and no removal is skipped.
        if (sums.events == 0 && sums.tokens == 0 && sums.value == 0 && sums.inferred == 0 && !sums.removed) {
            continue;
        }
        // An event added and then removed nets to zero, so no upsert runs, but its removal still
        // reaches the drop below.
        if (sums.events != 0 || sums.tokens != 0 || sums.value != 0 || sums.inferred != 0) {
            upsert->reset();
            upsert->bindNoCopy(1, slot);
            upsert->bindNoCopy(2, provider);
            upsert->bindNoCopy(3, model);
            upsert->bindNoCopy(4, session);
            // Sets `exact` as the SQL fills do: 1 for a non-canonical key.
            upsert->bind(5, isCanonical(slot) ? 0 : 1);
            upsert->bind(6, sums.events);
            upsert->bind(7, sums.tokens);
            upsert->bind(8, sums.value);
            upsert->bind(9, sums.inferred);
            upsert->exec();
            // Moves the totals by the same net amounts the slot-row triggers would have used.
            noteTotals(provider, sums.events, sums.tokens, sums.value);
        }
        // A slot row goes with its last event, so no residue of a float sum
        // outlives its events.
        if (sums.removed) {
            drop->reset();
            drop->bindNoCopy(1, slot);
            drop->bindNoCopy(2, provider);
            drop->bindNoCopy(3, model);
            drop->bindNoCopy(4, session);
            // A row is returned only if it was deleted. Example: a slot row of 2 events, 100
            // tokens and value 0.3 loses both events; the upsert leaves 0 events and 0 tokens with
            // a float residue in value, and the drop removes the row and takes that residue out of
            // the provider's totals.
            if (drop->executeStep()) {
                noteTotals(provider, 0, -drop->getColumn(0).getInt64(), -drop->getColumn(1).getDouble());
            }
        }
    }
    sums_.clear();
    // Runs after every slot row is written, since the drops above add their residues to totals_.
    applyTotals();
}

} // namespace tb::UsageEventSlots
