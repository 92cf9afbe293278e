/*
 * Writes Claude Code JSONL logs under a temporary home and runs ClaudeImportEngine::performScan
 * into the test database. It then checks that the analytics readers see the imported events: day
 * lists, billing blocks, session search, provider stats, and the daily, monthly and activity
 * reports. The scan must finish before database.read, because each read only sees rows the import
 * has stored. The second test feeds timestamps at extreme years to show that storage and totals
 * keep them while local-day reports skip what they cannot place.
 */
#include "AnalyticsTestSupport.h"
#include "core/analytics/Aggregator.h"
#include "core/analytics/AggregatorActivity.h"
#include "core/analytics/AggregatorHistory.h"
#include "core/analytics/AggregatorReports.h"
#include "core/analytics/AggregatorSessions.h"
#include "core/analytics/BillingBlocks.h"
#include "core/importer/claude/ClaudeImportEngine.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tb {
namespace {

using test::AnalyticsDatabase;
using test::ScopedTimeZone;
using test::utc;

// Every line carries the same session id, model and a cwd with a non-ASCII folder name. The
// session search later matches that name in another letter case. Only input and output token
// counts are set.
std::string assistantLine(const std::string& messageId, const std::string& timestamp, std::int64_t input,
                          std::int64_t output) {
    const nlohmann::json line = {
        {"type", "assistant"},
        {"sessionId", "imported-session"},
        {"timestamp", timestamp},
        {"cwd", "/home/dev/projects/Überblick"},
        {"message",
         {{"id", messageId},
          {"model", "claude-sonnet-4-5"},
          {"role", "assistant"},
          {"content", nlohmann::json::array({{{"type", "text"}, {"text", "hello"}}})},
          {"usage", {{"input_tokens", input}, {"output_tokens", output}}}}}};
    // JSONL needs exactly one JSON object per line, hence the trailing newline.
    return line.dump() + "\n";
}

// A Claude Code log read by the importer, then asked for by the analytics.
TEST(ImportedUsageTest, ClaudeLogThroughTheImporter) {
    ScopedTimeZone zone("Asia/Kolkata");
    AnalyticsDatabase database;
    // The projects root sits inside the database's temporary folder, so the scan reads only these
    // files.
    const auto projects = database.folder() / "home" / ".claude" / "projects";
    std::filesystem::create_directories(projects / "alpha");
    // In Kolkata, 18:10Z is 23:40 on 03-04, 18:40Z is 00:10 on 03-05, and 00:00Z is 05:30 on
    // 03-05.
    std::ofstream(projects / "alpha" / "imported-session.jsonl")
        << assistantLine("msg_1", "2025-03-04T18:10:00.000Z", 100, 10)
        << assistantLine("msg_2", "2025-03-04T18:40:00.000Z", 200, 20)
        << assistantLine("msg_3", "2025-03-05T00:00:00.000Z", 300, 30);
    // The engine is pointed at the projects root and writes through the test database's manager.
    ClaudeImportEngine engine(database.manager(), {projects});
    engine.performScan();

    const LocalCalendar calendar = LocalCalendar::current();
    database.read([&](SQLite::Database& db) {
        // 18:10 UTC is 23:40 in India, 18:40 UTC already the next local day.
        const auto days = Aggregator::fetchDays(db, 10, ProviderFilter::claude, calendar);
        ASSERT_EQ(days.size(), 2u);
        EXPECT_EQ(days[0].day, "2025-03-05");
        EXPECT_EQ(days[0].eventCount, 2);
        EXPECT_EQ(days[1].day, "2025-03-04");

        // Block ids are the hour the block starts: 18:10 and 18:40 open the 18:00Z block, and
        // 00:00Z opens its own block. At 01:00Z the newest block is still active.
        const auto blocks =
            BillingBlocks::loadSnapshot(db, ProviderFilter::claude, utc("2025-03-05T01:00:00Z"), 3);
        // Midnight UTC is six hours after the first block's start.
        ASSERT_TRUE(blocks.currentBlock);
        EXPECT_EQ(blocks.currentBlock->id, "2025-03-05T00:00:00.000Z");
        EXPECT_TRUE(blocks.currentBlock->isActive);
        ASSERT_EQ(blocks.recentBlocks.size(), 2u);
        EXPECT_EQ(blocks.recentBlocks[1].id, "2025-03-04T18:00:00.000Z");
        // The older block sums both of its events: 100 + 200 input and 10 + 20 output tokens.
        EXPECT_EQ(blocks.recentBlocks[1].tokenCounts, (BillingBlocks::TokenCounts{300, 30, 0, 0}));

        // The upper-case query must still match the lower-case non-ASCII folder in the cwd.
        const auto found =
            Aggregator::fetchSessions(db, SessionSort::recent, "ÜBERBLICK", ProviderFilter::all, 500);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].sessionId, "imported-session");
        EXPECT_EQ(found[0].eventCount, 3);
    });
}

