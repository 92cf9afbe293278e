/*
 * Checks the local-day history reads against real time zones. Aggregator::localDayRange turns a
 * day key into UTC bounds, and fetchDays groups usage events into local days, newest first, up to
 * a limit. fetchDayDetail gives one day's totals, model breakdown and sessions, and
 * fetchEventsForSessionOnDay gives one session's events on that day. Each test sets TZ with
 * ScopedTimeZone before calling LocalCalendar::current(), seeds an AnalyticsDatabase, then reads
 * inside database.read.
 */
#include "AnalyticsTestSupport.h"
#include "core/analytics/AggregatorHistory.h"
#include "core/analytics/QueryStatement.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

using test::AnalyticsDatabase;
using test::local;
using test::ScopedTimeZone;
using test::utc;
using namespace std::chrono_literals;

// The cases cover a 23-hour spring-forward day, a 25-hour fall-back day, a fixed half-hour offset
// and Lord Howe's half-hour shift. In New York, 2025-03-09 starts at 05:00Z under UTC-5 and the
// next day starts at 04:00Z under UTC-4. In Kolkata (UTC+5:30), 2025-03-01 starts at 18:30Z the
// day before. hi is always the next local midnight.
TEST(HistoryTest, DayRangesAreLocalCalendarDays) {
    struct Case {
        const char* zone;
        const char* day;
        const char* lo;
        const char* hi;
    };
    const std::vector<Case> cases = {
        {"America/New_York", "2025-03-09", "2025-03-09T05:00:00.000Z", "2025-03-10T04:00:00.000Z"},
        {"America/New_York", "2025-11-02", "2025-11-02T04:00:00.000Z", "2025-11-03T05:00:00.000Z"},
        {"Asia/Kolkata", "2025-03-01", "2025-02-28T18:30:00.000Z", "2025-03-01T18:30:00.000Z"},
        {"Australia/Lord_Howe", "2025-10-05", "2025-10-04T13:30:00.000Z", "2025-10-05T13:00:00.000Z"},
    };
    for (const Case& c : cases) {
        // The zone must be set before the calendar is taken, because LocalCalendar::current()
        // captures the zone when it is made.
        ScopedTimeZone zone(c.zone);
        const auto range = Aggregator::localDayRange(c.day, LocalCalendar::current());
        // Streaming the zone name into the assertion marks which case failed.
        ASSERT_TRUE(range) << c.zone;
        EXPECT_EQ(range->lo, c.lo) << c.zone;
        EXPECT_EQ(range->hi, c.hi) << c.zone;
    }
}

// In the expected DaySummary values, the fields after the date and start are value, tokens, event
// count and session count. Events given no valueUsd count 1.0 each in these sums.
TEST(HistoryTest, DaysListNewestFirstAndStopAtTheLimit) {
    ScopedTimeZone zone("Asia/Kolkata");
    AnalyticsDatabase database;
    const LocalCalendar calendar = LocalCalendar::current();
    // 23:30 and 00:30 local share the UTC date 2025-03-01 but not the local day.
    database.event({.sessionId = "a", .at = local(2025, 3, 1, 23, 30), .totalTokens = 1});
    database.event({.sessionId = "a", .at = local(2025, 3, 2, 0, 30), .totalTokens = 2});
    database.event({.sessionId = "b", .at = local(2025, 3, 2, 9), .totalTokens = 4, .valueUsd = 0.5});
    database.event({.sessionId = "a", .at = local(2025, 2, 27, 9), .totalTokens = 8});
    // An unparseable timestamp must be left out of every day. It must not make a fourth day or
    // fail the read.
    database.eventWithTimestamp({.sessionId = "a"}, "not a time");
    database.read([&](SQLite::Database& db) {
        const auto all = Aggregator::fetchDays(db, 10, ProviderFilter::all, calendar);
        ASSERT_EQ(all.size(), 3u);
        // 2025-02-27 comes last because days are listed newest first.
        EXPECT_EQ(all[2], (DaySummary{"2025-02-27", local(2025, 2, 27, 0), 1.0, 8, 1, 1}));
        // A limit of 2 keeps the two newest days and drops 2025-02-27.
        const auto days = Aggregator::fetchDays(db, 2, ProviderFilter::all, calendar);
        ASSERT_EQ(days.size(), 2u);
        // 2025-03-02 holds the 00:30 and 09:00 events: 1.0 + 0.5 = 1.5 USD, 2 + 4 = 6 tokens, two
        // events in sessions a and b.
        EXPECT_EQ(days[0], (DaySummary{"2025-03-02", local(2025, 3, 2), 1.5, 6, 2, 2}));
        EXPECT_EQ(days[1], (DaySummary{"2025-03-01", local(2025, 3, 1), 1.0, 1, 1, 1}));
        // A zero limit returns nothing rather than every day.
        EXPECT_TRUE(Aggregator::fetchDays(db, 0, ProviderFilter::all, calendar).empty());
        // None of these events is given the claude provider, so the claude filter finds no day.
        EXPECT_TRUE(Aggregator::fetchDays(db, 5, ProviderFilter::claude, calendar).empty());
    });
}

