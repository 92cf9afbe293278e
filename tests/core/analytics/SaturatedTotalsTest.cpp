// Counts stored before the import checked them (a line claiming 1e19 tokens
// was kept as 2^63 - 1) must never break a query: every total stops at the
// 64-bit limit instead of overflowing.
#include "AnalyticsTestSupport.h"
#include "core/analytics/Aggregator.h"
#include "core/analytics/AggregatorHistory.h"
#include "core/analytics/AggregatorSessions.h"

#include <gtest/gtest.h>
#include <limits>

namespace tb {
namespace {

using test::AnalyticsDatabase;
using test::local;
using test::PinnedSqliteClock;
using test::ScopedTimeZone;
using namespace std::chrono_literals;

// The clamped count two of the stored lines hold; any sum including one of them must read as
// exactly this value.
constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();

class SaturatedTotalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two clamped lines and an ordinary one, in one session, one slot and one day.
        for (const std::int64_t tokens : {highest, highest, std::int64_t{100}}) {
            database.event({.sessionId = "k",
                            .at = now - 1h,
                            .provider = "claude",
                            .totalTokens = tokens,
                            .inputTokens = tokens});
        }
    }

    // Fixes the local zone so the day and slot the events fall in do not depend on the machine
    // running the test.
    ScopedTimeZone zone{"UTC"};
    // Declared after zone because members initialize in order and local() reads the time in the
    // zone set above.
    const Instant now = local(2025, 11, 2, 12);
    PinnedSqliteClock clock{now};
    AnalyticsDatabase database;
};

TEST_F(SaturatedTotalsTest, EveryViewStillReadsAndStopsAtTheLimit) {
    const LocalCalendar calendar = LocalCalendar::current();
    const auto dashboard =
        Aggregator::loadDashboard(database.pool(), ProviderFilter::all, std::nullopt, now, calendar);
    EXPECT_EQ(dashboard.overview.totalTokens, highest);
    // Clamping does not touch the event count: all three lines are still counted.
    EXPECT_EQ(dashboard.overview.totalEvents, 3);

    database.read([&](SQLite::Database& db) {
        const auto menuBar = Aggregator::fetchMenuBar(db, {}, now);
        EXPECT_EQ(menuBar.claude.totalTokens, highest);
        EXPECT_EQ(menuBar.claude.eventCount, 3);
        // The seven-day total covers the same hour-old events, so it stops at the limit too.
        EXPECT_EQ(menuBar.claude.last7dTokens, highest);

        const auto sessions = Aggregator::fetchSessions(db, SessionSort::recent, "", ProviderFilter::all, 10);
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(sessions[0].totalTokens, highest);

        const auto days = Aggregator::fetchDays(db, 10, ProviderFilter::all, calendar);
        ASSERT_EQ(days.size(), 1u);
        EXPECT_EQ(days[0].tokens, highest);

        const auto detail = Aggregator::fetchDayDetail(db, days[0].day, ProviderFilter::all, calendar);
        ASSERT_TRUE(detail);
        EXPECT_EQ(detail->summary.tokens, highest);
        ASSERT_EQ(detail->sessions.size(), 1u);
        EXPECT_EQ(detail->sessions[0].totalTokens, highest);

        // The session detail must still load and list all three lines one by one.
        const auto session = Aggregator::fetchSessionDetail(db, "k");
        ASSERT_TRUE(session);
        EXPECT_EQ(session->events.size(), 3u);
    });
}

} // namespace
} // namespace tb
