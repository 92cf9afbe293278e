/*
 * Checks the scan pipeline: how scope keys, per-provider reports and progress combine, and how
 * real imports from log files under the harness's home end up in a real SQLite database. Tests
 * write provider logs, call runScan (or refreshAll, or trigger the Claude file watch), wait for
 * scanSettled and then check the report, lastError, the recorded events and the database file
 * itself. Covered cases include a full disk, a database file deleted or replaced under the app,
 * broken log lines, a grown write-ahead log, an owed price backfill, store-build folder grants and
 * file-watch requests during or after a scan. State carries across calls within a test through the
 * harness clock, settings and database, so the order of steps matters; throttles count from
 * earlier scans.
 */
#include "app/AppTestSupport.h"
#include "core/importer/claude/ClaudeLogWriter.h"
#include "core/importer/codex/CodexRolloutLines.h"
#include "core/l10n/Language.h"
#include "core/models/ISO8601.h"
#include "core/pricing/PricingService.h"
#include "core/storage/DatabaseManager.h"
#include "core/storage/StorageTestSupport.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>
#include <QScopeGuard>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>

namespace tb::test {
namespace {

using std::chrono::seconds;

// What this process still holds open or mapped, below `folder`, of files
// that were deleted: their space is not given back while it does.
std::vector<std::string> deletedFilesHeld(const std::filesystem::path& folder) {
    // Reads both the process's open descriptors and its memory mappings, since a deleted file can
    // be kept alive by either.
    std::vector<std::string> held;
    const auto note = [&](const std::string& target) {
        // The trailing "/" stops a sibling folder whose name starts with the same text from
        // matching; the kernel marks an unlinked target with " (deleted)".
        if (target.starts_with(folder.string() + "/") && target.ends_with(" (deleted)")) {
            held.push_back(target);
        }
    };
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // Descriptors that closed between the listing and the read give an error and are skipped.
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error) {
            note(target.string());
        }
    }
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        // In a mapping line the path, if any, starts at its first '/'; anonymous mappings have
        // none.
        if (const auto at = line.find('/'); at != std::string::npos) {
            note(line.substr(at));
        }
    }
    return held;
}

// The fixture's made() onboards and builds the app without starting background polling, so scans
// happen only when a test asks for them.
class ScanTest : public ::testing::Test {
protected:
    AppEnvironment& made(const std::set<std::string>& providers = {"codex", "claude"}) {
        harness.onboard(providers);
        return harness.make();
    }
    // Writes `messages` assistant lines of 100 input and 50 output tokens, one minute apart from
    // 10:00 on one day: message 0 is at 10:00 and message 61 at 11:01.
    void writeClaudeLog(const std::string& name, int messages) {
        std::string content;
        for (int i = 0; i < messages; ++i) {
            char timestamp[32];
            std::snprintf(timestamp, sizeof timestamp, "2025-11-03T%02d:%02d:00.000Z", 10 + i / 60, i % 60);
            content += assistantLine(name + "-m" + std::to_string(i), timestamp,
                                     {.input = 100, .output = 50, .cacheRead = 0, .cacheCreation = 0}, name);
        }
        writeFile(harness.home / ".claude/projects/alpha" / (name + ".jsonl"), content);
    }
    // The trigger of every scan start, in order; a start without a trigger is listed as "".
    std::vector<std::string> scanTriggers() const {
        std::vector<std::string> triggers;
        for (const auto& event : harness.named("scan.run.start")) {
            triggers.push_back(event.trigger.value_or(""));
        }
        return triggers;
    }
    AppHarness harness;
};

// No set and an empty set both mean every provider ("all"); otherwise the names are sorted and
// joined with commas, so {"codex","claude"} gives "claude,codex".
TEST(ScanScopeTest, KeysAreTheSortedProvidersOrAll) {
    using Set = std::set<std::string>;
    EXPECT_EQ(AppEnvironment::scanScopeKey(std::nullopt), "all");
    EXPECT_EQ(AppEnvironment::scanScopeKey(Set{}), "all");
    EXPECT_EQ(AppEnvironment::scanScopeKey(Set{"claude"}), "claude");
    EXPECT_EQ(AppEnvironment::scanScopeKey(Set{"codex", "claude"}), "claude,codex");
}

// Merging adds every count (3+2 files, 5+7 events, 1+4 broken lines) and puts the codex errors
// before the claude ones. Here scopeUnavailable is true because the claude report's is.
TEST(ScanReportMergeTest, CountsAddAndCodexErrorsComeFirst) {
    ScanReport codex{.scannedFiles = 3,
                     .changedFiles = 1,
                     .importedSessions = 1,
                     .importedEvents = 5,
                     .importedRateLimitSamples = 2,
                     .errors = {"codex: bad line"},
                     .scopeUnavailable = false,
                     .cancelled = false,
                     .brokenLines = 1};
    ScanReport claude{.scannedFiles = 2,
                      .changedFiles = 2,
                      .importedSessions = 2,
                      .importedEvents = 7,
                      .importedRateLimitSamples = 0,
                      .errors = {"claude: unreadable"},
                      .scopeUnavailable = true,
                      .cancelled = false,
                      .brokenLines = 4};
    const ScanReport merged = AppEnvironment::mergeScanReports(codex, claude);
    EXPECT_EQ(merged.scannedFiles, 5);
    EXPECT_EQ(merged.changedFiles, 3);
    EXPECT_EQ(merged.importedEvents, 12);
    EXPECT_EQ(merged.importedRateLimitSamples, 2);
    EXPECT_EQ(merged.brokenLines, 5);
    EXPECT_EQ(merged.errors, (std::vector<std::string>{"codex: bad line", "claude: unreadable"}));
    EXPECT_TRUE(merged.scopeUnavailable);
}