// In Kathmandu (UTC+5:45) a local midnight falls inside a ten-minute slot:
// the slot's events still go to their own days.
TEST(HistoryTest, DaysListSplitsASlotThatMidnightCuts) {
    // Local midnight here is 18:15Z. So 23:57 local (18:12Z) and 00:03 local (18:18Z) fall in the
    // same 18:10–18:20Z slot but on different days.
    ScopedTimeZone zone("Asia/Kathmandu");
    AnalyticsDatabase database;
    const LocalCalendar calendar = LocalCalendar::current();
    database.event({.sessionId = "a", .at = local(2025, 3, 1, 23, 57), .totalTokens = 1});
    database.event({.sessionId = "a", .at = local(2025, 3, 2, 0, 3), .totalTokens = 2});
    database.event({.sessionId = "a", .at = local(2025, 3, 2, 0, 30), .totalTokens = 4});
    database.read([&](SQLite::Database& db) {
        const auto days = Aggregator::fetchDays(db, 5, ProviderFilter::all, calendar);
        ASSERT_EQ(days.size(), 2u);
        // 2025-03-02 takes the 00:03 and 00:30 events: 2 + 4 = 6 tokens, two events, one session.
        EXPECT_EQ(days[0], (DaySummary{"2025-03-02", local(2025, 3, 2), 2.0, 6, 2, 1}));
        EXPECT_EQ(days[1], (DaySummary{"2025-03-01", local(2025, 3, 1), 1.0, 1, 1, 1}));
    });
}

