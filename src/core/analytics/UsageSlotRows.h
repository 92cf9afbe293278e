#pragma once

#include <optional>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace tb {

class QueryStatement;

// The usage of a time window read from the slot table, with the events of
// the one or two slots a bound cuts read one by one: exactly the events
// whose stored timestamp text lies in [lo, hi).
namespace UsageSlotRows {

// A subquery to select FROM, with the columns provider, session_id,
// model_id, value, tokens and events, and its text arguments in order.
struct Rows {
    std::string sql;
    std::vector<std::string> arguments;

    // Binds the arguments from `first` on.
    void bind(QueryStatement& query, int first = 1) const;
};

// `slotPredicate` and `eventPredicate` restrict the slot rows (alias s) and
// the events (alias e), each empty or beginning " AND ".
Rows between(const std::string& lo, const std::optional<std::string>& hi, const std::string& slotPredicate,
             const std::string& eventPredicate);

// The rolling bounds `days` days before the database's clock (one reading of
// it for all), in the stored form.
std::vector<std::string> rollingBounds(SQLite::Database& db, const std::vector<int>& days);

} // namespace UsageSlotRows
} // namespace tb
