#pragma once

namespace tb {

// The statements of the Claude usage persistence; every value is bound. The
// upsert's ?12 is the event's value, priced as it is written.
namespace ClaudeUsageQueries {

inline constexpr const char* upsert =
    "INSERT INTO usage_events (session_id, timestamp, model_id, input_tokens, cached_input_tokens, "
    "output_tokens, reasoning_output_tokens, total_tokens, value_usd, cache_creation_tokens, "
    "cache_creation_5m_tokens, cache_creation_1h_tokens, provider, model_inferred, provider_message_id)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?12, ?8, ?9, ?10, 'claude', 0, ?11)\n"
    "ON CONFLICT(session_id, provider_message_id)\n"
    "WHERE provider_message_id IS NOT NULL\n"
    "DO UPDATE SET\n"
    "    timestamp = excluded.timestamp,\n"
    "    model_id = excluded.model_id,\n"
    "    input_tokens = excluded.input_tokens,\n"
    "    cached_input_tokens = excluded.cached_input_tokens,\n"
    "    output_tokens = excluded.output_tokens,\n"
    "    total_tokens = excluded.total_tokens,\n"
    "    cache_creation_tokens = excluded.cache_creation_tokens,\n"
    "    cache_creation_5m_tokens = excluded.cache_creation_5m_tokens,\n"
    "    cache_creation_1h_tokens = excluded.cache_creation_1h_tokens,\n"
    "    value_usd = excluded.value_usd\n"
    "WHERE usage_events.input_tokens != excluded.input_tokens\n"
    "   OR usage_events.cached_input_tokens != excluded.cached_input_tokens\n"
    "   OR usage_events.output_tokens != excluded.output_tokens\n"
    "   OR usage_events.cache_creation_tokens != excluded.cache_creation_tokens\n"
    "   OR usage_events.cache_creation_5m_tokens != excluded.cache_creation_5m_tokens\n"
    "   OR usage_events.cache_creation_1h_tokens != excluded.cache_creation_1h_tokens";

// The bare id and its delta rows form one key range, "<id>" up to
// "<id>#tallybrook-day-delta;" (";" follows ":"), which the unique index on
// (session_id, provider_message_id) answers without visiting the session's
// other rows. Inside the range, a row is the bare id or begins with
// "<id>#tallybrook-day-delta:": exactly the rows a case-sensitive prefix
// match gives. (A LIKE here would make SQLite prepare the statement again at
// every execution, since its pattern is a bound argument.)
// Arguments: session id, "<id>", "<id>#tallybrook-day-delta:", "<id>#tallybrook-day-delta;".
inline constexpr const char* storedEvents =
    "SELECT timestamp, model_id, input_tokens, cached_input_tokens, output_tokens, cache_creation_tokens,\n"
    "       cache_creation_5m_tokens, cache_creation_1h_tokens, provider_message_id, total_tokens, "
    "value_usd,\n"
    "       model_inferred\n"
    "FROM usage_events\n"
    "WHERE session_id = ?1\n"
    "  AND provider = 'claude'\n"
    "  AND provider_message_id >= ?2 AND provider_message_id < ?4\n"
    "  AND (provider_message_id = ?2 OR provider_message_id >= ?3)";

// The rows of one message in one session: its bare id and its delta rows,
// with the arguments of storedEvents.
inline constexpr const char* removeMessage = "DELETE FROM usage_events\n"
                                             "WHERE session_id = ?1\n"
                                             "  AND provider = 'claude'\n"
                                             "  AND provider_message_id >= ?2 AND provider_message_id < ?4\n"
                                             "  AND (provider_message_id = ?2 OR provider_message_id >= ?3)";

// The session whose logs hold copies of messages another session owns.
inline constexpr const char* recordCopy =
    "INSERT OR IGNORE INTO claude_message_copies (owner_session_id, holder_session_id) VALUES (?, ?)";

// The session that holds a message: one at a time holds it, so this is its
// owner. Rows written before owners were kept apart give the first one.
inline constexpr const char* owner = "SELECT session_id\n"
                                     "FROM usage_events\n"
                                     "WHERE provider_message_id = ?\n"
                                     "  AND provider = 'claude'\n"
                                     "ORDER BY id\n"
                                     "LIMIT 1";

} // namespace ClaudeUsageQueries
} // namespace tb
