#include "core/analytics/UsageSlotRows.h"

#include "core/analytics/AggregatorTimestamp.h"
#include "core/analytics/QueryStatement.h"
#include "core/models/StoredTime.h"
#include "core/storage/UsageEventSlots.h"

namespace tb::UsageSlotRows {

namespace {

// The start of the ten minutes that hold a canonical bound, as its slot key.
std::string slotOf(const std::string& bound) {
    return bound.substr(0, 15) + "0:00.000Z";
}

// Above every canonical text of the bound's slot.
std::string slotEnd(const std::string& bound) {
    return bound.substr(0, 15) + ":";
}

const char* const eventColumns = "SELECT e.provider AS provider, e.session_id AS session_id, e.model_id AS "
                                 "model_id, e.value_usd AS value, "
                                 "e.total_tokens AS tokens, 1 AS events FROM usage_events e WHERE ";

} // namespace

void Rows::bind(QueryStatement& query, int first) const {
    for (const std::string& argument : arguments) {
        query.bind(first++, argument);
    }
}

Rows between(const std::string& lo, const std::optional<std::string>& hi, const std::string& slotPredicate,
             const std::string& eventPredicate) {
    Rows rows;
    const bool sliceable = StoredTime::parse(lo) && (!hi || StoredTime::parse(*hi));
    if (!sliceable) {
        // A bound of another form: the events themselves.
        rows.sql = std::string("(") + eventColumns + "e.timestamp >= ?" + (hi ? " AND e.timestamp < ?" : "") +
                   eventPredicate + ")";
        rows.arguments.push_back(lo);
        if (hi) {
            rows.arguments.push_back(*hi);
        }
        return rows;
    }
    const std::string glob = std::string(" AND e.timestamp GLOB ") + StoredTime::sqlGlobPattern;
    const std::string loSlot = slotOf(lo);
    // Whole slots after the lower bound's and before the upper bound's, and
    // texts of other forms compared as they are.
    rows.sql =
        "(SELECT s.provider AS provider, s.session_id AS session_id, s.model_id AS model_id, s.value AS "
        "value, s.tokens AS tokens, s.events AS events FROM usage_event_slots s WHERE s.slot >= ?";
    rows.arguments.push_back(loSlot);
    if (hi) {
        rows.sql += " AND s.slot < ?";
        rows.arguments.push_back(*hi);
    }
    rows.sql += " AND CASE s.exact WHEN 0 THEN s.slot > ?";
    rows.arguments.push_back(loSlot);
    if (hi) {
        rows.sql += " AND s.slot < ?";
        rows.arguments.push_back(slotOf(*hi));
    }
    rows.sql += " ELSE s.slot >= ?";
    rows.arguments.push_back(lo);
    if (hi) {
        rows.sql += " AND s.slot < ?";
        rows.arguments.push_back(*hi);
    }
    rows.sql += " END" + slotPredicate;
    // The canonical events of the lower bound's slot from the bound on...
    rows.sql += " UNION ALL " + std::string(eventColumns) + "e.timestamp >= ? AND e.timestamp < ?" + glob +
                eventPredicate;
    rows.arguments.push_back(lo);
    rows.arguments.push_back(hi && *hi < slotEnd(lo) ? *hi : slotEnd(lo));
    // ...and those of the upper bound's slot before it.
    if (hi && slotOf(*hi) != loSlot) {
        rows.sql += " UNION ALL " + std::string(eventColumns) + "e.timestamp >= ? AND e.timestamp < ?" +
                    glob + eventPredicate;
        rows.arguments.push_back(slotOf(*hi));
        rows.arguments.push_back(*hi);
    }
    rows.sql += ")";
    return rows;
}

std::vector<std::string> rollingBounds(SQLite::Database& db, const std::vector<int>& days) {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < days.size(); ++i) {
        sql += (i == 0 ? "" : ", ") + std::string("strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?)");
    }
    QueryStatement query(db, sql);
    for (std::size_t i = 0; i < days.size(); ++i) {
        // Appended, not "-" + std::to_string(...): g++ 12 reads the inlined
        // insert at the front as a copy of an impossible length at -O3.
        std::string modifier = "-";
        modifier += std::to_string(days[i]);
        modifier += " days";
        query.bind(static_cast<int>(i) + 1, modifier);
    }
    query.step();
    std::vector<std::string> bounds;
    for (std::size_t i = 0; i < days.size(); ++i) {
        bounds.push_back(query.textOr(static_cast<int>(i), ""));
    }
    return bounds;
}

} // namespace tb::UsageSlotRows
