#pragma once

#include "core/claude/ClaudeUsageSnapshot.h"

#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace SQLite {
class Database;
}

namespace tb {

class DatabaseManager;

// Rebuilds the last stored Claude usage reading from the "claude_oauth"
// samples, so the interface has something to show before the first poll.
namespace ClaudeUsageHydrator {

// One read on a background thread; database errors are thrown unchanged.
QCoro::Task<std::optional<ClaudeUsageSnapshot>> loadLatest(std::shared_ptr<DatabaseManager> database);

// The same inside an open read; `now` stands in for a stored time that does
// not parse.
std::optional<ClaudeUsageSnapshot> read(SQLite::Database& db, std::chrono::system_clock::time_point now);

} // namespace ClaudeUsageHydrator
} // namespace tb
