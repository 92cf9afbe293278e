/*
 * Tests the Claude engine's write path by handing `persist`, `persistEmpty` and
 * `invalidateImportState` hand-built parsed sessions and file records instead of scanning real
 * logs. Each test uses the fixture's own engine and database, then checks the stored rows, the
 * sessions row or the import-state row through the base fixture's helpers. Most checks compare
 * `persist`'s returned count with the number of rows a write inserted or changed. They also
 * compare rows across snapshots of one message id: larger snapshots replace smaller ones, growth
 * on a later day goes to a day-delta row, and a copy under another session adds to the session
 * that stored the id first.
 */
#include "core/importer/claude/ClaudeImportEngine.h"
#include "core/importer/claude/ClaudeImportTestSupport.h"
#include "core/importer/claude/ClaudeUsageQueries.h"
#include "core/storage/SessionRecord.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

namespace fs = std::filesystem;
using test::assistantLine;
using test::StoredRow;

// `day1` and `day1Later` share one date and `day2` is the next, so a snapshot at `day2` of a
// message first stored on `day1` is stored as growth in a `#tallybrook-day-delta:2025-03-05` row.
const std::string day1 = "2025-03-04T10:00:00.000Z";
const std::string day1Later = "2025-03-04T11:00:00.000Z";
const std::string day2 = "2025-03-05T10:00:00.000Z";

// A `std::nullopt` id gives an event with no provider message id, which the tests expect to be
// inserted again on every read rather than merged.
ClaudeUsageEvent event(std::optional<std::string> id, std::string timestamp, std::int64_t input,
                       std::int64_t output) {
    ClaudeUsageEvent result;
    result.timestamp = std::move(timestamp);
    result.modelId = "claude-sonnet-4-5";
    result.inputTokens = input;
    result.outputTokens = output;
    result.messageId = std::move(id);
    return result;
}

class ClaudeUsagePersistenceTest : public test::ClaudeImportTest {
protected:
    // The fixed size 100 and mtime 5000 are what `ImportStateRows` expects back from the
    // import-state row; `path` is the string form of `url` under `projects`.
    ClaudeFile file(const std::string& relative) {
        ClaudeFile result;
        result.url = projects / relative;
        result.path = result.url.string();
        result.fileSize = 100;
        result.fileMtimeMs = 5000;
        return result;
    }
    ParsedClaudeSession session(const std::string& id, std::vector<ClaudeUsageEvent> events) {
        ParsedClaudeSession parsed;
        parsed.sessionId = id;
        parsed.events = std::move(events);
        return parsed;
    }
    // The fixed 42 is passed as the file's byte offset. `reset` is forwarded unchanged so the
    // tests can compare plain writes with replacing writes.
    std::int64_t persist(const ParsedClaudeSession& parsed, const std::string& relative, bool reset = false) {
        return engine->persist(parsed, file(relative), 42, reset);
    }
    // Reads the sessions row for `id` and maps it with `SessionRecord::fetch`; the tests call this
    // only after a `persist` for that id.
    SessionRecord sessionRow(const std::string& id) {
        return database->pool().read([&](SQLite::Database& db) {
            SQLite::Statement query(db, "SELECT * FROM sessions WHERE session_id = ?");
            query.bind(1, id);
            query.executeStep();
            return SessionRecord::fetch(query);
        });
    }

    std::unique_ptr<ClaudeImportEngine> engine = makeEngine();
};

