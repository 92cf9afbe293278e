/*
 * Tests the application's read queries over one imported Claude session. Each query logs start and
 * finish events whose fields record the search length, the sort, the provider filter and the row
 * count. A provider filter set between queries applies to the next query. A file placed where the
 * data folder belongs makes queries and scans fail, with the events and error state each one
 * leaves behind.
 */
#include "app/AppTestSupport.h"
#include "core/importer/claude/ClaudeLogWriter.h"

#include <fstream>

namespace tb::test {
namespace {

class QueriesTest : public ::testing::Test {
protected:
    template <class T> std::shared_ptr<TaskOutcome<T>> run(QCoro::Task<T> task) {
        auto outcome = start(std::move(task));
        AppHarness::waitFor([&] { return outcome->done; });
        return outcome;
    }
    AppHarness harness;
};

TEST_F(QueriesTest, TheQueriesReadUnderTheFilterTakenAtTheirStart) {
    harness.onboard();
    writeFile(harness.home / ".claude/projects/alpha/s1.jsonl",
              assistantLine("m1", "2025-06-14T10:00:00.000Z",
                            {.input = 10, .output = 5, .cacheRead = 0, .cacheCreation = 0}, "claude-s1"));
    auto& app = harness.make();
    app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
    ASSERT_TRUE(harness.scanSettled());

    // A search of three spaces still matches the session, and the logged search length counts the
    // spaces.
    auto all = run(app.fetchSessionsList(SessionSort::recent, "   "));
    ASSERT_TRUE(all->value);
    EXPECT_EQ(all->value->size(), 1u);
    auto start = harness.last("query.sessions.list.start");
    EXPECT_EQ(start->field("search_length"), "3");
    EXPECT_EQ(start->field("sort"), "recent");
    EXPECT_EQ(harness.last("query.sessions.list.finish")->field("rows"), "1");

    // With the filter set to codex, the Claude session drops out of the list and "codex" is logged
    // as the filter.
    app.setProviderFilter(ProviderFilter::codex);
    auto codexOnly = run(app.fetchSessionsList(SessionSort::value, ""));
    EXPECT_TRUE(codexOnly->value->empty());
    EXPECT_EQ(harness.last("query.sessions.list.finish")->field("filter"), "codex");

    // Zero days, an empty day name and a malformed day give empty or not-found results rather than
    // errors.
    auto days = run(app.fetchDaysList(0));
    EXPECT_TRUE(days->value->empty());
    EXPECT_EQ(harness.last("query.days.list.finish")->field("rows"), "0");
    auto detail = run(app.fetchDayDetail(""));
    EXPECT_FALSE(*detail->value);
    EXPECT_EQ(harness.last("query.day.detail.finish")->field("found"), "false");
    auto session = run(app.fetchSessionDetail("claude-s1"));
    EXPECT_TRUE(*session->value);
    EXPECT_EQ(harness.last("query.session.detail.finish")->field("found"), "true");
    auto events = run(app.fetchSessionEventsOnDay("claude-s1", "not-a-day"));
    EXPECT_TRUE(events->value->empty());
    AppHarness::waitFor([&] { return !app.isLoadingDashboard() && !app.isLoadingMenuBar(); });
}

TEST_F(QueriesTest, ADatabaseThatCannotBeMadeFailsEveryQueryWithOneStartAndOneFailure) {
    // A file where the data folder should be stops the database from being made; the query fails
    // but leaves lastError unset.
    std::ofstream(harness.temp / "data") << "not a folder";
    auto& app = harness.make();
    auto outcome = run(app.fetchDaysList(365));
    EXPECT_TRUE(outcome->error);
    EXPECT_EQ(harness.count("query.days.list.start"), 1);
    EXPECT_EQ(harness.count("query.days.list.fail"), 1);
    EXPECT_EQ(harness.last("query.days.list.fail")->field("filter"), "all");
    EXPECT_FALSE(app.lastError());
}

TEST_F(QueriesTest, AScanThatCannotOpenTheDatabaseFailsAndEnds) {
    harness.onboard();
    std::ofstream(harness.temp / "data") << "not a folder";
    auto& app = harness.make();
    app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
    ASSERT_TRUE(harness.scanSettled());
    // The failed scan sets lastError but leaves no report, no per-scope scan time and no progress.
    EXPECT_EQ(harness.count("scan.run.fail"), 1);
    EXPECT_TRUE(app.lastError());
    EXPECT_FALSE(app.lastScanReport());
    EXPECT_TRUE(app.lastScanAtByScope().empty());
    EXPECT_FALSE(app.scanProgress());
}

} // namespace
} // namespace tb::test
