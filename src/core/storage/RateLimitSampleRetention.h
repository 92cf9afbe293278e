#pragma once

#include <cstdint>

namespace SQLite {
class Database;
}

namespace tb {

// Keeps the quota samples of the live pollers from growing without bound.
namespace RateLimitSampleRetention {

// Deletes "live" and "claude_oauth" samples older than the given days, but
// keeps the newest sample of every (kind, bucket, limit name) window however
// old. "jsonl" samples are never deleted. Runs inside the caller's write
// transaction; returns the number of rows deleted; throws database errors.
std::int64_t prune(SQLite::Database& db, int olderThanDays);

} // namespace RateLimitSampleRetention
} // namespace tb
