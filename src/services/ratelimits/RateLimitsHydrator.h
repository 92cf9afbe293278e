#pragma once

#include "core/models/RateLimitSnapshot.h"
#include "services/ratelimits/SerialWorker.h"

#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tb {

class DatabaseManager;
class DatabasePool;

// Rebuilds the newest known Codex limits from the stored samples ("live" and
// "jsonl"), so that they show at launch before the first live poll. Each
// limit name is restored from its own newest reading.
namespace RateLimitsHydrator {

// One query in one read; rows that cannot be used are skipped. Nothing when
// no usable window is stored. Throws database errors.
std::optional<RateLimitSnapshot>
loadLatest(DatabasePool& pool, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The same on the given worker, off the calling thread.
QCoro::Task<std::optional<RateLimitSnapshot>> loadLatest(DatabaseManager& database, SerialWorker& worker);

} // namespace RateLimitsHydrator
} // namespace tb