TEST_F(ClaudeUsagePersistenceTest, UpsertRules) {
    EXPECT_EQ(persist(session("s1", {event("m", day1, 10, 5), event(std::nullopt, day1, 1, 1)}), "s1.jsonl"),
              2);
    const auto ids = rowIds();
    // Gives every row a nonzero value, so a later write that resets a row's value to 0 shows which
    // rows it touched.
    database->pool().write([](SQLite::Database& db) { db.exec("UPDATE usage_events SET value_usd = 1.5"); });

    // Re-read unchanged: nothing changes, no value is reset; a row without an id is inserted again.
    EXPECT_EQ(persist(session("s1", {event("m", day1, 10, 5)}), "s1.jsonl"), 0);
    // The id-less event counts as 1 again, and the count of 2 below shows neither `m` nor the
    // first id-less row lost its value.
    EXPECT_EQ(persist(session("s1", {event(std::nullopt, day1, 1, 1)}), "s1.jsonl"), 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM usage_events WHERE value_usd = 1.5"), 2);

    // Smaller on the same day: kept. Larger: updated in place, value back to 0.
    EXPECT_EQ(persist(session("s1", {event("m", day1Later, 10, 1)}), "s1.jsonl"), 0);
    EXPECT_EQ(persist(session("s1", {event("m", day1Later, 10, 9)}), "s1.jsonl"), 1);
    EXPECT_EQ(rowIds().front(), ids.front());
    EXPECT_EQ(integer("SELECT value_usd = 0.0 AND output_tokens = 9 AND total_tokens = 19 FROM usage_events "
                      "WHERE provider_message_id = 'm'"),
              1);

    // Seen again on the next day: day 1 stays, the growth goes to a delta row that only grows.
    EXPECT_EQ(persist(session("s1", {event("m", day2, 10, 20)}), "s1.jsonl"), 1);
    EXPECT_EQ(persist(session("s1", {event("m", day2, 10, 15)}), "s1.jsonl"), 0);
    // On `day2` the delta is the snapshot minus the `day1` row: 10+20 gives output 20-9=11. Then
    // 10+15 is below that and counts 0, and 10+30 raises the delta to 30-9=21 with input 10-10=0.
    EXPECT_EQ(persist(session("s1", {event("m", day2, 10, 30)}), "s1.jsonl"), 1);
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[2], (StoredRow{"s1", "m", 10, 9, day1Later}));
    EXPECT_EQ(stored[3], (StoredRow{"s1", "m#tallybrook-day-delta:2025-03-05", 0, 21, day2}));
}

