#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tb::bench {

// The one seam between the harness and the engines it measures. Each entry
// gives nothing while its engine is not part of this build, and the figures
// that need it then print "not available yet"; the harness around it
// (timing, MB/s, events/s, peak RSS, ratios to the floors) is already done.

// Which import engines run: each alone (for its own figures) or both side by
// side, as the application runs a scan.
enum class ImportScope { claude, codex, both };

// "claude", "codex", "both"; nothing for another text.
std::optional<ImportScope> importScopeNamed(const std::string& name);

// The engines' scan reports, added up.
struct ImportCounts {
    std::uint64_t scannedFiles = 0;
    std::uint64_t changedFiles = 0;
    std::uint64_t importedSessions = 0;
    std::uint64_t importedEvents = 0;
    std::uint64_t importedRateLimitSamples = 0;
    std::vector<std::string> errors;
    // Where the time went, in milliseconds (ImportTimings): the parse summed
    // over its threads, the writers' wait for it, the writes' insides less
    // the slot upkeep, the slot upkeep, the commits, and the value backfill.
    double parseMs = 0;
    double parseWaitMs = 0;
    double rowWritesMs = 0;
    double slotUpkeepMs = 0;
    double commitMs = 0;
    double backfillMs = 0;
};

// The engines of `scope` on the logs of `home` into the database file `db`,
// then the value backfill when a file changed, as the application runs them.
// Also the rescan: the same call on a database that was imported before.
// With `running`, the database is first opened and priced as by a running
// application's first scan (so that the scan's backfill prices only what it
// wrote), and `ready` is called after that, before the scan. Throws what a
// whole scan or the database throws.
std::optional<ImportCounts> importHome(const std::string& home, const std::string& db, ImportScope scope,
                                       bool running = false, const std::function<void()>& ready = {});

// The value backfill over every usage event of `db`; the events it valued.
// Throws what the database throws.
std::optional<std::uint64_t> backfillValues(const std::string& db);

struct QueryContext {
    std::string db;
    std::int64_t nowMs = 0; // the queries' "now": the last line of a generated corpus
};

// One read of the analytics. `prepare` opens what the query needs and returns
// the call that is timed (run several times); an empty `prepare` means the
// query is not part of this build.
struct QueryCase {
    std::string figure;
    std::function<std::function<void()>(const QueryContext&)> prepare;
};

// Dashboard snapshot, menu-bar snapshot, sessions list with and without
// search, day list, day detail, billing blocks.
std::vector<QueryCase> queryCases();

} // namespace tb::bench