// Aggregation adds the providers' counts, counting a negative count as nothing, and takes the
// current file of the first provider in key order whose name is not blank.
TEST(ScanProgressAggregateTest, SumsCountsAndShowsTheFirstNonBlankFileByProvider) {
    using States = std::map<std::string, ScanProviderProgress>;
    struct Case {
        States states;
        std::int64_t completed;
        std::int64_t total;
        std::optional<std::string> file;
    };
    const Case cases[] = {
        {{{"codex", {3, 10, "a.jsonl"}}}, 3, 10, "a.jsonl"},
        {{{"codex", {3, 10, "a.jsonl"}}, {"claude", {1, 4, "b.jsonl"}}}, 4, 14, "b.jsonl"},
        {{{"codex", {5, 10, "a.jsonl"}}, {"claude", {1, 4, "   "}}}, 6, 14, "a.jsonl"},
        {{{"codex", {2, -3, std::nullopt}}, {"claude", {-1, 4, " b.jsonl "}}}, 2, 4, " b.jsonl "},
        {{}, 0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto progress = ScanProgress::aggregate(c.states, ScanProgress::Phase::indexing);
        EXPECT_EQ(progress.completedFiles, c.completed);
        EXPECT_EQ(progress.totalFiles, c.total);
        EXPECT_EQ(progress.currentFile, c.file);
        EXPECT_EQ(progress.phase, ScanProgress::Phase::indexing);
    }
}

// A first scan imports the 3 written events and prices them once, records its time under "all" and
// clears its progress. It then has the menu bar refresh with the blocks the scan already read.
TEST_F(ScanTest, AScanImportsPricesRecordsItsScopeAndRefreshesTheMenuBar) {
    writeClaudeLog("s1", 3);
    auto& app = made();
    app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
    // runScan marks the scan as running and sets the discovering phase before returning; the
    // import itself goes on elsewhere.
    EXPECT_TRUE(app.isScanning());
    ASSERT_TRUE(app.scanProgress());
    EXPECT_EQ(app.scanProgress()->phase, ScanProgress::Phase::discovering);
    EXPECT_EQ(harness.last("scan.run.start")->field("min_interval_seconds"), "none");
    ASSERT_TRUE(harness.scanSettled());

    ASSERT_TRUE(app.lastScanReport());
    EXPECT_EQ(app.lastScanReport()->importedEvents, 3);
    EXPECT_EQ(app.lastScanAtByScope().at("all"), harness.clock.now());
    EXPECT_FALSE(app.scanProgress());
    EXPECT_FALSE(app.lastError());
    EXPECT_EQ(harness.last("scan.providers")->field("scan_providers"), "claude,codex");
    EXPECT_EQ(harness.last("scan.run.finish")->field("imported_events"), "3");
    EXPECT_EQ(harness.count("scan.progress.pricing"), 1);
    EXPECT_GE(harness.count("scan.progress.update"), 1);
    // The menu bar always follows, with the blocks the scan read; the dashboard only when shown.
    ASSERT_TRUE(
        AppHarness::waitFor([&] { return app.menuBarSnapshot().has_value() && !app.isLoadingMenuBar(); }));
    EXPECT_EQ(harness.last("menubar.refresh.start")->trigger, "scan");
    EXPECT_EQ(harness.last("menubar.refresh.start")->field("precomputed_blocks"), "true");
    EXPECT_EQ(app.menuBarSnapshot()->claude.eventCount, 3);
    // The dashboard is not shown in this test, so the scan does not refresh it.
    EXPECT_EQ(harness.count("dashboard.refresh.start"), 0);

    // Nothing changed: no re-pricing the second time.
    app.runScan(0, std::nullopt, "manual", nullptr);
    ASSERT_TRUE(harness.scanSettled());
    EXPECT_EQ(harness.count("scan.progress.pricing"), 1);
    EXPECT_EQ(harness.last("scan.run.start")->field("min_interval_seconds"), "0.0");
}

// The quota rows read the state's reading: a scan that stores newer windows
// than the one shown replaces it (in QA mode nothing else would), and never
// an older one.
TEST_F(ScanTest, AScanThatStoresNewerWindowsReplacesTheShownReading) {
    using namespace std::chrono_literals;
    harness.enableQAMode();
    auto& app = made({"codex"});
    // A reading whose five-hour window is `fiveHour` percent used, captured at `capturedAt` and
    // resetting three hours later.
    const auto reading = [&](double fiveHour, auto capturedAt) {
        RateLimitSnapshot snapshot;
        snapshot.capturedAt = capturedAt;
        snapshot.primary = RateLimitSnapshot::Window{fiveHour, 18000, capturedAt + 3h};
        return snapshot;
    };
    // Stored an hour ago at 28 percent; the launch refresh shows it.
    harness.storedRateLimits = reading(28, harness.clock.now() - 1h);
    app.refreshRateLimits(std::nullopt, "launch", nullptr, false);
    ASSERT_TRUE(AppHarness::waitFor([&] { return app.latestRateLimits().has_value(); }));
    ASSERT_EQ(app.latestRateLimits()->primary->usedPercent, 28);

    namespace lines = CodexRolloutLines;
    const auto rolloutWithSamples = [&](const std::string& id) {
        lines::write(
            harness.home / ".codex/sessions/2025/11/03" /
                ("rollout-2025-11-03T10-00-00-0199aaaa-0000-7000-8000-00000000000" + id + ".jsonl"),
            {lines::sessionMeta(R"({"id":"s)" + id + R"(","cwd":"/w"})"),
             lines::tokenCount("2025-11-03T10:00:02.000Z", lines::usage(10, 0, 5, 0, 15),
                               R"(,"rate_limits":{"primary":{"used_percent":62,"window_minutes":300,)"
                               R"("resets_at":1762178400}})")});
    };
    struct Step {
        const char* name;
        // Each step writes a new rollout with a 62-percent sample, then sets the stored reading's
        // age and percent. A stored reading as new as now replaces the shown one; one two hours
        // old does not.
        std::chrono::seconds storedAge; // of the newest stored reading
        double storedPercent;
        double shown;
    };
    const Step steps[] = {
        {"newer windows replace the shown ones", 0s, 62, 62},
        {"an older stored reading does not", 2h, 40, 62},
    };
    int file = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        harness.clock.advance(1min);
        harness.storedRateLimits = reading(step.storedPercent, harness.clock.now() - step.storedAge);
        // A new file per step, numbered by `file`, so each scan has a new sample to import.
        rolloutWithSamples(std::to_string(++file));
        app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
        ASSERT_TRUE(harness.scanSettled());
        ASSERT_GE(app.lastScanReport()->importedRateLimitSamples, 1);
        // The shown reading is updated after the scan reports settled, on the worker pool, so the
        // check waits for the pool to go idle.
        AppHarness::waitFor([] { return WorkerPool::pool().activeThreadCount() == 0; });
        EXPECT_EQ(app.latestRateLimits()->primary->usedPercent, step.shown);
    }
}

