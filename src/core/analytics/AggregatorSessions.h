#pragma once

#include "core/analytics/ProviderFilter.h"
#include "core/analytics/ReadModels.h"
#include "core/analytics/SessionSort.h"

#include <optional>
#include <string_view>
#include <vector>

namespace SQLite {
class Database;
}

namespace tb::Aggregator {

// Sessions with their lifetime totals, sorted, at most `limit`. A search
// text (trimmed; empty lists all) matches title, project name, working
// folder, nickname, last model or id, folding case by Unicode rules; its
// "%" and "_" keep their LIKE meaning. The text is only ever bound.
std::vector<SessionRow> fetchSessions(SQLite::Database& db, SessionSort sort, std::string_view search,
                                      ProviderFilter provider, int limit);

// The direct sub-agent sessions, most recently updated first.
std::vector<SessionRow> fetchSubagents(SQLite::Database& db, std::string_view parentSessionId);

// Nothing when no session has the id.
std::optional<SessionDetail> fetchSessionDetail(SQLite::Database& db, std::string_view sessionId);

} // namespace tb::Aggregator