// One API call is one message id: a resumed session's copy under a new
// session id adds to the session that stored it first.
TEST_F(ClaudeUsagePersistenceTest, AMessageCopiedIntoAnotherSessionIsCountedOnce) {
    // `parent` stores `m` first, so it owns every later snapshot of `m`, whichever session's log
    // it is read from.
    persist(session("parent", {event("m", day1, 10, 5), event("p", day1, 1, 1)}), "parent.jsonl");

    // Only `r` counts; the copy of `m` matches the owner's equal snapshot.
    EXPECT_EQ(persist(session("resumed", {event("m", day1, 10, 5), event("r", day1, 2, 2)}), "resumed.jsonl"),
              1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM usage_events WHERE provider_message_id = 'm'"), 1);

    // A later, larger snapshot in the copy still grows the owner's row ...
    EXPECT_EQ(persist(session("resumed", {event("m", day1Later, 10, 8)}), "resumed.jsonl"), 1);
    // ... and on another day the owner's delta row.
    EXPECT_EQ(persist(session("resumed", {event("m", day2, 10, 12)}), "resumed.jsonl"), 1);
    // 10+8=18 exceeds the stored 15, so `parent`'s row grows; on `day2` the output 12-8 gives a
    // delta of 4, also under `parent`.
    EXPECT_EQ(rows(), (std::vector<StoredRow>{{"parent", "m", 10, 8, day1Later},
                                              {"parent", "m#tallybrook-day-delta:2025-03-05", 0, 4, day2},
                                              {"parent", "p", 1, 1, day1},
                                              {"resumed", "r", 2, 2, day1}}));
}

// A write with the reset flag goes through the same merge: a shorter copy read
// later never overwrites the owner's larger row, nor a day's larger growth.
TEST_F(ClaudeUsagePersistenceTest, AResetWriteKeepsTheLargerStoredSnapshots) {
    persist(session("parent",
                    {event("m", day1, 10, 20), event("m#tallybrook-day-delta:2025-03-05", day2, 0, 80)}),
            "parent.jsonl");
    // A reset by another session still merges into `parent`'s rows: 10+5 is below 10+20 and 50 is
    // below 80, so nothing is written.
    EXPECT_EQ(persist(session("resumed", {event("m", day1, 10, 5),
                                          event("m#tallybrook-day-delta:2025-03-05", day2, 0, 50)}),
                      "resumed.jsonl", true),
              0);
    EXPECT_EQ(rows(), (std::vector<StoredRow>{{"parent", "m", 10, 20, day1},
                                              {"parent", "m#tallybrook-day-delta:2025-03-05", 0, 80, day2}}));

    // A day's growth read from another log of the same session only grows too.
    persist(session("s", {event("n", day1, 5, 5), event("n#tallybrook-day-delta:2025-03-05", day2, 0, 80)}),
            "s.jsonl");
    // A different file of session `s`, with a smaller delta, leaves the 80 in place.
    EXPECT_EQ(persist(session("s", {event("n#tallybrook-day-delta:2025-03-05", day2, 0, 50)}),
                      "s/subagents/a.jsonl"),
              0);
    EXPECT_EQ(integer("SELECT output_tokens FROM usage_events WHERE provider_message_id LIKE 'n#%'"), 80);
}

TEST_F(ClaudeUsagePersistenceTest, StoredEventsMatchOnlyTheirOwnIdEvenWithWildcards) {
    // `_` and `%` are LIKE wildcards: `msgX1` and `aXb` would match unescaped patterns, and `base
    // + "0"` shares the prefix. Only `base` and its delta row may come back.
    for (const std::string base : {"msg_1", "a%b"}) {
        SCOPED_TRACE(base);
        std::string lookalike = base;
        lookalike[base.find_first_of("_%")] = 'X';
        persist(session("s", {event(base, day1, 1, 1),
                              event(base + "#tallybrook-day-delta:2025-03-05", day2, 0, 1),
                              event(lookalike, day1, 2, 2),
                              event(lookalike + "#tallybrook-day-delta:2025-03-05", day2, 0, 2),
                              event(base + "0", day1, 3, 3)}),
                "s.jsonl");
        const auto stored = database->pool().read(
            [&](SQLite::Database& db) { return ClaudeImportEngine::storedClaudeEvents(db, "s", base); });
        ASSERT_EQ(stored.size(), 2u);
        for (const auto& found : stored) {
            EXPECT_TRUE(found.messageId == base ||
                        found.messageId == base + "#tallybrook-day-delta:2025-03-05")
                << *found.messageId;
        }
    }
    // Backslash, the escape character itself, is doubled; `_` and `%` each get a backslash before
    // them.
    EXPECT_EQ(ClaudeImportEngine::sqlLikePatternEscaping("a\\b_c%d"), "a\\\\b\\_c\\%d");
}

// The lookups run once per event: each must be one index search, never a
// walk over a big session's rows or over every event.
TEST_F(ClaudeUsagePersistenceTest, TheLookupsUseTheirIndexes) {
    // Column 3 of `EXPLAIN QUERY PLAN` output holds the plan detail; each step's detail is joined
    // with newlines.
    const auto plan = [&](const char* sql) {
        return database->pool().read([&](SQLite::Database& db) {
            std::string details;
            SQLite::Statement query(db, std::string("EXPLAIN QUERY PLAN ") + sql);
            while (query.executeStep()) {
                details += query.getColumn(3).getString() + "\n";
            }
            return details;
        });
    };
    // The range on `provider_message_id` lets one index search return a message's own row and its
    // day-delta rows together.
    EXPECT_EQ(plan(ClaudeUsageQueries::storedEvents),
              "SEARCH usage_events USING INDEX idx_usage_events_provider_message (session_id=? AND "
              "provider_message_id>? AND provider_message_id<?)\n");
    // `rfind` at position 0 tests only the prefix, so the `owner` plan may have steps after this
    // index search.
    EXPECT_EQ(plan(ClaudeUsageQueries::owner)
                  .rfind("SEARCH usage_events USING INDEX idx_usage_events_provider_message_id "
                         "(provider_message_id=?)",
                         0),
              0u)
        << plan(ClaudeUsageQueries::owner);
}

TEST_F(ClaudeUsagePersistenceTest, AResetReplacesTheSessionsRowsAndFields) {
    ParsedClaudeSession first = session("s1", {event("m", day1, 10, 5), event(std::nullopt, day1, 1, 1)});
    first.title = "Title";
    first.cwd = "/work/alpha";
    first.projectName = "alpha";
    persist(first, "s1.jsonl");
    const std::string createdAt = sessionRow("s1").createdAt;

    // Unlike a reset from another session, a reset by the owning session replaces its rows. The
    // smaller 10+4 is kept, the id-less row goes, and title, cwd and project are cleared, but
    // `createdAt` survives.
    EXPECT_EQ(persist(session("s1", {event("m", day1, 10, 4)}), "s1.jsonl", true), 1);
    EXPECT_EQ(rows(), (std::vector<StoredRow>{{"s1", "m", 10, 4, day1}}));
    const SessionRecord row = sessionRow("s1");
    EXPECT_EQ(row.title, std::nullopt);
    EXPECT_EQ(row.cwd, std::nullopt);
    EXPECT_EQ(row.projectName, std::nullopt);
    EXPECT_EQ(row.createdAt, createdAt);

    // Without events, a reset still empties the session.
    EXPECT_EQ(persist(session("s1", {}), "s1.jsonl", true), 0);
    EXPECT_TRUE(rows().empty());
}

TEST_F(ClaudeUsagePersistenceTest, SessionRowCarriesOverAndFollowsTheMainLog) {
    ParsedClaudeSession agent = session("s1", {});
    agent.updatedAt = "2025-03-04T12:00:00.000Z";
    agent.startedAt = "2025-03-04T09:00:00.000Z";
    agent.lastModelId = "claude-haiku";
    agent.title = "From the agent";
    // With only a subagent log seen, the session's source path points at that log.
    persist(agent, "s1/subagents/agent-a.jsonl");
    EXPECT_EQ(sessionRow("s1").sourcePath, (projects / "s1/subagents/agent-a.jsonl").string());

    ParsedClaudeSession main = session("s1", {});
    main.startedAt = "2025-03-04T08:00:00.000Z";
    main.updatedAt = "2025-03-04T11:00:00.000Z";
    main.lastModelId = "claude-opus";
    // The main log takes over the source path. Start and update times take the earlier and later
    // values, and the model and title come from the subagent side, as the checks below show.
    persist(main, "s1.jsonl");
    SessionRecord row = sessionRow("s1");
    EXPECT_EQ(row.sourcePath, (projects / "s1.jsonl").string());
    EXPECT_EQ(row.title, "From the agent");               // carried over
    EXPECT_EQ(row.startedAt, "2025-03-04T08:00:00.000Z"); // the earlier, as a whole read gives
    EXPECT_EQ(row.updatedAt, "2025-03-04T12:00:00.000Z"); // the later one
    EXPECT_EQ(row.lastModelId, "claude-haiku");           // belongs to the later side
    EXPECT_TRUE(row.containsSubagents);
    EXPECT_EQ(row.provider, "claude");
    EXPECT_EQ(row.rootSessionId, "s1");

    // A further subagent log does not take the source path back from the main log.
    persist(agent, "s1/subagents/agent-b.jsonl");
    EXPECT_EQ(sessionRow("s1").sourcePath, (projects / "s1.jsonl").string());
}

TEST_F(ClaudeUsagePersistenceTest, ImportStateRows) {
    // `persistEmpty` records the file with its size, mtime and the given offset. The session id
    // comes from the folder before `subagents`.
    engine->persistEmpty(file("s9/subagents/agent-x.jsonl"), 77);
    auto recorded = state(projects / "s9/subagents/agent-x.jsonl");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->sessionId, "s9");
    EXPECT_EQ(recorded->fileSize, 100);
    EXPECT_EQ(recorded->fileMtimeMs, 5000);
    EXPECT_EQ(recorded->byteOffset, 77);

    // Invalidation stores `-1` size and mtime, offset 0 and the given group id in place of the
    // path's session id.
    engine->invalidateImportState(file("s9/subagents/agent-x.jsonl"), "group");
    recorded = state(projects / "s9/subagents/agent-x.jsonl");
    EXPECT_EQ(recorded->sessionId, "group");
    EXPECT_EQ(recorded->fileSize, -1);
    EXPECT_EQ(recorded->fileMtimeMs, -1);
    EXPECT_EQ(recorded->byteOffset, 0);

    // The session id is the folder before `subagents` for subagent logs, or the file stem for a
    // main log.
    EXPECT_EQ(file("abc/subagents/agent-1.jsonl").sessionId(), "abc");
    EXPECT_EQ(file("abc.jsonl").sessionId(), "abc");
}

} // namespace
} // namespace tb