// A full disk puts a line in the active language, naming the data folder, and marks the scan
// partial with one error. A later scan that can write again imports all 300 missed events and
// clears the line.
TEST_F(ScanTest, AFullDiskIsSaidInTheUsersLanguageNamingTheDataFolderUntilAWriteSucceedsAgain) {
    // The disk fills up through SQLite's own page limit on the real file: its
    // writes fail with SQLITE_FULL, as they do on a full file system.
    struct Case {
        Language language;
        std::string line;
    };
    const std::string folder = (harness.temp / "data/Tallybrook").string();
    const Case cases[] = {
        {Language::english,
         "The disk holding the data folder " + folder +
             " is full, so new usage is not being saved. Free some space on that disk; the next "
             "scan saves what was missed."},
        {Language::simplifiedChinese,
         "数据文件夹 " + folder +
             " 所在的磁盘已满，新的用量没有被保存。请在该磁盘上腾出空间，下次扫描会补上未保存的用量。"},
    };
    auto& app = made({"claude"});
    // ensureServices() opens the database; the first element is used here as the database.
    const auto database = app.ensureServices().first;
    ASSERT_EQ(database->url().parent_path().string(), folder);
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.language));
        // A new file each pass, so the second language's case also has 300 new events to store.
        writeClaudeLog("s" + std::to_string(++run), 300);
        // Capping the database at its current page count leaves no room to grow, so storing 300
        // new events fails.
        test::capDatabasePages(database->pool(), test::pageCount(database->pool()));
        // Set only for the scan, then set back, so the line was built in the language active
        // during the scan.
        ActiveLanguage::set(c.language);
        app.runScan(0, std::nullopt, "manual", nullptr);
        ASSERT_TRUE(harness.scanSettled());
        ActiveLanguage::set(Language::english);
        EXPECT_EQ(app.lastError(), c.line);
        EXPECT_EQ(harness.last("scan.run.finish")->result, "partial");
        EXPECT_EQ(harness.last("scan.run.finish")->field("errors"), "1");

        // A cap of 0 lets the database grow again, as this pass's next scan shows.
        test::capDatabasePages(database->pool(), 0);
        app.runScan(0, std::nullopt, "manual", nullptr);
        ASSERT_TRUE(harness.scanSettled());
        EXPECT_FALSE(app.lastError());
        EXPECT_EQ(harness.last("scan.run.finish")->result, "success");
        EXPECT_EQ(app.lastScanReport()->importedEvents, 300);
    }
}

// Both providers import, and the value backfill an earlier run left owed
// fails on the full disk too: the scan fails as a whole, and that failure is
// said like the first scan's. Nothing but a write that succeeds takes the
// line away; the rate-limit refresh that opening the popover starts, whether
// it succeeds or fails, only adds or clears its own line.
TEST_F(ScanTest, AFullDiskInAnyStepOfAScanIsSaidInTheUsersLanguageUntilAWriteSucceeds) {
    // Both providers import, the event values are zeroed so a price backfill is owed, and the file
    // is vacuumed and capped so the backfill has no room. The scan then fails, and lastError shows
    // the full-disk line. A rate-limit failure appends its own text after a newline, and its
    // success removes only that text. The next scan that writes clears the line.
    struct Case {
        Language language;
        const char* full; // around the data folder
        const char* fullEnd;
    };
    const Case cases[] = {
        {Language::english, "The disk holding the data folder ",
         " is full, so new usage is not being saved. Free some space on that disk; the next scan saves what "
         "was missed."},
        {Language::simplifiedChinese, "数据文件夹 ",
         " 所在的磁盘已满，新的用量没有被保存。请在该磁盘上腾出空间，下次扫描会补上未保存的用量。"},
    };
    namespace lines = CodexRolloutLines;
    std::vector<std::string> rollout{lines::sessionMeta(R"({"id":"c1","cwd":"/w"})")};
    // 200 token counts one second apart from 11:00:01, each larger than the one before.
    for (int i = 1; i <= 200; ++i) {
        char timestamp[32];
        std::snprintf(timestamp, sizeof timestamp, "2025-11-03T11:%02d:%02d.000Z", i / 60, i % 60);
        rollout.push_back(lines::tokenCount(timestamp, lines::usage(100 * i, 0, 50 * i, 0, 150 * i)));
    }
    lines::write(harness.home / ".codex/sessions/2025/11/03/"
                                "rollout-2025-11-03T11-00-00-0199aaaa-0000-7000-8000-000000000001.jsonl",
                 rollout);
    writeClaudeLog("s0", 300);
    auto& app = made({"codex", "claude"});
    app.runScan(std::nullopt, std::nullopt, "launch", nullptr);
    ASSERT_TRUE(harness.scanSettled());
    // The launch scan must have stored everything before the disk is filled.
    ASSERT_EQ(harness.last("scan.run.finish")->result, "success");
    const auto database = app.ensureServices().first;
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.language));
        const std::string line = std::string(c.full) + database->url().parent_path().string() + c.fullEnd;
        // As a run stopped before its backfill leaves the values, packed
        // tight, on a disk with no page to spare: pricing them needs room.
        database->pool().write(
            [](SQLite::Database& db) { db.exec("UPDATE usage_events SET value_usd = 0"); });
        // VACUUM runs outside a transaction, as SQLite requires, and packs the file so that no
        // free page is left for the backfill.
        database->pool().writeWithoutTransaction([](SQLite::Database& db) { db.exec("VACUUM"); });
        test::capDatabasePages(database->pool(), test::pageCount(database->pool()));
        writeClaudeLog("s" + std::to_string(++run), 300);

        ActiveLanguage::set(c.language);
        // Restores English even if an ASSERT below ends the pass early.
        const auto english = qScopeGuard([] { ActiveLanguage::set(Language::english); });
        const int failures = harness.count("scan.run.fail");
        app.runScan(0, std::nullopt, "qa", nullptr);
        ASSERT_TRUE(harness.scanSettled());
        // The scan now fails as a whole, not partially, because the backfill failed.
        ASSERT_EQ(harness.count("scan.run.fail"), failures + 1) << "the backfill's failure fails the scan";
        EXPECT_EQ(app.lastError(), line);

        // Opening the popover: a rate-limit refresh starts, fails, then succeeds.
        app.refreshRateLimits(std::nullopt, "popover", nullptr, false);
        EXPECT_EQ(app.lastError(), line);
        ASSERT_FALSE(harness.fetcher->replies.empty());
        harness.fetcher->replies.back().fail(
            std::make_exception_ptr(std::runtime_error("app-server went away")));
        ASSERT_TRUE(AppHarness::waitFor([&] { return !app.isRefreshingRateLimits(); }));
        // The rate-limit error is added after the full-disk line on a new line; it does not
        // replace it.
        EXPECT_EQ(app.lastError(), line + "\napp-server went away");
        app.refreshRateLimits(std::nullopt, "popover", nullptr, false);
        harness.fetcher->replies.back().resolve(RateLimitsPayload{});
        ASSERT_TRUE(AppHarness::waitFor([&] { return !app.isRefreshingRateLimits(); }));
        // The successful refresh removes only its own line; the full-disk line stays until a write
        // succeeds.
        EXPECT_EQ(app.lastError(), line);
        app.refreshMenuBar(std::nullopt, "popover", nullptr);
        ASSERT_TRUE(AppHarness::waitFor([&] { return !app.isLoadingMenuBar(); }));
        EXPECT_EQ(app.lastError(), line);

        // Room again: the next scan saves what was missed, and the line goes.
        test::capDatabasePages(database->pool(), 0);
        app.runScan(0, std::nullopt, "qa", nullptr);
        ASSERT_TRUE(harness.scanSettled());
        EXPECT_EQ(harness.last("scan.run.finish")->result, "success");
        EXPECT_FALSE(app.lastError());
        EXPECT_EQ(app.lastScanReport()->importedEvents, 300);
        // The scan that could write also made good the owed backfill.
        EXPECT_FALSE(
            database->pool().read([](SQLite::Database& db) { return PricingService::isBackfillOwed(db); }));
    }
}

