/*
 * Checks that UsageSlotRows::between, which reads totals from grouped usage slots, gives the same
 * token sum, event count and distinct session count as a direct scan of usage_events with the same
 * bounds. Events are written through DatabaseManager on a temporary file, then every window is
 * read inside one pool read. The slot query is bound through rows.bind and the scan through
 * positional parameters.
 */
#include "core/analytics/UsageSlotRows.h"

#include "core/analytics/QueryStatement.h"
#include "core/storage/DatabaseManager.h"
#include "core/storage/DatabasePool.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <optional>
#include <SQLiteCpp/SQLiteCpp.h>
#include <string>

namespace tb {
namespace {

// A window read from the slots holds exactly the events whose text lies in
// it, whether a bound cuts a slot, meets one, or both share one.
TEST(UsageSlotRowsTest, AWindowHoldsExactlyTheEventsBetweenItsBounds) {
    test::TempDir dir;
    DatabaseManager manager(dir / "tallybrook.sqlite");
    manager.pool().write([](SQLite::Database& db) {
        db.exec("INSERT INTO sessions (session_id, root_session_id, created_at, imported_at) VALUES "
                "('a', 'a', 't', 't'), ('b', 'b', 't', 't')");
        // Token counts are distinct powers of two, so any wrong sum shows exactly which events
        // were miscounted. Two rows use the space form and the Z form without a fraction, which
        // sort differently as text from the fractional T form.
        db.exec("INSERT INTO usage_events (session_id, timestamp, model_id, total_tokens, provider) VALUES "
                "('a', '2026-11-30T11:59:59.999Z', 'm', 1, 'codex'), "
                "('a', '2026-11-30T12:00:00.000Z', 'm', 2, 'codex'), "
                "('a', '2026-11-30T12:04:59.999Z', 'm', 4, 'codex'), "
                "('a', '2026-11-30T12:05:00.000Z', 'm', 8, 'codex'), "
                "('b', '2026-11-30T12:09:00.000Z', 'n', 16, 'claude'), "
                "('b', '2026-11-30T12:25:00.000Z', 'n', 32, 'claude'), "
                "('b', '2026-11-30T12:31:00.000Z', 'n', 64, 'claude'), "
                "('a', '2026-11-30 12:06:00', 'm', 128, 'codex'), "
                "('a', '2026-11-30T12:07:00Z', 'm', 256, 'codex')");
    });
    struct Case {
        const char* name;
        const char* lo;
        std::optional<std::string> hi;
    };
    // The scan compares bounds as text with the upper one exclusive: the first window takes 4, 8,
    // 16, 32 and the 12:07:00Z row's 256, giving 316 over 5 events and 2 sessions. The 12:06:00
    // space-form row falls below the lower bound because a space sorts before T, and 64 sits on
    // the upper bound.
    const Case cases[] = {
        {"bounds that cut two slots", "2026-11-30T12:04:59.999Z", std::string("2026-11-30T12:31:00.000Z")},
        {"bounds on slot starts", "2026-11-30T12:00:00.000Z", std::string("2026-11-30T12:30:00.000Z")},
        {"both bounds in one slot", "2026-11-30T12:00:00.001Z", std::string("2026-11-30T12:05:00.001Z")},
        {"no upper bound", "2026-11-30T12:05:00.000Z", std::nullopt},
        {"a bound of another form", "2026-11-30 12:00:00", std::nullopt},
    };
    manager.pool().read([&](SQLite::Database& db) {
        for (const Case& window : cases) {
            SCOPED_TRACE(window.name);
            const UsageSlotRows::Rows rows = UsageSlotRows::between(window.lo, window.hi, "", "");
            QueryStatement slots(db,
                                 "SELECT SUM(tokens) AS t, SUM(events) AS n, COUNT(DISTINCT session_id) AS s "
                                 "FROM " +
                                     rows.sql);
            rows.bind(slots);
            ASSERT_TRUE(slots.step());
            QueryStatement events(db,
                                  std::string("SELECT SUM(total_tokens) AS t, COUNT(*) AS n, COUNT(DISTINCT "
                                              "session_id) AS s FROM usage_events WHERE timestamp >= ?") +
                                      (window.hi ? " AND timestamp < ?" : ""));
            events.bind(1, std::string_view(window.lo));
            if (window.hi) {
                events.bind(2, *window.hi);
            }
            ASSERT_TRUE(events.step());
            // The slot totals must match the scan on all three aggregates.
            EXPECT_EQ(slots.integerOr(slots.column("t")), events.integerOr(events.column("t")));
            EXPECT_EQ(slots.integerOr(slots.column("n")), events.integerOr(events.column("n")));
            EXPECT_EQ(slots.integerOr(slots.column("s")), events.integerOr(events.column("s")));
        }
    });
}

} // namespace
} // namespace tb
