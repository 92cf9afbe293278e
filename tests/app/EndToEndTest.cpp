/*
 * Runs the whole pipeline once. Logs for both agents go into a harness home folder, and background
 * polling creates the database. A manual scan imports the logs, and the test then waits for the
 * menu bar and dashboard snapshots before checking counts, tokens and prices. Each snapshot is
 * rebuilt asynchronously, so every check follows a wait on the loading flags. Changing the
 * provider filter starts another rebuild and needs its own wait.
 */
#include "app/AppTestSupport.h"
#include "core/importer/claude/ClaudeLogWriter.h"
#include "core/importer/codex/CodexRolloutLines.h"

#include <cmath>

namespace tb::test {
namespace {

namespace lines = CodexRolloutLines;

// A home folder with the logs of both agents, read by the real engines into a
// real database, priced, and shown in both snapshots.
TEST(EndToEndTest, BothAgentsLogsBecomeTheMenuBarAndDashboardFigures) {
    AppHarness harness;
    // With XDG_DATA_HOME gone and the QA home pointed at the harness home, the data folder
    // resolves to home/.local/share, which is where the database is expected.
    harness.environment.erase("XDG_DATA_HOME");
    harness.environment["TALLYBROOK_QA_HOME"] = harness.home.string();
    harness.onboard();

    // Claude: three messages of 100 input and 50 output tokens each.
    std::string claudeLog;
    for (int i = 0; i < 3; ++i) {
        claudeLog +=
            assistantLine("msg-" + std::to_string(i), "2025-06-14T10:0" + std::to_string(i) + ":00.000Z",
                          {.input = 100, .output = 50, .cacheRead = 0, .cacheCreation = 0}, "claude-s1",
                          "claude-sonnet-4-5-20250929");
    }
    // All three lines share the session id claude-s1, so they count as one session.
    writeFile(harness.home / ".claude/projects/alpha/claude-s1.jsonl", claudeLog);
    // Codex: one session whose cumulative totals grow 110, then 180 tokens.
    lines::write(
        harness.home / ".codex/sessions/2025/06/14/rollout-2025-06-14T10-00-00-"
                       "0199aaaa-0000-7000-8000-00000000000a.jsonl",
        {lines::sessionMeta(R"({"id":"codex-s1","cwd":"/home/ann/work/app"})", "2025-06-14T10:00:00.000Z"),
         lines::tokenCount("2025-06-14T10:00:02.000Z", lines::usage(100, 20, 10, 0, 110)),
         lines::tokenCount("2025-06-14T10:00:03.000Z", lines::usage(150, 20, 30, 5, 180))});

    auto& app = harness.make();
    app.startBackgroundPolling();
    // The database file exists before any scan, so startBackgroundPolling is what creates it.
    EXPECT_TRUE(std::filesystem::exists(harness.home / ".local/share/Tallybrook/tallybrook.sqlite"));
    app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
    ASSERT_TRUE(harness.scanSettled());
    ASSERT_TRUE(app.lastScanReport());
    // Three assistant lines plus two token-count lines give 5 imported events.
    EXPECT_EQ(app.lastScanReport()->importedEvents, 5);
    EXPECT_TRUE(app.lastScanReport()->errors.empty());
    ASSERT_TRUE(
        AppHarness::waitFor([&] { return app.menuBarSnapshot().has_value() && !app.isLoadingMenuBar(); }));

    const auto& menuBar = *app.menuBarSnapshot();
    EXPECT_EQ(menuBar.claude.eventCount, 3);
    // 3 messages × (100 + 50) tokens = 450.
    EXPECT_EQ(menuBar.claude.totalTokens, 450);
    EXPECT_EQ(menuBar.claude.sessionCount, 1);
    // 3 × (100 × $3 + 50 × $15) per million tokens.
    EXPECT_NEAR(menuBar.claude.totalValueUSD, 0.00315, 1e-9);
    EXPECT_EQ(menuBar.codex.eventCount, 2);
    // Two events that total 180, the last cumulative figure, rather than 110 + 180; the second
    // line adds only the 70 tokens gained since the first.
    EXPECT_EQ(menuBar.codex.totalTokens, 180);
    EXPECT_EQ(menuBar.codex.sessionCount, 1);
    ASSERT_TRUE(menuBar.anthropicBlocks.currentBlock);
    // All three messages fall in the current billing block.
    EXPECT_EQ(menuBar.anthropicBlocks.currentBlock->entryCount, 3);

    app.refreshDashboard("internal", nullptr);
    ASSERT_TRUE(AppHarness::waitFor([&] { return !app.isLoadingDashboard() && !app.isLoadingMenuBar(); }));
    ASSERT_TRUE(app.dashboardSnapshot());
    const auto& overview = app.dashboardSnapshot()->overview;
    EXPECT_EQ(overview.totalEvents, 5);
    // 450 + 180 = 630 tokens across both agents; one session each gives 2 sessions.
    EXPECT_EQ(overview.totalTokens, 630);
    EXPECT_EQ(overview.totalSessions, 2);
    EXPECT_NEAR(overview.totalValueUSD, menuBar.claude.totalValueUSD + menuBar.codex.totalValueUSD, 1e-9);
    ASSERT_TRUE(app.billingBlocks());
    // The dashboard's billing blocks report the same current block as the menu bar.
    EXPECT_EQ(app.billingBlocks()->currentBlock, menuBar.anthropicBlocks.currentBlock);

    // The Claude-only filter shows Claude's figures alone.
    app.setProviderFilter(ProviderFilter::claude);
    ASSERT_TRUE(AppHarness::waitFor([&] { return !app.isLoadingDashboard() && !app.isLoadingMenuBar(); }));
    // With the filter set, the dashboard shows only the first agent's 3 events and 450 tokens.
    EXPECT_EQ(app.dashboardSnapshot()->overview.totalEvents, 3);
    EXPECT_EQ(app.dashboardSnapshot()->overview.totalTokens, 450);
}

} // namespace
} // namespace tb::test
