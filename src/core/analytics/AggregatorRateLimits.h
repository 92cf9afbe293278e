#pragma once

#include "core/analytics/ReadModels.h"
#include "core/models/CodexQuotaWindowBucket.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace tb::Aggregator {

// Only Codex's two main windows take part: rows of source kind "live" or
// "jsonl" without a limit name. Where readings share one sample time the
// live one wins, and within a reading each bucket's newest row counts. A
// row's window comes from its times, its stored bucket only as a fallback.

// The newest reading's windows with their 60-minute burn rates; nothing when
// no usable window is stored.
std::optional<CodexQuotaSnapshot> fetchCodexQuota(SQLite::Database& db);

// Least-squares slope of used percent per minute over the last
// `windowMinutes`, for the buckets of interest that have one.
std::map<std::string, CodexBurnRate>
fetchBurnRates(SQLite::Database& db, const std::vector<std::string>& bucketsOfInterest, int windowMinutes);

// Every reading of the last `hours`, oldest first.
std::vector<RateLimitHistoryPoint> fetchRateLimitHistory(SQLite::Database& db, int hours);

} // namespace tb::Aggregator