TEST(HistoryTest, DayDetailOnADaylightSavingDay) {
    ScopedTimeZone zone("America/New_York");
    AnalyticsDatabase database;
    const LocalCalendar calendar = LocalCalendar::current();
    // Only model-b gets a catalogue name. model-a has none, and its expected share shows the id
    // used as its name.
    database.catalogue("model-b", "Model B");
    // The session's own start and update lie outside the day. The detail row reports them
    // separately from the first and last event on the day.
    database.session("parent", "codex", [](SessionRecord& s) {
        s.title = "Parent";
        s.startedAt = "2025-01-01T00:00:00.000Z";
        s.updatedAt = "2025-11-05T10:00:00.000Z";
        s.containsSubagents = true;
    });
    // The child is linked to the parent but still has its own row in the day's session list.
    database.session("child", "codex", [](SessionRecord& s) { s.parentSessionId = "parent"; });
    // The 25-hour day: one minute before the next midnight still belongs to it.
    const Instant first = local(2025, 11, 2, 0, 10);
    const Instant last = local(2025, 11, 2, 23, 59);
    database.event(
        {.sessionId = "parent", .at = first, .modelId = "model-a", .totalTokens = 10, .valueUsd = 1});
    database.event({.sessionId = "parent",
                    .at = last,
                    .modelId = "model-b",
                    .totalTokens = 20,
                    .valueUsd = 3,
                    .modelInferred = true});
    database.event({.sessionId = "child",
                    .at = local(2025, 11, 2, 12),
                    .modelId = "model-b",
                    .totalTokens = 5,
                    .valueUsd = 0.5});
    // Next midnight opens 2025-11-03, so these 1000 tokens must stay out of the 11-02 totals.
    database.event({.sessionId = "parent", .at = local(2025, 11, 3, 0, 0), .totalTokens = 1000});
    // A claude event on the same day must be dropped by the codex filter.
    database.event(
        {.sessionId = "other", .at = local(2025, 11, 2, 8), .provider = "claude", .totalTokens = 7});
    // An event whose session row is gone counts in the totals, not in the list.
    database.event({.sessionId = "orphan", .at = local(2025, 11, 2, 9), .totalTokens = 1, .valueUsd = 0});
    // With foreign keys off, the session row is deleted while its event stays behind.
    database.execWithoutForeignKeys("DELETE FROM sessions WHERE session_id = 'orphan'");

    database.read([&](SQLite::Database& db) {
        const auto detail = Aggregator::fetchDayDetail(db, "2025-11-02", ProviderFilter::codex, calendar);
        ASSERT_TRUE(detail);
        // 10 + 20 + 5 + 1 = 36 tokens and 1 + 3 + 0.5 + 0 = 4.5 USD over four events. The three
        // sessions are parent, child and orphan.
        EXPECT_EQ(detail->summary, (DaySummary{"2025-11-02", local(2025, 11, 2), 4.5, 36, 4, 3}));
        ASSERT_EQ(detail->modelBreakdown.size(), 2u);
        // Shares are ordered by value, so model-b comes first: 3 + 0.5 = 3.5 USD and 20 + 5
        // tokens. model-a's 11 tokens are the parent's 10 plus the orphan's 1.
        EXPECT_EQ(detail->modelBreakdown[0], (ModelShare{"model-b", "Model B", 3.5, 25, 2}));
        EXPECT_EQ(detail->modelBreakdown[1], (ModelShare{"model-a", "model-a", 1, 11, 2}));
        // The orphan adds to the totals but has no row, so the list holds only parent and child.
        ASSERT_EQ(detail->sessions.size(), 2u);
        const SessionRow& parent = detail->sessions[0];
        EXPECT_EQ(parent.sessionId, "parent");
        // startedAt and updatedAt here are the session's first and last events on this day, 00:10
        // and 23:59.
        EXPECT_EQ(parent.startedAt, test::stamp(first));
        EXPECT_EQ(parent.updatedAt, test::stamp(last));
        EXPECT_EQ(parent.sessionStartedAt, "2025-01-01T00:00:00.000Z");
        EXPECT_EQ(parent.sessionUpdatedAt, "2025-11-05T10:00:00.000Z");
        EXPECT_EQ(parent.totalTokens, 30);
        EXPECT_TRUE(parent.hasInferredModel);
        EXPECT_TRUE(parent.containsSubagents);
        // The day detail leaves subagentCount unset even when containsSubagents is true.
        EXPECT_EQ(parent.subagentCount, std::nullopt);
        EXPECT_EQ(detail->sessions[1].sessionId, "child");

        // A valid day with no events gives nullopt, not an empty summary.
        EXPECT_EQ(Aggregator::fetchDayDetail(db, "2025-11-04", ProviderFilter::all, calendar), std::nullopt);
        // 2025-11-03 has only a codex event, so under the claude filter it counts as empty.
        EXPECT_EQ(Aggregator::fetchDayDetail(db, "2025-11-03", ProviderFilter::claude, calendar),
                  std::nullopt);
        // Keys that are not real dates, such as month 13 or an empty string, give nullopt.
        EXPECT_EQ(Aggregator::fetchDayDetail(db, "2025-13-01", ProviderFilter::all, calendar), std::nullopt);
        EXPECT_EQ(Aggregator::fetchDayDetail(db, "", ProviderFilter::all, calendar), std::nullopt);

        // Only the two parent events on 11-02 are returned, in time order. The 11-03 midnight
        // event is left out.
        const auto events = Aggregator::fetchEventsForSessionOnDay(db, "parent", "2025-11-02", calendar);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].timestamp, test::stamp(first));
        EXPECT_EQ(events[1].modelId, "model-b");
        EXPECT_TRUE(events[1].modelInferred);
        EXPECT_TRUE(Aggregator::fetchEventsForSessionOnDay(db, "parent", "2025-02-30", calendar).empty());
        // A session id that carries SQL text must match no rows rather than widen the query.
        EXPECT_TRUE(
            Aggregator::fetchEventsForSessionOnDay(db, "parent' OR 1=1 --", "2025-11-02", calendar).empty());
    });
}

} // namespace
} // namespace tb
