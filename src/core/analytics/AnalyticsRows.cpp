/*
 * Reads the rows of prepared queries into the read models: event lists, per-model breakdowns and
 * session rows. Each reader finds its column indexes by name once before stepping, so a query may
 * select its columns in any order but must use these names. Each reader then steps the query to
 * its end and puts a default in place of each NULL value. eventColumns is the select list that
 * readEvents expects, shared so that the queries and the reader stay in step.
 */
#include "core/analytics/AnalyticsRows.h"

namespace tb::AnalyticsRows {

// Names every column that readEvents looks up, so a query that selects this list always suits that
// reader.
const char* const eventColumns =
    "id, timestamp, provider, model_id, input_tokens, cached_input_tokens, cache_creation_5m_tokens, "
    "cache_creation_1h_tokens, output_tokens, reasoning_output_tokens, total_tokens, value_usd, "
    "model_inferred";

// Returns one event per row, in the query's order.
std::vector<SessionDetail::Event> readEvents(QueryStatement& query) {
    const int id = query.column("id");
    const int timestamp = query.column("timestamp");
    const int provider = query.column("provider");
    const int model = query.column("model_id");
    const int input = query.column("input_tokens");
    const int cached = query.column("cached_input_tokens");
    const int creation5m = query.column("cache_creation_5m_tokens");
    const int creation1h = query.column("cache_creation_1h_tokens");
    const int output = query.column("output_tokens");
    const int reasoning = query.column("reasoning_output_tokens");
    const int total = query.column("total_tokens");
    const int value = query.column("value_usd");
    const int inferred = query.column("model_inferred");
    std::vector<SessionDetail::Event> events;
    while (query.step()) {
        SessionDetail::Event event;
        event.id = query.integerOr(id);
        event.timestamp = query.textOr(timestamp, "");
        // An event with no provider is read as "codex" and one with no model as "unknown"; a
        // missing timestamp becomes empty text.
        event.provider = query.textOr(provider, "codex");
        event.modelId = query.textOr(model, "unknown");
        event.inputTokens = query.integerOr(input);
        event.cachedInputTokens = query.integerOr(cached);
        event.cacheCreation5mTokens = query.integerOr(creation5m);
        event.cacheCreation1hTokens = query.integerOr(creation1h);
        event.outputTokens = query.integerOr(output);
        event.reasoningOutputTokens = query.integerOr(reasoning);
        event.totalTokens = query.integerOr(total);
        event.valueUSD = query.realOr(value);
        event.modelInferred = query.booleanOr(inferred);
        events.push_back(std::move(event));
    }
    return events;
}

// Expects the columns model_id, display_name, value_usd, tokens and event_count, as the session
// detail's model query selects them. The braces fill ModelShare in the order of its members.
std::vector<ModelShare> readModelBreakdown(QueryStatement& query) {
    const int model = query.column("model_id");
    const int name = query.column("display_name");
    const int value = query.column("value_usd");
    const int tokens = query.column("tokens");
    const int count = query.column("event_count");
    std::vector<ModelShare> shares;
    while (query.step()) {
        shares.push_back({query.textOr(model, "unknown"), query.textOr(name, "Unknown"), query.realOr(value),
                          query.integerOr(tokens), query.integerOr(count)});
    }
    return shares;
}

std::vector<SessionRow> readSessionRows(QueryStatement& query, bool dayTimes) {
    const int session = query.column("session_id");
    const int title = query.column("title");
    const int project = query.column("project_name");
    const int cwd = query.column("cwd");
    const int nickname = query.column("agent_nickname");
    const int lastModel = query.column("last_model_id");
    // Without dayTimes the day columns are never looked up, so plain session queries need not
    // select them; -1 marks them as absent.
    const int dayStarted = dayTimes ? query.column("day_started_at") : -1;
    const int dayUpdated = dayTimes ? query.column("day_updated_at") : -1;
    const int ownStarted = query.column("started_at");
    const int ownUpdated = query.column("updated_at");
    // When the day column is found (index 0 or more), it fills startedAt and updatedAt; otherwise
    // the session's own stored times fill them.
    const int started = dayStarted >= 0 ? dayStarted : ownStarted;
    const int updated = dayUpdated >= 0 ? dayUpdated : ownUpdated;
    const int value = query.column("total_value");
    const int tokens = query.column("total_tokens");
    const int count = query.column("event_count");
    const int subagents = query.column("contains_subagents");
    const int inferred = query.column("has_inferred_model");
    std::vector<SessionRow> rows;
    while (query.step()) {
        SessionRow row;
        row.sessionId = query.textOr(session, "");
        row.title = query.optionalText(title);
        row.projectName = query.optionalText(project);
        row.cwd = query.optionalText(cwd);
        row.agentNickname = query.optionalText(nickname);
        row.lastModelId = query.optionalText(lastModel);
        row.startedAt = query.optionalText(started);
        row.updatedAt = query.optionalText(updated);
        // Only a day-scoped reading also keeps the session's own times, in sessionStartedAt and
        // sessionUpdatedAt.
        if (dayTimes) {
            row.sessionStartedAt = query.optionalText(ownStarted);
            row.sessionUpdatedAt = query.optionalText(ownUpdated);
        }
        row.totalValueUSD = query.realOr(value);
        row.totalTokens = query.integerOr(tokens);
        row.eventCount = query.integerOr(count);
        row.containsSubagents = query.booleanOr(subagents);
        row.hasInferredModel = query.booleanOr(inferred);
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace tb::AnalyticsRows
