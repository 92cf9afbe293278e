#pragma once

#include "core/analytics/QueryStatement.h"
#include "core/analytics/ReadModels.h"

#include <vector>

namespace tb::AnalyticsRows {

// The row readings shared by the day and session queries.

// id, timestamp, provider, model_id and the token, value and flag columns.
extern const char* const eventColumns;

std::vector<SessionDetail::Event> readEvents(QueryStatement& query);
std::vector<ModelShare> readModelBreakdown(QueryStatement& query);

// Session rows; with `dayTimes` the day's first and last event stand in for
// the stored start and update times when the row has them.
std::vector<SessionRow> readSessionRows(QueryStatement& query, bool dayTimes);

} // namespace tb::AnalyticsRows
