/*
 * Connects the benchmark to the application's import engines, value backfill and analytics
 * queries. importHome opens a DatabaseManager on the file and, when asked, prices it first. It
 * then runs the Claude and/or Codex scans, side by side when both are chosen, and folds their
 * ScanReports into one ImportCounts. Next it reads the per-phase ImportTimings and the pool's
 * commit time, and runs the backfill when a file changed. backfillValues values every event and
 * returns the event count. queryCases pairs each figure name with a timedRead wrapper, which opens
 * the database once when prepared and returns a call that runs one query inside a single pool
 * read.
 */
#include "Engines.h"

#include "core/analytics/Aggregator.h"
#include "core/analytics/AggregatorHistory.h"
#include "core/analytics/AggregatorSessions.h"
#include "core/analytics/BillingBlocks.h"
#include "core/analytics/LocalCalendar.h"
#include "core/importer/claude/ClaudeImportEngine.h"
#include "core/importer/codex/ImportEngine.h"
#include "core/importer/ImportEngineScanReport.h"
#include "core/importer/ImportTimings.h"
#include "core/pricing/PricingService.h"
#include "core/storage/DatabaseManager.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <SQLiteCpp/SQLiteCpp.h>
#include <thread>

namespace tb::bench {

namespace {

// Counts are added rather than assigned, and errors are appended in order, so the two reports of a
// side-by-side import fold into one ImportCounts.
void add(ImportCounts& counts, const ScanReport& report) {
    counts.scannedFiles += static_cast<std::uint64_t>(report.scannedFiles);
    counts.changedFiles += static_cast<std::uint64_t>(report.changedFiles);
    counts.importedSessions += static_cast<std::uint64_t>(report.importedSessions);
    counts.importedEvents += static_cast<std::uint64_t>(report.importedEvents);
    counts.importedRateLimitSamples += static_cast<std::uint64_t>(report.importedRateLimitSamples);
    counts.errors.insert(counts.errors.end(), report.errors.begin(), report.errors.end());
}

ScanReport scanClaude(DatabaseManager& database, const std::string& home) {
    const std::filesystem::path base(home);
    // Both project directories under home, the .claude one and the .config/claude one, go to the
    // one engine.
    ClaudeImportEngine engine(database, {base / ".claude/projects", base / ".config/claude/projects"});
    return engine.performScan();
}

ScanReport scanCodex(DatabaseManager& database, const std::string& home) {
    ImportEngine engine(database, std::filesystem::path(home) / ".codex");
    return engine.performScan();
}

double milliseconds(std::chrono::steady_clock::duration elapsed) {
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

// Reads through the pool, like the engines, after the backfill's write has finished.
std::uint64_t usageEventCount(DatabaseManager& database) {
    return database.pool().read([](SQLite::Database& db) {
        return static_cast<std::uint64_t>(db.execAndGet("SELECT count(*) FROM usage_events").getInt64());
    });
}

} // namespace

std::optional<ImportScope> importScopeNamed(const std::string& name) {
    if (name == "claude") {
        return ImportScope::claude;
    }
    if (name == "codex") {
        return ImportScope::codex;
    }
    if (name == "both") {
        return ImportScope::both;
    }
    return std::nullopt;
}

std::optional<ImportCounts> importHome(const std::string& home, const std::string& db, ImportScope scope,
                                       bool running, const std::function<void()>& ready) {
    DatabaseManager database(db);
    // The pricing pass runs before ready, so a caller that restarts its clock in ready leaves this
    // pass out of its timing.
    if (running) {
        database.pool().write(
            [](SQLite::Database& connection) { PricingService::backfillWrittenValues(connection); });
    }
    if (ready) {
        ready();
    }
    // Reset after ready and the pricing pass, so the phase totals cover only this scan.
    ImportTimings::reset();
    // The pool's commit time is a running total; this snapshot is subtracted at the end, so
    // commitMs holds only this import's commits.
    const auto commitsBefore = database.pool().writerCommitTime();
    ImportCounts counts;
    if (scope == ImportScope::claude) {
        // A Claude-only import runs on the calling thread, with no second thread.
        add(counts, scanClaude(database, home));
    } else {
        // Side by side, as the application scans; a failure of either is rethrown here.
        ScanReport claude;
        std::exception_ptr claudeFailure;
        std::thread claudeScan;
        if (scope == ImportScope::both) {
            // The thread catches everything, because an exception leaving a thread's function
            // would call std::terminate; the failure is kept and rethrown after the join.
            claudeScan = std::thread([&] {
                try {
                    claude = scanClaude(database, home);
                } catch (...) {
                    claudeFailure = std::current_exception();
                }
            });
        }
        std::exception_ptr codexFailure;
        ScanReport codex;
        try {
            // Codex runs on the calling thread, alone for codex scope or alongside the Claude
            // thread for both.
            codex = scanCodex(database, home);
        } catch (...) {
            codexFailure = std::current_exception();
        }
        // Joined before any rethrow, since destroying a joinable std::thread calls std::terminate;
        // with codex scope the thread was never started and is not joinable.
        if (claudeScan.joinable()) {
            claudeScan.join();
        }
        // Codex's failure is checked first, so when both scans throw, Codex's exception is the one
        // raised and Claude's is dropped.
        for (const std::exception_ptr& failure : {codexFailure, claudeFailure}) {
            if (failure) {
                std::rethrow_exception(failure);
            }
        }
        // Codex's errors come before Claude's in the combined list.
        add(counts, codex);
        add(counts, claude);
    }
    using ImportTimings::Phase;
    counts.parseMs = milliseconds(ImportTimings::total(Phase::parse));
    counts.parseWaitMs = milliseconds(ImportTimings::total(Phase::parseWait));
    counts.slotUpkeepMs = milliseconds(ImportTimings::total(Phase::slotUpkeep));
    // For example, 900 ms inside writes with 150 ms of slot upkeep gives 750 ms of row writes, so
    // the two figures do not count the same time twice.
    counts.rowWritesMs = milliseconds(ImportTimings::total(Phase::insideWrites)) - counts.slotUpkeepMs;
    counts.commitMs = milliseconds(database.pool().writerCommitTime() - commitsBefore);
    // Values are recomputed only when a scan changed something.
    if (counts.changedFiles > 0) {
        // A rescan that changed no file skips this block, and backfillMs stays 0.
        const auto start = std::chrono::steady_clock::now();
        database.pool().write(
            [](SQLite::Database& connection) { PricingService::backfillWrittenValues(connection); });
        counts.backfillMs = milliseconds(std::chrono::steady_clock::now() - start);
    }
    return counts;
}

std::optional<std::uint64_t> backfillValues(const std::string& db) {
    DatabaseManager database(db);
    database.pool().write(
        [](SQLite::Database& connection) { PricingService::backfillAllValues(connection); });
    // The count is every row of usage_events after the backfill, which is what the backfill
    // figures divide by.
    return usageEventCount(database);
}

namespace {

// Opens the database once; the timed call reads it, as the application's
// query wrappers do, inside one read of the pool.
template <typename Query> std::function<std::function<void()>(const QueryContext&)> timedRead(Query query) {
    return [query](const QueryContext& context) {
        // Held by shared_ptr because std::function needs a copyable callable; every copy of the
        // returned call shares the one open database, which lives as long as any copy does.
        auto database = std::make_shared<DatabaseManager>(context.db);
        const Instant now{std::chrono::milliseconds(context.nowMs)};
        return std::function<void()>([database, now, query] {
            // LocalCalendar::current() is called inside each timed run, so its cost is part of the
            // figure.
            database->pool().read([&](SQLite::Database& db) { query(db, now, LocalCalendar::current()); });
        });
    };
}

// A word of the generated project names, so the search finds some sessions.
constexpr std::string_view sessionSearch = "ledger";

} // namespace

std::vector<QueryCase> queryCases() {
    // Every case here has a prepare, so none of them prints "not available yet"; figures print in
    // this order.
    return {
        {"query_dashboard_snapshot_ms",
         timedRead([](SQLite::Database& db, Instant now, const LocalCalendar& calendar) {
             Aggregator::fetchDashboard(db, ProviderFilter::all, std::nullopt, now, calendar);
         })},
        {"query_menu_bar_snapshot_ms", timedRead([](SQLite::Database& db, Instant now, const LocalCalendar&) {
             Aggregator::fetchMenuBar(db, std::nullopt, now);
         })},
        {"query_sessions_list_ms", timedRead([](SQLite::Database& db, Instant, const LocalCalendar&) {
             // No search text and the same 500-session limit as the search case, so the two
             // figures differ only by the search.
             Aggregator::fetchSessions(db, SessionSort::recent, "", ProviderFilter::all, 500);
         })},
        {"query_sessions_search_ms", timedRead([](SQLite::Database& db, Instant, const LocalCalendar&) {
             Aggregator::fetchSessions(db, SessionSort::recent, sessionSearch, ProviderFilter::all, 500);
         })},
        {"query_day_list_ms", timedRead([](SQLite::Database& db, Instant, const LocalCalendar& calendar) {
             // Day rows for 365 days over all providers.
             Aggregator::fetchDays(db, 365, ProviderFilter::all, calendar);
         })},
        {"query_day_detail_ms",
         timedRead([](SQLite::Database& db, Instant now, const LocalCalendar& calendar) {
             // The day of "now" (the last day of a generated corpus), the one a user opens first.
             Aggregator::fetchDayDetail(db, calendar.dayKey(now), ProviderFilter::all, calendar);
         })},
        {"query_billing_blocks_ms", timedRead([](SQLite::Database& db, Instant now, const LocalCalendar&) {
             // Reads billing blocks for Claude usage only.
             BillingBlocks::loadSnapshot(db, ProviderFilter::claude, now, 3);
         })},
    };
}

} // namespace tb::bench
