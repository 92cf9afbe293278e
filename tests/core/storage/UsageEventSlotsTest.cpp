/*
 * Exercises the slot and provider-total tables of a DatabaseManager's database. One test puts the
 * database through inserts, updates of times, values and models, the value backfill, and deletes
 * of events and of a session. After each of these it checks the tables against sums taken afresh
 * from usage_events. The other test drops the four triggers and the three tables, writes rows, and
 * checks that UsageEventSlots::create and createProviderTotals rebuild the slots from them.
 */
#include "core/storage/UsageEventSlots.h"

#include "core/models/StoredTime.h"
#include "core/pricing/PricingService.h"
#include "core/storage/DatabaseManager.h"
#include "core/storage/DatabasePool.h"
#include "core/storage/UsageEventSlotsCheck.h"
#include "support/TempDir.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <SQLiteCpp/SQLiteCpp.h>
#include <string>
#include <tuple>

namespace tb {
namespace {

class UsageEventSlotsTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // dir is declared first so the path exists before the manager opens its database. The tests
    // insert into sessions straight away, so the schema is in place once construction ends.
    DatabaseManager manager{dir / "tallybrook.sqlite"};

    // The change and the check share one write transaction, so a stale or missing row fails before
    // anything commits.
    void write(const std::string& step, const std::function<void(SQLite::Database&)>& change) {
        manager.pool().write([&](SQLite::Database& db) {
            change(db);
            test::expectSlotsInStep(db, step);
        });
    }
};

TEST_F(UsageEventSlotsTest, StaysInStepWithEveryKindOfWrite) {
    write("sessions and events", [](SQLite::Database& db) {
        db.exec(
            "INSERT INTO sessions (session_id, root_session_id, created_at, imported_at, provider) VALUES "
            "('a', 'a', 't', 't', 'codex'), ('b', 'b', 't', 't', 'claude')");
        // Two slots of one session and model, another model in the first
        // slot, and texts outside the canonical form, each a slot of its own.
        db.exec("INSERT INTO usage_events (session_id, timestamp, model_id, input_tokens, total_tokens, "
                "value_usd, provider, model_inferred) VALUES "
                "('a', '2026-11-30T12:00:00.000Z', 'gpt-5', 100, 150, 0.5, 'codex', 0), "
                "('a', '2026-11-30T12:09:59.999Z', 'gpt-5', 100, 160, 0.25, 'codex', 1), "
                "('a', '2026-11-30T12:10:00.000Z', 'gpt-5', 100, 170, 0.125, 'codex', 0), "
                "('a', '2026-11-30T12:05:00.000Z', 'gpt-5.4', 300000, 300010, 1.0, 'codex', 0), "
                "('a', '2026-11-30 12:05:00', 'gpt-5', 100, 110, 0.1, 'codex', 0), "
                "('a', '2026-11-30T12:05:00Z', 'gpt-5', 100, 120, 0.1, 'codex', 0), "
                "('b', '2026-11-30T12:01:00.000Z', 'claude-sonnet-4-5', 2000, 2100, 0.3, 'claude', 0)");
    });
    // Session b's one event moves to another hour with new tokens and a zero value, so it has to
    // leave its old slot and land in a new one.
    write("a Claude message read again", [](SQLite::Database& db) {
        db.exec("UPDATE usage_events SET timestamp = '2026-11-30T13:01:00.000Z', input_tokens = 2500, "
                "total_tokens = 2600, value_usd = 0.0 WHERE session_id = 'b'");
    });
    // Only value_usd changes here, across several slots of the gpt-5 rows, tokens and keys
    // untouched.
    write("a value written alone", [](SQLite::Database& db) {
        db.exec("UPDATE usage_events SET value_usd = value_usd * 3 WHERE model_id = 'gpt-5'");
    });
    // Changing the model moves the row to a new key; the size check fails if the old key's row
    // lingers.
    write("a model id repaired", [](SQLite::Database& db) {
        db.exec(
            "UPDATE usage_events SET model_id = 'gpt-5.5', model_inferred = 1 WHERE model_id = 'gpt-5.4'");
    });
    // The backfill rewrites values across the events, and the check must still find every slot in
    // step afterwards.
    write("the value backfill", [](SQLite::Database& db) { PricingService::backfillAllValues(db); });
    write("one event deleted", [](SQLite::Database& db) {
        // Only the 12:00:00.000Z event goes; its neighbour at 12:09:59.999Z stays.
        db.exec("DELETE FROM usage_events WHERE timestamp = '2026-11-30T12:00:00.000Z'");
    });
    write("a Codex session's events replaced", [](SQLite::Database& db) {
        // Every event of session a is removed, then one is written in a new slot, while the claude
        // rows of session b stay.
        db.exec("DELETE FROM usage_events WHERE session_id = 'a'");
        db.exec(
            "INSERT INTO usage_events (session_id, timestamp, model_id, total_tokens, value_usd, provider) "
            "VALUES ('a', '2026-12-01T00:00:00.000Z', 'gpt-5', 42, 0.0, 'codex')");
    });
    // The count below shows the session's events went with it. Claude then has no events, so it
    // must have no totals row either.
    write("a session deleted with its events",
          [](SQLite::Database& db) { db.exec("DELETE FROM sessions WHERE session_id = 'b'"); });
    manager.pool().read([](SQLite::Database& db) {
        // Only the one codex event inserted for session a is left, so one slot remains.
        EXPECT_EQ(db.execAndGet("SELECT count(*) FROM usage_event_slots").getInt64(), 1);
        // Once the writes are over, none of them leaves a row in usage_event_slots_paused.
        EXPECT_EQ(db.execAndGet("SELECT count(*) FROM usage_event_slots_paused").getInt64(), 0);
    });
}

TEST_F(UsageEventSlotsTest, TheMigrationSumsTheEventsStoredBeforeIt) {
    // The same rows written with the triggers gone, as an earlier version
    // stored them, then the table made again from them.
    write("rows of an earlier version", [](SQLite::Database& db) {
        // With the triggers dropped, the inserts below change no slot row.
        for (const char* trigger : {"after_insert", "after_delete", "after_update", "after_value_update"}) {
            db.exec(std::string("DROP TRIGGER usage_event_slots_") + trigger);
        }
        db.exec("DROP TABLE usage_event_slots");
        db.exec("DROP TABLE usage_event_slots_paused");
        db.exec("DROP TABLE usage_provider_totals");
        db.exec("INSERT INTO sessions (session_id, root_session_id, created_at, imported_at) VALUES "
                "('a', 'a', 't', 't')");
        db.exec("INSERT INTO usage_events (session_id, timestamp, model_id, total_tokens, value_usd) VALUES "
                "('a', '2026-11-30T12:00:00.000Z', 'gpt-5', 10, 0.5), "
                "('a', '2026-11-30T12:03:00.000Z', 'gpt-5', 20, 0.25), ('a', 'yesterday', 'gpt-5', 5, 0)");
        // create has to build the slots from the rows already stored.
        UsageEventSlots::create(db);
        UsageEventSlots::createProviderTotals(db);
    });
    manager.pool().read([](SQLite::Database& db) {
        // Ordering inside the subquery fixes the concatenation order. The 12:00 and 12:03 events
        // share the slot 12:00:00.000Z, giving 2 events, 10+20=30 tokens, and exact 0. 'yesterday'
        // fails the pattern, so it keeps a slot of its own text with exact 1.
        EXPECT_EQ(db.execAndGet("SELECT group_concat(slot || '=' || events || '/' || tokens || '/' || exact, "
                                "' ') FROM (SELECT * FROM usage_event_slots ORDER BY slot)")
                      .getString(),
                  "2026-11-30T12:00:00.000Z=2/30/0 yesterday=1/5/1");
    });
}

} // namespace
} // namespace tb