// Whether the database file is deleted, replaced by an empty file, lost with its folder or
// replaced by garbage, the next scan reopens it once and imports the 3 events again from the logs.
// It leaves no deleted file held open, and keeps the folder at mode 0700. Only the unreadable file
// is set aside and reported.
TEST_F(ScanTest, ADatabaseFileDeletedOrReplacedUnderTheRunningAppIsOpenedAgainAndFilledFromTheLogs) {
    struct Case {
        const char* name;
        void (*change)(const std::filesystem::path& url);
    };
    const Case cases[] = {
        {"deleted",
         [](const std::filesystem::path& url) {
             // The write-ahead log and shared-memory files go too, so nothing of the old database
             // is left at the path.
             for (const char* suffix : {"", "-wal", "-shm"}) {
                 std::filesystem::remove(url.string() + suffix);
             }
         }},
        {"replaced by an empty file",
         [](const std::filesystem::path& url) {
             writeFile(url.string() + ".new", "");
             // rename puts the new file in place in one step while the app still has the old one
             // open.
             std::filesystem::rename(url.string() + ".new", url);
         }},
        {"its whole data folder deleted",
         [](const std::filesystem::path& url) {
             std::filesystem::remove_all(url.parent_path());
         }},
        {"replaced by garbage",
         [](const std::filesystem::path& url) {
             writeFile(url.string() + ".new", std::string(8192, 'x'));
             std::filesystem::rename(url.string() + ".new", url);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A harness per case, so each starts from its own home and database.
        AppHarness local;
        local.onboard({"claude"});
        auto& app = local.make();
        std::string log;
        for (int i = 0; i < 3; ++i) {
            log += assistantLine("m" + std::to_string(i), "2025-11-03T10:0" + std::to_string(i) + ":00.000Z",
                                 {.input = 100, .output = 50, .cacheRead = 0, .cacheCreation = 0}, "s1");
        }
        writeFile(local.home / ".claude/projects/alpha/s1.jsonl", log);
        app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
        ASSERT_TRUE(local.scanSettled());
        const auto database = app.ensureServices().first;
        const std::filesystem::path url = database->url();
        // Readers are open too, as after any use.
        app.refreshMenuBar(std::nullopt, "popover", nullptr);
        ASSERT_TRUE(AppHarness::waitFor([&] { return !app.isLoadingMenuBar(); }));

        c.change(url);
        // A zero gap, so the scan is never throttled by the first one.
        app.runScan(0, std::nullopt, "claude-file-watch", nullptr);
        ASSERT_TRUE(local.scanSettled());

        EXPECT_EQ(local.count("storage.database.reopen"), 1);
        EXPECT_EQ(local.last("scan.run.finish")->result, "success");
        EXPECT_EQ(app.lastScanReport()->importedEvents, 3);
        EXPECT_FALSE(app.lastError());
        // After the reopen the database no longer sees its file as replaced.
        EXPECT_FALSE(database->fileWasReplaced());
        // No connection holds the file it replaced, so its space is free.
        ASSERT_TRUE(AppHarness::waitFor([] { return WorkerPool::pool().activeThreadCount() == 0; }));
        // The pool and the event loop must be idle so that connections closed by the reopen are
        // really gone before the descriptors are checked.
        local.drain();
        EXPECT_EQ(deletedFilesHeld(url.parent_path()), std::vector<std::string>{});
        // What the scan wrote is in the file that is now at the path.
        SQLite::Database file(url, SQLite::OPEN_READONLY);
        EXPECT_EQ(file.execAndGet("SELECT COUNT(*) FROM usage_events").getInt64(), 3);
        struct stat folder {};
        ASSERT_EQ(::stat(url.parent_path().c_str(), &folder), 0);
        // Even when the whole folder was deleted it is created again with owner-only permissions.
        EXPECT_EQ(folder.st_mode & 07777, 0700u);
        // Only a file that could not be read was set aside, and the user is
        // told once which file it was kept as.
        if (std::string(c.name) == "replaced by garbage") {
            ASSERT_TRUE(database->setAsideCopy());
            EXPECT_TRUE(std::filesystem::exists(*database->setAsideCopy()));
            EXPECT_EQ(database->setAsideCopy()->parent_path(), url.parent_path());
            EXPECT_EQ(app.databaseNotice(),
                      "The database was damaged, so Tallybrook built a new one from the "
                      "agents' logs. The damaged file was kept as " +
                          database->setAsideCopy()->string() + ".");
        } else {
            EXPECT_FALSE(app.databaseNotice());
        }
    }
}

// Each case adds one line after a good one: a whole line imports, a line that cannot be read
// counts as one broken line, and an unfinished last line counts as neither.
TEST_F(ScanTest, LinesLeftOutOfAClaudeLogAreCountedAsBrokenInTheReportAndTheLog) {
    const Usage usage{.input = 100, .output = 50, .cacheRead = 0, .cacheCreation = 0};
    struct Case {
        const char* name;
        std::string line;
        std::int64_t broken;
    };
    const Case cases[] = {
        {"a whole line", assistantLine("m-x", "2025-11-03T10:05:00.000Z", usage, "s1"), 0},
        {"a time that cannot be read", assistantLine("m-x", "yesterday", usage, "s1"), 1},
        {"an empty time", assistantLine("m-x", "", usage, "s1"), 1},
        {"not JSON", "{\"type\": \"assistant\", \"message\": \n", 1},
        {"not an object", "[1, 2]\n", 1},
        // Still being written: read again once whole, so not counted yet.
        {"an unfinished last line", "{\"type\": \"assist", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness local;
        local.onboard({"claude"});
        auto& app = local.make();
        writeFile(local.home / ".claude/projects/alpha/s1.jsonl",
                  assistantLine("m-1", "2025-11-03T10:00:00.000Z", usage, "s1") + c.line);

        app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
        ASSERT_TRUE(local.scanSettled());

        EXPECT_EQ(app.lastScanReport()->brokenLines, c.broken);
        // Two events only when the added line is whole and ends in a newline; otherwise only the
        // first good line imports.
        EXPECT_EQ(app.lastScanReport()->importedEvents, c.broken == 0 && c.line.back() == '\n' ? 2 : 1);
        EXPECT_EQ(local.last("scan.run.finish")->field("broken_lines"), std::to_string(c.broken));
    }
}

// After a scan that imports 2400 events (6 files of 400), the write-ahead log is cut back to 0
// bytes, and the events are in the database file itself.
TEST_F(ScanTest, TheLogAnImportGrewIsCutBackOnceTheScanIsDone) {
    auto& app = made({"claude"});
    const auto database = app.ensureServices().first;
    const std::string log = database->url().string() + "-wal";
    for (int i = 0; i < 6; ++i) {
        writeClaudeLog("s" + std::to_string(i), 400);
    }
    app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
    ASSERT_TRUE(harness.scanSettled());
    ASSERT_EQ(app.lastScanReport()->importedEvents, 2400);
    EXPECT_EQ(std::filesystem::file_size(log), 0u);

    // What was logged is in the file itself, as a new connection reads it.
    SQLite::Database file(database->url(), SQLite::OPEN_READONLY);
    EXPECT_EQ(file.execAndGet("SELECT COUNT(*) FROM usage_events").getInt64(), 2400);

    // A scan that finds nothing new writes nothing and leaves it so.
    app.runScan(0, std::nullopt, "manual", nullptr);
    ASSERT_TRUE(harness.scanSettled());
    EXPECT_EQ(std::filesystem::file_size(log), 0u);
}

// Zeroing the values, as a run stopped between commit and backfill would leave them, makes a
// backfill owed. The next scan prices again even though no file changed: two pricing steps in all.
TEST_F(ScanTest, ABackfillOwedByAStoppedRunIsMadeGoodByTheNextScan) {
    writeClaudeLog("s1", 3);
    auto& app = made();
    app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
    ASSERT_TRUE(harness.scanSettled());
    const auto database = app.ensureServices().first;
    const auto owed = [&] {
        return database->pool().read([](SQLite::Database& db) { return PricingService::isBackfillOwed(db); });
    };
    EXPECT_FALSE(owed());
    // As a run leaves it when it stops after the events' commit and before
    // their backfill.
    database->pool().write([](SQLite::Database& db) {
        db.exec("UPDATE usage_events SET value_usd = 0, input_tokens = input_tokens");
    });
    ASSERT_TRUE(owed());

    app.runScan(0, std::nullopt, "manual", nullptr);
    ASSERT_TRUE(harness.scanSettled());
    EXPECT_EQ(app.lastScanReport()->changedFiles, 0);
    EXPECT_EQ(harness.count("scan.progress.pricing"), 2);
    EXPECT_FALSE(owed());
}

// On a new install the launch's price refresh is done before the first
// import stores any usage, so the refresh could not give a row to a model
// only the price list knows. The scan that brings in its usage does.
TEST_F(ScanTest, AModelOnlyThePriceListKnowsIsPricedByTheFirstScanAfterTheRefresh) {
    auto& app = made({"claude"});
    // An entry of 0.000003 per input token and 0.000015 per output token, for a model no stored
    // usage uses yet.
    harness.priceList = {priceListEntry("anthropic/claude-novel-9", 0.000003, 0.000015)};
    auto refreshed = start(app.refreshPricingFromLiteLLM());
    ASSERT_TRUE(AppHarness::waitFor([&] { return refreshed->done; }));
    ASSERT_TRUE(refreshed->value);

    writeFile(harness.home / ".claude/projects/alpha/s1.jsonl",
              assistantLine("m1", "2025-11-03T10:00:00.000Z",
                            {.input = 1000, .output = 100, .cacheRead = 0, .cacheCreation = 0}, "s1",
                            "claude-novel-9"));
    app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
    ASSERT_TRUE(harness.scanSettled());
    const auto database = app.ensureServices().first;
    const double value = database->pool().read(
        [](SQLite::Database& db) { return db.execAndGet("SELECT value_usd FROM usage_events").getDouble(); });
    // 1000 input tokens × 0.000003 + 100 output tokens × 0.000015 = 0.003 + 0.0015 = 0.0045.
    EXPECT_NEAR(value, (1000 * 3.0 + 100 * 15.0) / 1e6, 1e-12);
    // The catalogue's fetch time is still the refresh's.
    EXPECT_EQ(database->pool().read([](SQLite::Database& db) {
        // The clock has not moved since the refresh, so its now() is the refresh's fetch time.
        return db.execAndGet("SELECT fetched_at FROM pricing_catalog WHERE model_id = 'claude-novel-9'").getString();
    }),
              ISO8601::fractional.format(harness.clock.now()));
}

// Launched with the data folder on a full disk, the price refresh at start
// said so; once the disk has room, the scan that stores what was missed
// takes that line away and fetches the prices again, so that a model only
// the price list knows is priced in this run and not after a restart.
TEST_F(ScanTest, APriceRefreshThatMetAFullDiskIsTriedAgainOnceAScanStores) {
    const auto data = harness.temp / "data";
    std::filesystem::create_directories(data);
    // Mounting needs the right privileges; without them the test is skipped rather than failed.
    if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
    }
    // The app is destroyed and the pool drained before a lazy unmount, so no work is still writing
    // into the folder when it goes.
    const auto unmount = qScopeGuard([&] {
        harness.app.reset();
        WorkerPool::pool().waitForDone();
        ::umount2(data.c_str(), MNT_DETACH);
    });
    writeFile(harness.home / ".claude/projects/alpha/s1.jsonl",
              assistantLine("m1", "2025-11-03T10:00:00.000Z",
                            {.input = 1000, .output = 100, .cacheRead = 0, .cacheCreation = 0}, "s1",
                            "claude-novel-9"));
    harness.priceList = {priceListEntry("anthropic/claude-novel-9", 0.000003, 0.000015)};
    auto& app = made({"claude"});
    const std::string folder = (data / "Tallybrook").string();
    ActiveLanguage::set(Language::simplifiedChinese);
    // The launch's order: the pollers, the dashboard and the menu bar, then the prices.
    app.startBackgroundPolling();
    EXPECT_FALSE(app.hasClaudePoller());
    app.refreshDashboard("internal", nullptr);
    app.refreshMenuBar(std::nullopt, "launch", nullptr);
    app.refreshPricingIfStale(86400);
    ASSERT_TRUE(AppHarness::waitFor([&] {
        return harness.count("pricing.refresh_if_stale.fail") == 1 && harness.count("dashboard.refresh.fail") == 1 &&
               harness.count("menubar.refresh.fail") == 1;
    }));
    ActiveLanguage::set(Language::english);
    EXPECT_EQ(app.lastError(), "数据文件夹 " + folder +
                                   " 所在的磁盘已满，新的用量没有被保存。请在该磁盘上腾出空间，下次扫描会补上未保存的用量。");

    // Remounting larger gives the database room again without changing its path.
    ASSERT_EQ(::mount("tmpfs", data.c_str(), "tmpfs", MS_REMOUNT, "size=60m"), 0) << std::strerror(errno);
    app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
    ASSERT_TRUE(harness.scanSettled());
    ASSERT_EQ(harness.last("scan.run.finish")->result, "success");
    ASSERT_TRUE(AppHarness::waitFor([&] { return harness.count("pricing.refresh_if_stale.finish") == 1; }));
    EXPECT_EQ(harness.last("pricing.refresh_if_stale.finish")->result, "success");
    EXPECT_GE(harness.priceListFetches, 1);
    EXPECT_FALSE(app.lastError()) << *app.lastError();
    EXPECT_TRUE(app.hasClaudePoller()) << "the pollers the launch could not start run once the database opens";
    // The next scan prices the model from the list the retry fetched.
    writeFile(harness.home / ".claude/projects/alpha/s2.jsonl",
              assistantLine("m2", "2025-11-03T11:00:00.000Z",
                            {.input = 1000, .output = 100, .cacheRead = 0, .cacheCreation = 0}, "s2",
                            "claude-novel-9"));
    app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
    ASSERT_TRUE(harness.scanSettled());
    const auto database = app.ensureServices().first;
    // The larger of the two rows' values: the second row is priced from the list the retry
    // fetched.
    const double value = database->pool().read([](SQLite::Database& db) {
        return db.execAndGet("SELECT max(value_usd) FROM usage_events").getDouble();
    });
    EXPECT_NEAR(value, (1000 * 3.0 + 100 * 15.0) / 1e6, 1e-12);
}

// Runs the scan's skip reasons in turn: not onboarded, already scanning, then throttled within the
// 20-second gap. A claude-only scan keeps its own scope, so it does not reset the "all" gap.
TEST_F(ScanTest, SkipReasons) {
    auto& app = harness.make();
    app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
    EXPECT_EQ(harness.last("scan.run.skip")->field("reason"), "onboarding");

    harness.onboard();
    app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
    app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
    EXPECT_EQ(harness.last("scan.run.skip")->field("reason"), "already-scanning");
    ASSERT_TRUE(harness.scanSettled());

    // 19 seconds is under the 20-second gap, so the popover scan is skipped.
    harness.clock.advance(seconds(19));
    app.runScan(20, std::nullopt, "popover", nullptr);
    auto throttled = harness.last("scan.run.skip");
    EXPECT_EQ(throttled->field("reason"), "throttled");
    EXPECT_EQ(throttled->field("scan_scope"), "all");
    EXPECT_EQ(throttled->field("min_interval_seconds"), "20.0");
    EXPECT_EQ(throttled->field("elapsed_seconds"), "19.0");
    // A Claude-only scan records its own scope and does not move "all".
    app.runScan(20, std::set<std::string>{"claude"}, "claude-file-watch", nullptr);
    ASSERT_TRUE(harness.scanSettled());
    harness.clock.advance(seconds(1));
    // At 20 seconds the "all" gap, which the claude-only scan did not move, is met: the third
    // start.
    app.runScan(20, std::nullopt, "popover", nullptr);
    EXPECT_EQ(harness.count("scan.run.start"), 3);
    ASSERT_TRUE(harness.scanSettled());
}

// The store build will not scan until history folders are granted. With neither granted it names
// both missing roots and tells the user; with claude's folder granted it scans claude only.
TEST_F(ScanTest, TheStoreBuildNeedsAuthorisedHistoryFolders) {
    ActiveLanguage::set(Language::english);
    harness.channel = DistributionChannel::appStore;
    auto& app = made();
    app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
    auto skip = harness.last("scan.run.skip");
    ASSERT_TRUE(skip);
    EXPECT_EQ(skip->field("reason"), "history-roots-missing");
    EXPECT_EQ(skip->field("missing_roots"), "codexHome,claudeProjects");
    EXPECT_EQ(app.lastError(), "Choose the local history folders in Settings before importing.");

    // Claude granted: the scan runs and imports Claude only.
    const auto projects = harness.home / ".claude/projects";
    std::filesystem::create_directories(projects);
    harness.settings->set(HistoryRootAuthorizationStore::bookmarkKey(HistoryRootKind::claudeProjects),
                          *HistoryRootAuthorizationStore::bookmarkData(projects));
    app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
    ASSERT_TRUE(harness.scanSettled());
    EXPECT_EQ(harness.last("scan.providers")->field("scan_providers"), "claude");
}

// A QA run of the store build, with both history folders granted, reads what
// the grants cover and nothing more: no ungranted folder fails the scan.
TEST_F(ScanTest, AQARunOfTheStoreBuildScansWhatTheGrantsCover) {
    harness.enableQAMode();
    harness.channel = DistributionChannel::appStore;
    // A real authorization store over the harness's settings, so the grants written below are what
    // the scan reads.
    harness.authorizationStore = std::make_unique<HistoryRootAuthorizationStore>(harness.settings);
    writeClaudeLog("s1", 3);
    namespace lines = CodexRolloutLines;
    lines::write(harness.home / ".codex/sessions/2025/11/03/"
                                "rollout-2025-11-03T10-00-00-0199aaaa-0000-7000-8000-000000000001.jsonl",
                 {lines::sessionMeta(R"({"id":"c1","cwd":"/w"})"),
                  lines::tokenCount("2025-11-03T10:00:02.000Z", lines::usage(10, 0, 5, 0, 15))});
    for (const auto& [kind, folder] :
         {std::pair{HistoryRootKind::codexHome, harness.home / ".codex"},
          std::pair{HistoryRootKind::claudeProjects, harness.home / ".claude/projects"}}) {
        harness.settings->set(HistoryRootAuthorizationStore::bookmarkKey(kind),
                              *HistoryRootAuthorizationStore::bookmarkData(folder));
    }
    auto& app = made();
    app.refreshAll(false, "qa");
    ASSERT_TRUE(harness.scanSettled());

    EXPECT_EQ(harness.last("scan.providers")->field("scan_providers"), "claude,codex");
    EXPECT_EQ(harness.last("scan.run.finish")->result, "success");
    EXPECT_EQ(harness.last("scan.run.finish")->field("errors"), "0");
    EXPECT_EQ(app.lastScanReport()->importedEvents, 4);
    EXPECT_FALSE(app.lastScanReport()->scopeUnavailable);
    EXPECT_FALSE(app.lastError());
}

// A claude-scoped scan with claude disabled imports nothing and scans no provider, yet still
// records its scope time and refreshes the menu bar.
TEST_F(ScanTest, AClaudeScanWithClaudeDisabledImportsNothingButStillCounts) {
    writeClaudeLog("s1", 2);
    auto& app = made({"codex"});
    app.runScan(std::nullopt, std::set<std::string>{"claude"}, "claude-file-watch", nullptr);
    ASSERT_TRUE(harness.scanSettled());
    EXPECT_EQ(app.lastScanReport(), ScanReport::empty());
    EXPECT_TRUE(app.lastScanAtByScope().contains("claude"));
    EXPECT_EQ(harness.last("scan.providers")->field("scan_providers"), "");
    EXPECT_TRUE(AppHarness::waitFor([&] { return harness.count("menubar.refresh.finish") == 1; }));
}

// Progress updates count only for the running scan's run ID: another run's update and a late one
// after the scan ended are ignored. Pricing changes the phase but keeps the counts.
TEST_F(ScanTest, ProgressReportsCountOnlyForTheRunningScan) {
    auto& app = made();
    app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
    const std::string runID = *app.scanProgressRunID();
    app.handleScanProgressUpdate(
        {.provider = "codex", .completedFiles = 3, .totalFiles = 10, .currentFile = "a"}, runID);
    app.handleScanProgressUpdate(
        {.provider = "claude", .completedFiles = 1, .totalFiles = 4, .currentFile = "b"}, "another-run");
    EXPECT_EQ(app.scanProgress()->phase, ScanProgress::Phase::indexing);
    // Only codex's update counted, so the total is its 10 and not 14.
    EXPECT_EQ(app.scanProgress()->totalFiles, 10);
    app.markScanPricing(runID);
    EXPECT_EQ(app.scanProgress()->phase, ScanProgress::Phase::pricing);
    EXPECT_EQ(app.scanProgress()->completedFiles, 3);
    ASSERT_TRUE(harness.scanSettled());
    EXPECT_FALSE(app.scanProgress() || app.scanProgressRunID());
    EXPECT_TRUE(app.scanProgressStates().empty());
    // A late report of the finished run changes nothing.
    app.handleScanProgressUpdate(
        {.provider = "codex", .completedFiles = 9, .totalFiles = 10, .currentFile = {}}, runID);
    EXPECT_FALSE(app.scanProgress());
}

// Ten file-watch changes during a scan are each recorded as coalesced and fold into one pending
// request, which runs as a single trailing scan after the manual one.
TEST_F(ScanTest, FileWatchRequestsDuringAScanAreHeldForOneTrailingScan) {
    std::filesystem::create_directories(harness.home / ".claude/projects");
    auto& app = made();
    app.ensureClaudeFileWatcher();
    ASSERT_EQ(harness.watchers.size(), 1u);
    app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
    for (int i = 0; i < 10; ++i) {
        harness.watchers[0]->onChange();
    }
    AppHarness::drain();
    EXPECT_EQ(harness.count("claude_file_watch.scan.coalesced"), 10);
    EXPECT_TRUE(app.claudeFileWatchScanPending());
    ASSERT_TRUE(harness.scanSettled());
    // The second wait covers the trailing scan that starts once the first has settled.
    ASSERT_TRUE(harness.scanSettled());
    EXPECT_EQ(scanTriggers(), (std::vector<std::string>{"manual", "claude-file-watch-trailing"}));
    EXPECT_FALSE(app.claudeFileWatchScanPending());
}

// The codex import fails at once while the first claude import is held by the hook, so the scan
// reports failure while a claude import still runs. Until it ends, any scan that would use the
// claude engine is skipped or held.
TEST_F(ScanTest, AnImportThatOutlivesItsScanHoldsBackTheNextScanOfItsEngine) {
    writeClaudeLog("s1", 2);
    // The Codex import fails at once; the Claude import goes on, held here.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> claudeRuns{0};
    harness.onImportStart = [released, &claudeRuns](const std::string& provider) {
        if (provider == "codex") {
            throw std::runtime_error("codex import failed");
        }
        if (++claudeRuns == 1) {
            released.wait();
        }
    };
    // Releases the held claude import if the test ends early on an ASSERT, so its worker thread is
    // not left waiting; setting it a second time throws future_error, which is swallowed.
    struct Release {
        std::promise<void>& promise;
        ~Release() {
            try {
                promise.set_value();
            } catch (const std::future_error&) {
            }
        }
    } releaseOnExit{release};
    auto& app = made();
    app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
    ASSERT_TRUE(harness.scanSettled());
    EXPECT_EQ(app.lastError(), "codex import failed");
    EXPECT_EQ(harness.count("scan.run.fail"), 1);

    // Whatever asks for a scan meanwhile, no second run starts on the Claude engine.
    app.runScan(0, std::nullopt, "manual", nullptr);
    app.runScan(0, std::set<std::string>{"claude"}, "manual", nullptr);
    app.triggerClaudeFileWatchScan();
    AppHarness::drain();
    EXPECT_EQ(scanTriggers(), std::vector<std::string>{"manual"});
    // The two direct scans are skipped; the file-watch trigger is not a skip but a pending
    // request.
    ASSERT_EQ(harness.count("scan.run.skip"), 2);
    EXPECT_EQ(harness.last("scan.run.skip")->field("reason"), "import-still-running");
    EXPECT_EQ(harness.last("scan.run.skip")->field("busy_providers"), "claude");
    EXPECT_TRUE(app.claudeFileWatchScanPending());
    // The held run counts itself from its own thread, which may reach its
    // start only after the scan has reported.
    ASSERT_TRUE(AppHarness::waitFor([&] { return claudeRuns.load() >= 1; }));
    EXPECT_EQ(claudeRuns.load(), 1);

    // The held import ends, and the pending file-watch request then runs as a trailing scan: the
    // second claude import.
    release.set_value();
    // Once the lingering run has ended, the held file-watch request runs.
    ASSERT_TRUE(AppHarness::waitFor([&] { return scanTriggers().size() == 2; }));
    ASSERT_TRUE(harness.scanSettled());
    EXPECT_EQ(scanTriggers(), (std::vector<std::string>{"manual", "claude-file-watch-trailing"}));
    EXPECT_FALSE(app.claudeFileWatchScanPending());
    EXPECT_EQ(claudeRuns.load(), 2);
    ASSERT_TRUE(app.lastScanReport());
    EXPECT_FALSE(app.lastError());
}

// A file-watch request less than five seconds after the last claude scan waits for the rest of the
// five seconds, and requests made meanwhile share that one wait.
TEST_F(ScanTest, AFileWatchRequestWaitsForFiveSecondsAfterTheLastClaudeScan) {
    auto& app = made();
    app.triggerClaudeFileWatchScan();
    ASSERT_TRUE(harness.scanSettled());
    ASSERT_EQ(scanTriggers().size(), 1u);

    harness.clock.advance(seconds(2));
    app.triggerClaudeFileWatchScan();
    app.triggerClaudeFileWatchScan();
    app.triggerClaudeFileWatchScan();
    EXPECT_TRUE(app.hasClaudeFileWatchTrailingCheck());
    EXPECT_EQ(harness.clock.pendingCount(), 1);
    // Two seconds have passed since the last scan, so the single pending check waits 5 − 2 = 3
    // seconds.
    EXPECT_EQ(harness.clock.latestPendingDelay(), std::chrono::seconds(3));
    // One millisecond short of the three seconds, no scan has started yet.
    harness.clock.advance(std::chrono::milliseconds(2999));
    EXPECT_EQ(scanTriggers().size(), 1u);
    harness.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(scanTriggers(), (std::vector<std::string>{"claude-file-watch", "claude-file-watch"}));
    EXPECT_FALSE(app.hasClaudeFileWatchTrailingCheck());
    ASSERT_TRUE(harness.scanSettled());

    // Exactly five seconds later a request scans at once.
    harness.clock.advance(seconds(5));
    app.triggerClaudeFileWatchScan();
    EXPECT_EQ(scanTriggers().size(), 3u);
    ASSERT_TRUE(harness.scanSettled());
}

// Stopping the watcher cancels a trailing check that is waiting: ten seconds later no second scan
// has run.
TEST_F(ScanTest, StoppingTheWatcherCancelsAWaitingCheck) {
    std::filesystem::create_directories(harness.home / ".config/claude/projects");
    auto& app = made();
    app.ensureClaudeFileWatcher();
    EXPECT_EQ(harness.last("claude_file_watch.start")->field("watched_dirs"), "1");
    app.triggerClaudeFileWatchScan();
    ASSERT_TRUE(harness.scanSettled());
    harness.clock.advance(seconds(1));
    app.triggerClaudeFileWatchScan();
    ASSERT_TRUE(app.hasClaudeFileWatchTrailingCheck());
    app.stopClaudeFileWatcher();
    EXPECT_FALSE(app.hasClaudeFileWatchTrailingCheck());
    harness.clock.advance(seconds(10));
    EXPECT_EQ(scanTriggers().size(), 1u);
    EXPECT_EQ(harness.count("claude_file_watch.stop"), 1);
}

// The watcher starts only when a claude folder exists and the stream starts. A failed start leaves
// no watcher, and asking again while it runs records no new event.
TEST_F(ScanTest, TheWatcherStartsOnlyWhenWantedAndAFolderExists) {
    auto& app = made();
    app.ensureClaudeFileWatcher();
    EXPECT_EQ(harness.last("claude_file_watch.start.skip")->field("reason"), "no-claude-directory");

    std::filesystem::create_directories(harness.home / ".claude/projects");
    harness.watcherStartSucceeds = false;
    app.ensureClaudeFileWatcher();
    EXPECT_EQ(harness.last("claude_file_watch.start.skip")->field("reason"), "stream-start-failed");
    EXPECT_EQ(harness.last("claude_file_watch.start.skip")->result, "failed");
    EXPECT_FALSE(app.hasClaudeFileWatcher());

    harness.watcherStartSucceeds = true;
    app.ensureClaudeFileWatcher();
    EXPECT_TRUE(app.hasClaudeFileWatcher());
    const auto before = harness.events.size();
    app.ensureClaudeFileWatcher();
    EXPECT_EQ(harness.events.size(), before);
}

} // namespace
} // namespace tb::test
