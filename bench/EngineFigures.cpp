/*
 * Measures the import, value-backfill and analytics-query engines and prints their figures through
 * the Figures helpers, each entry point timing one engine call from Engines with a Stopwatch. A
 * call that throws prints as "<name> failed: reason" and an empty result as "not available yet",
 * so figure lines appear only for a run that returned something. printQueryFigures also reads the
 * database directly through SQLite, via newestEventMs and databaseEventCount, to report its size
 * and to pull a late "now" back toward the newest event before it runs each QueryCase.
 */
#include "EngineFigures.h"

#include "core/analytics/AggregatorTimestamp.h"
#include "Engines.h"
#include "Figures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <sqlite3.h>
#include <vector>

namespace tb::bench {

bool printImportFigures(const std::string& home, const std::string& db, ImportScope scope,
                        const std::string& prefix, std::uint64_t bytes, bool running) {
    // The watch starts here, so without `running` the wall time also covers opening the database;
    // with `running`, the ready callback restarts it after the initial pricing pass, which keeps
    // that pass out of the wall time and out of the throughput rates.
    Stopwatch stopwatch;
    std::optional<ImportCounts> counts;
    try {
        counts = importHome(home, db, scope, running, [&] {
            if (running) {
                stopwatch.restart();
            }
        });
    } catch (const std::exception& error) {
        // A thrown import prints no figures and counts as a failed run.
        printFailed(prefix, error.what());
        return false;
    }
    const double seconds = stopwatch.seconds();
    if (!counts) {
        printUnavailable(prefix);
        // An empty result prints "not available yet" and is not treated as a failure, so the
        // caller still gets true.
        return true;
    }
    // Throughput is taken over imported events, so a rescan that imports nothing prints wall time
    // and peak RSS but no events/s line.
    printThroughput(prefix, seconds, bytes, counts->importedEvents);
    printCount(prefix + "_scanned_files", counts->scannedFiles, "files");
    printCount(prefix + "_changed_files", counts->changedFiles, "files");
    printCount(prefix + "_events", counts->importedEvents, "events");
    printCount(prefix + "_rate_limit_samples", counts->importedRateLimitSamples, "samples");
    printFigure(prefix + "_parse_ms", counts->parseMs, "ms");
    printFigure(prefix + "_parse_wait_ms", counts->parseWaitMs, "ms");
    printFigure(prefix + "_row_writes_ms", counts->rowWritesMs, "ms");
    printFigure(prefix + "_slot_upkeep_ms", counts->slotUpkeepMs, "ms");
    printFigure(prefix + "_commit_ms", counts->commitMs, "ms");
    printFigure(prefix + "_backfill_ms", counts->backfillMs, "ms");
    if (!counts->errors.empty()) {
        printCount(prefix + "_errors", counts->errors.size(), "errors");
        // Only the first five errors are echoed to stderr; the _errors count still gives the
        // total, and any error at all makes the result false.
        for (std::size_t i = 0; i < counts->errors.size() && i < 5; ++i) {
            std::fprintf(stderr, "%s: %s\n", prefix.c_str(), counts->errors[i].c_str());
        }
    }
    return counts->errors.empty();
}

void printBackfillFigures(const std::string& db) {
    const Stopwatch stopwatch;
    std::optional<std::uint64_t> events;
    try {
        events = backfillValues(db);
    } catch (const std::exception& error) {
        printFailed("backfill", error.what());
        return;
    }
    // The time covers opening the database, the backfill and the final event count, because the
    // watch starts before backfillValues.
    const double seconds = stopwatch.seconds();
    if (!events) {
        printUnavailable("backfill");
        return;
    }
    printFigure("backfill_wall_ms", seconds * 1000, "ms");
    printCount("backfill_events", *events, "events");
    // A zero elapsed time is replaced by 1e-9 s, so the rate never divides by zero.
    printFigure("backfill_events_per_s", static_cast<double>(*events) / (seconds > 0 ? seconds : 1e-9),
                "events/s");
    printFigure("backfill_peak_rss_mb", peakResidentMB(), "MB");
}

void printQueryFigures(const std::string& db, std::int64_t nowMs, int repeats) {
    const std::int64_t events = databaseEventCount(db);
    // A negative count means the file could not be opened or its usage_events table could not be
    // read, and the figure is then skipped.
    if (events >= 0) {
        printCount("query_database_events", events, "events");
    }
    // A "now" after the newest event (the clock's, on a corpus made earlier)
    // would leave the day detail and the billing blocks nothing to read.
    if (const auto newest = newestEventMs(db); newest && nowMs > *newest + 60000) {
        std::fprintf(stderr, "queries: \"now\" is one minute after the newest event\n");
        nowMs = *newest + 60000;
    }
    const QueryContext context{db, nowMs};
    for (const QueryCase& query : queryCases()) {
        if (!query.prepare) {
            printUnavailable(query.figure);
            continue;
        }
        std::vector<double> times;
        try {
            // prepare opens what the query needs outside any timing; only the returned call is
            // measured.
            const std::function<void()> run = query.prepare(context);
            run(); // the first run warms the page cache and the statement cache
            // At least one timed run is made even when repeats is 0 or negative, so times is never
            // empty when the median is read below.
            for (int i = 0; i < std::max(repeats, 1); ++i) {
                const Stopwatch stopwatch;
                run();
                times.push_back(stopwatch.seconds() * 1000);
            }
        } catch (const std::exception& error) {
            printFailed(query.figure, error.what());
            // A throw in prepare, in the warm-up or in any timed run drops that query's figure and
            // moves on to the next query.
            continue;
        }
        std::sort(times.begin(), times.end());
        // The median: with 5 runs the sorted index 5/2 = 2 is the middle time; with 4 runs index 2
        // is the upper of the two middle times.
        printFigure(query.figure, times[times.size() / 2], "ms");
    }
}

std::optional<std::int64_t> newestEventMs(const std::string& db) {
    sqlite3* connection = nullptr;
    std::optional<std::int64_t> newest;
    // Opened read-only, so a missing file fails the open instead of creating an empty database.
    if (sqlite3_open_v2(db.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, "SELECT MAX(timestamp) FROM usage_events", -1, &statement,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) == SQLITE_TEXT) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            if (const auto time = Aggregator::parseTimestamp(text)) {
                newest =
                    std::chrono::duration_cast<std::chrono::milliseconds>(time->time_since_epoch()).count();
            }
        }
        sqlite3_finalize(statement);
    }
    // sqlite3_open_v2 can hand back a handle even when it fails, so the connection is closed on
    // both paths; closing a null handle does nothing.
    sqlite3_close(connection);
    return newest;
}

std::int64_t databaseEventCount(const std::string& db) {
    sqlite3* connection = nullptr;
    // -1 remains the result when the open, the prepare or the step fails.
    std::int64_t count = -1;
    if (sqlite3_open_v2(db.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, "SELECT count(*) FROM usage_events", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            count = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
    return count;
}

} // namespace tb::bench