// Lines stamped at the ends of the four-digit years, and at the ends of the
// system clock's own span, are stored and counted; the local-day read
// models, which count only within the clock's whole years, pass over the
// days they cannot name without overflowing anywhere.
TEST(ImportedUsageTest, LinesAtTheEndsOfTheFourDigitYears) {
    // Kiritimati is UTC+14, so any UTC instant maps to a local day up to 14 hours later.
    ScopedTimeZone zone("Pacific/Kiritimati");
    AnalyticsDatabase database;
    const auto projects = database.folder() / "home" / ".claude" / "projects";
    std::filesystem::create_directories(projects / "alpha");
    std::ofstream(projects / "alpha" / "imported-session.jsonl")
        << assistantLine("msg_1", "0001-01-01T00:00:00Z", 100, 10)
        << assistantLine("msg_2", "2025-03-04T18:10:00.000Z", 200, 20)
        << assistantLine("msg_3", "9999-12-31T23:59:59.999Z", 300, 30)
        << assistantLine("msg_4", "1677-09-21T00:12:43.146Z", 1, 0)
        << assistantLine("msg_5", "2262-04-11T23:47:16.854Z", 2, 0);
    ClaudeImportEngine engine(database.manager(), {projects});
    engine.performScan();

    const LocalCalendar calendar = LocalCalendar::current();
    const Instant now = utc("2025-03-04T19:00:00Z");
    database.read([&](SQLite::Database& db) {
        std::vector<std::string> stored;
        SQLite::Statement query(db, "SELECT timestamp FROM usage_events ORDER BY timestamp");
        while (query.executeStep()) {
            stored.push_back(query.getColumn(0).getString());
        }
        // Every stored stamp is written out to milliseconds with a Z suffix. With four-digit
        // years, sorting the text also sorts the times.
        EXPECT_EQ(stored, (std::vector<std::string>{"0001-01-01T00:00:00.000Z", "1677-09-21T00:12:43.146Z",
                                                    "2025-03-04T18:10:00.000Z", "2262-04-11T23:47:16.854Z",
                                                    "9999-12-31T23:59:59.999Z"}));
        // All five events count in the provider totals: 110 + 220 + 330 + 1 + 2 = 663 tokens.
        const ProviderStats claude = Aggregator::fetchPerProviderStats(db).at("claude");
        EXPECT_EQ(claude.eventCount, 5);
        EXPECT_EQ(claude.totalTokens, 663);

        // Only the 2025 event gets a local day: 18:10Z is 08:10 on 03-05 in UTC+14.
        const auto days = Aggregator::fetchDays(db, 10, ProviderFilter::claude, calendar);
        ASSERT_EQ(days.size(), 1u);
        EXPECT_EQ(days[0].day, "2025-03-05");
        EXPECT_EQ(days[0].eventCount, 1);

        // Three days ending at now (09:00 on 03-05 local). The last bucket holds only the 2025
        // event's 200 + 20 tokens.
        const auto daily = Aggregator::fetchDaily(db, 3, ProviderFilter::all, std::nullopt, now, calendar);
        ASSERT_EQ(daily.size(), 3u);
        EXPECT_EQ(daily.back().tokens, 220);
        const auto monthly =
            Aggregator::fetchMonthly(db, 2, ProviderFilter::all, std::nullopt, now, calendar);
        ASSERT_EQ(monthly.size(), 2u);
        const auto activity =
            Aggregator::fetchActivity(db, ProviderFilter::all, std::nullopt, 7, now, calendar);
        // Only today has activity within reach, so the streak is one day.
        EXPECT_EQ(activity.currentStreakDays, 1);

        const auto blocks = BillingBlocks::loadSnapshot(db, ProviderFilter::claude, now, 3);
        ASSERT_TRUE(blocks.currentBlock);
        // The current block holds only the 2025 event. The events in 2262 and 9999 lie after now.
        EXPECT_EQ(blocks.currentBlock->tokenCounts, (BillingBlocks::TokenCounts{200, 20, 0, 0}));

        const auto found = Aggregator::fetchSessions(db, SessionSort::recent, "", ProviderFilter::all, 500);
        ASSERT_EQ(found.size(), 1u);
        // An empty search returns the one imported session, with all five events counted.
        EXPECT_EQ(found[0].eventCount, 5);
    });
}

} // namespace
} // namespace tb
