#pragma once

#include "Engines.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tb::bench {

// The figures that measure the engines, each printed by its own command (and
// process, so that its peak RSS is its own).

// Import of `home` into `db`: <prefix>_wall_ms, _mb_per_s (over `bytes`; none
// when 0), _events_per_s, _peak_rss_mb and the scan's counts. A cold import on
// a new database file, and a rescan on an imported one. False when the
// import failed, whole (no figures) or for some files (their errors follow).
bool printImportFigures(const std::string& home, const std::string& db, ImportScope scope,
                        const std::string& prefix, std::uint64_t bytes, bool running = false);

// backfill_wall_ms, backfill_events, backfill_events_per_s, backfill_peak_rss_mb.
void printBackfillFigures(const std::string& db);

// query_database_events (when the file reads as a database), then the median of `repeats` runs of each query,
// in ms. A `nowMs` later than a minute after the newest event is taken as that minute.
void printQueryFigures(const std::string& db, std::int64_t nowMs, int repeats);

// The time of the newest usage event of a database file, in ms since 1970.
std::optional<std::int64_t> newestEventMs(const std::string& db);

// The usage events stored in a database file; nothing when it cannot be read.
std::int64_t databaseEventCount(const std::string& db);

} // namespace tb::bench
