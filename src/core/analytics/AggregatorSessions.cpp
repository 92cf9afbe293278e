/*
 * Builds and runs the session queries: a filtered, sorted and limited session list, the direct
 * sub-agents of one session, and one session's full detail. The list reads its totals from
 * usage_event_slots, summed once per session, while the sub-agent and detail queries add up
 * usage_events directly through a LEFT JOIN grouped by session. The SQL is put together from fixed
 * pieces, with provider names written as literals and search text passed only as bound parameters.
 * Every query's rows go through AnalyticsRows::readSessionRows without day times, so each alias in
 * these selects must match a name that reader looks up.
 */
#include "core/analytics/AggregatorSessions.h"

#include "core/analytics/AnalyticsRows.h"
#include "core/analytics/QueryStatement.h"
#include "core/analytics/UnicodeText.h"

#include <vector>

namespace tb::Aggregator {

namespace {

// The aggregates would fold every session into one row without grouping, so each caller appends
// GROUP BY s.session_id. The LEFT JOIN keeps sessions that have no events: for them COUNT(ue.id)
// is 0, COALESCE turns the empty SUM into 0, and TOTAL already gives 0.0.
const char* const sessionSummarySelect =
    "SELECT s.session_id, s.title, s.project_name, s.cwd, s.agent_nickname, s.last_model_id, s.started_at, "
    "s.updated_at, s.contains_subagents, COALESCE(SUM(ue.value_usd), 0) AS total_value, "
    "TOTAL(ue.total_tokens) AS total_tokens, COUNT(ue.id) AS event_count, "
    "COALESCE(MAX(ue.model_inferred), 0) AS has_inferred_model "
    "FROM sessions s LEFT JOIN usage_events ue ON ue.session_id = s.session_id";

// The list's totals come from the slot rows, summed per session once,
// instead of from every event; one row per session, so no grouping.
const char* const sessionListSelect =
    "SELECT s.session_id, s.title, s.project_name, s.cwd, s.agent_nickname, s.last_model_id, s.started_at, "
    "s.updated_at, s.contains_subagents, COALESCE(t.total_value, 0) AS total_value, "
    "COALESCE(t.total_tokens, 0) AS total_tokens, COALESCE(t.event_count, 0) AS event_count, "
    "COALESCE(t.has_inferred_model, 0) AS has_inferred_model "
    "FROM sessions s LEFT JOIN (SELECT session_id, SUM(value) AS total_value, TOTAL(tokens) AS total_tokens, "
    "TOTAL(events) AS event_count, MAX(inferred > 0) AS has_inferred_model FROM usage_event_slots "
    "GROUP BY session_id) t ON t.session_id = s.session_id";

// A session with no update time sorts by its start time instead. SQLite puts NULL last in DESC
// order, so a session with neither time ends the list.
const char* const recentOrder = "COALESCE(s.updated_at, s.started_at) DESC";

// The value and tokens sorts use result aliases that both selects define. Recent, and any value
// outside the switch, falls through to recentOrder.
const char* orderText(SessionSort sort) {
    switch (sort) {
    case SessionSort::value:
        return "total_value DESC";
    case SessionSort::tokens:
        return "total_tokens DESC";
    case SessionSort::recent:
        break;
    }
    return recentOrder;
}

// The searched columns, each folded by the connection's tb_casefold.
const char* const searchBlock = "(tb_casefold(COALESCE(s.title,'')) LIKE ? OR "
                                "tb_casefold(COALESCE(s.project_name,'')) LIKE ? OR "
                                "tb_casefold(COALESCE(s.cwd,'')) LIKE ? OR "
                                "tb_casefold(COALESCE(s.agent_nickname,'')) LIKE ? OR "
                                "tb_casefold(COALESCE(s.last_model_id,'')) LIKE ? OR "
                                "tb_casefold(s.session_id) LIKE ?)";

// Must equal the number of placeholders in searchBlock, because one pattern is bound to each of
// them before LIMIT; a mismatch would bind the limit to the wrong placeholder.
constexpr int searchArgumentCount = 6;

} // namespace

std::vector<SessionRow> fetchSessions(SQLite::Database& db, SessionSort sort, std::string_view search,
                                      ProviderFilter provider, int limit) {
    // Because the text is trimmed first, a search made only of whitespace lists every session.
    const std::string_view text = UnicodeText::trimmed(search);
    std::vector<std::string> conditions;
    if (provider == ProviderFilter::codex) {
        conditions.emplace_back("s.provider = 'codex'");
    } else if (provider == ProviderFilter::claude) {
        conditions.emplace_back("s.provider = 'claude'");
    }
    if (!text.empty()) {
        // The fold function is registered only when the search block that calls it goes into the
        // SQL.
        UnicodeText::registerCaseFold(db);
        conditions.emplace_back(searchBlock);
    }
    // For example, a Codex filter with search text gives "WHERE s.provider = 'codex' AND (…six
    // LIKE tests…)", followed by ORDER BY and LIMIT ?.
    std::string sql = sessionListSelect;
    if (!conditions.empty()) {
        sql += "\nWHERE ";
        for (std::size_t i = 0; i < conditions.size(); ++i) {
            sql += (i == 0 ? "" : " AND ") + conditions[i];
        }
    }
    sql += "\nORDER BY ";
    sql += orderText(sort);
    sql += "\nLIMIT ?";

    QueryStatement query(db, sql);
    // Placeholders are numbered from 1 in SQL order, so the limit is argument 7 with a search and
    // argument 1 without one.
    int argument = 1;
    if (!text.empty()) {
        // Built by appending, clear of a g++ 12 -O3 false warning.
        std::string pattern = "%";
        // The text is folded the same way as the columns and wrapped in % so that it matches
        // anywhere within a column.
        pattern += UnicodeText::caseFolded(text);
        pattern += '%';
        for (int i = 0; i < searchArgumentCount; ++i) {
            query.bind(argument++, pattern);
        }
    }
    // SQLite reads a negative LIMIT as no upper bound.
    query.bind(argument, static_cast<std::int64_t>(limit));
    return AnalyticsRows::readSessionRows(query, false);
}

// Matches only sessions whose parent_session_id is this id, so the sub-agents of a sub-agent are
// not included.
std::vector<SessionRow> fetchSubagents(SQLite::Database& db, std::string_view parentSessionId) {
    QueryStatement query(db, std::string(sessionSummarySelect) +
                                 " WHERE s.parent_session_id = ? GROUP BY s.session_id ORDER BY " +
                                 recentOrder);
    query.bind(1, parentSessionId);
    return AnalyticsRows::readSessionRows(query, false);
}

// Reads the header first and stops with nothing if it is missing, then reads the sub-agents, the
// events oldest first with id breaking ties, and the spend per model.
std::optional<SessionDetail> fetchSessionDetail(SQLite::Database& db, std::string_view sessionId) {
    SessionDetail detail;
    {
        QueryStatement header(db, std::string(sessionSummarySelect) +
                                      " WHERE s.session_id = ? GROUP BY s.session_id");
        header.bind(1, sessionId);
        auto rows = AnalyticsRows::readSessionRows(header, false);
        // With GROUP BY, an unknown id gives no row at all rather than a row of NULLs.
        if (rows.empty()) {
            return std::nullopt;
        }
        detail.header = std::move(rows.front());
    }
    detail.subagents = fetchSubagents(db, sessionId);
    // The count is taken from the sub-agent list just fetched, not from the header query.
    detail.header.subagentCount = static_cast<std::int64_t>(detail.subagents.size());
    {
        QueryStatement events(db,
                              std::string("SELECT ") + AnalyticsRows::eventColumns +
                                  " FROM usage_events WHERE session_id = ? ORDER BY timestamp ASC, id ASC");
        events.bind(1, sessionId);
        detail.events = AnalyticsRows::readEvents(events);
    }
    {
        // A model with a catalog entry uses its display name, otherwise its raw id; the LEFT JOIN
        // keeps models that have no entry. The highest spend comes first.
        QueryStatement models(db,
                              "SELECT ue.model_id, COALESCE(pc.display_name, ue.model_id) AS display_name, "
                              "SUM(ue.value_usd) AS value_usd, TOTAL(ue.total_tokens) AS tokens, "
                              "COUNT(*) AS event_count FROM usage_events ue "
                              "LEFT JOIN pricing_catalog pc ON pc.model_id = ue.model_id "
                              "WHERE ue.session_id = ? GROUP BY ue.model_id ORDER BY value_usd DESC");
        models.bind(1, sessionId);
        detail.modelBreakdown = AnalyticsRows::readModelBreakdown(models);
    }
    return detail;
}

} // namespace tb::Aggregator
