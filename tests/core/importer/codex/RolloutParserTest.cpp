/*
 * Exercises RolloutParser::parse end to end by writing JSONL rollout logs into a temporary
 * directory and checking the ParsedSession it returns, and checks sessionIdFromFilename on its
 * own. Small builders produce each line kind (session_meta, turn_context, event_msg and
 * token_count) in one shared layout. The fixture's parsed helper passes a fixed clock, so lines
 * without a time get a predictable date. The tests cover how cumulative token totals become
 * per-turn deltas and how each delta takes the model, turn and service tier active on its line.
 * They also cover how a sub-agent's replayed parent history is skipped, and which lines count as
 * broken and are dropped alone.
 */
#include "core/importer/codex/RolloutParser.h"

#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <system_error>
#include <vector>

namespace tb {
namespace {

// The name ends in five hyphen-separated parts that sessionIdFromFilename joins into nameId, so
// tests whose log has no usable meta id expect nameId as the session id.
const std::string rolloutName = "rollout-2025-11-03T10-00-00-0199aaaa-0000-7000-8000-00000000c41d.jsonl";
const std::string nameId = "0199aaaa-0000-7000-8000-00000000c41d";

// Builds a total_token_usage object with the fields in the order input, cached, output, reasoning,
// total. Tests pass cumulative values here and expect the parser to report their differences.
std::string usage(std::int64_t in, std::int64_t cached, std::int64_t out, std::int64_t reasoning,
                  std::int64_t total) {
    return R"({"input_tokens":)" + std::to_string(in) + R"(,"cached_input_tokens":)" +
           std::to_string(cached) + R"(,"output_tokens":)" + std::to_string(out) +
           R"(,"reasoning_output_tokens":)" + std::to_string(reasoning) + R"(,"total_tokens":)" +
           std::to_string(total) + "}";
}

// extraInfo is spliced inside info after total_token_usage, so a test can add further info members
// there.
std::string tokenCount(const std::string& time, const std::string& total, const std::string& extraInfo = "") {
    return R"({"timestamp":")" + time +
           R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":)" + total +
           extraInfo + "}}}";
}

// The default line time is what startedAt reports, since a line's own time is preferred over the
// payload's timestamp.
std::string meta(const std::string& payload, const std::string& time = "2025-11-03T10:00:00.000Z") {
    return R"({"timestamp":")" + time + R"(","type":"session_meta","payload":)" + payload + "}";
}

std::string turnContext(const std::string& payload) {
    return R"({"timestamp":"2025-11-03T10:00:01.000Z","type":"turn_context","payload":)" + payload + "}";
}

// The default time sits between the meta's and the first token count's, so events built without a
// time fall in order.
std::string eventMessage(const std::string& payload, const std::string& time = "2025-11-03T10:00:01.000Z") {
    return R"({"timestamp":")" + time + R"(","type":"event_msg","payload":)" + payload + "}";
}

class RolloutParserTest : public ::testing::Test {
protected:
    // Binary mode keeps "\r\n" endings as written, which the CRLF test depends on; trunc makes a
    // second write under the same name replace the first.
    std::filesystem::path write(const std::string& content, const std::string& name = rolloutName) {
        const auto file = dir_ / name;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
        return file;
    }

    // Ends every line, the last included, with "\n"; a test that needs an unterminated last line
    // calls write directly.
    std::filesystem::path writeLines(const std::vector<std::string>& lines,
                                     const std::string& name = rolloutName) {
        std::string content;
        for (const auto& line : lines) {
            content += line + "\n";
        }
        return write(content, name);
    }

    // EXPECT_TRUE records a failure when parse yields nothing but still returns an empty
    // ParsedSession, so the test's later assertions run and report as well.
    static ParsedSession parsed(const std::filesystem::path& file,
                                const std::optional<std::string>& fallback = std::nullopt) {
        auto session = RolloutParser::parse(file, fallback, fixedClock);
        EXPECT_TRUE(session);
        return session.value_or(ParsedSession{});
    }

    // This instant is "now" for any line without a timestamp; the undated-line check in
    // StoresLogTimesInTheCanonicalForm expects its canonical form.
    static std::chrono::system_clock::time_point fixedClock() {
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(1767225600123));
    }

    test::TempDir dir_;
};

// Flattens each delta into a row in usage()'s argument order, so expected rows read like usage()
// calls.
std::vector<std::vector<std::int64_t>> countsOf(const ParsedSession& session) {
    std::vector<std::vector<std::int64_t>> counts;
    for (const auto& d : session.usageDeltas) {
        counts.push_back(
            {d.inputTokens, d.cachedInputTokens, d.outputTokens, d.reasoningOutputTokens, d.totalTokens});
    }
    return counts;
}

TEST_F(RolloutParserTest, GivesPerTurnDeltasWithTheModelTurnAndTierOfTheirLine) {
    const auto session = parsed(writeLines({
        meta(R"({"id":"s1","cwd":"/home/ann/work/app/","timestamp":"2025-11-03T09:59:59.000Z"})"),
        turnContext(R"({"model":"  GPT-5.1-Codex\n","turn_id":"t1"})"),
        tokenCount("2025-11-03T10:00:02.000Z", usage(100, 20, 10, 0, 110)),
        tokenCount("2025-11-03T10:00:02.000Z", usage(100, 20, 10, 0, 110)),
        eventMessage(
            R"({"type":"thread_settings_applied","thread_settings":{"service_tier":"Fast"},"service_tier":"flex"})"),
        eventMessage(R"({"type":"task_complete","turn_id":"other"})"),
        tokenCount("2025-11-03T10:00:03.000Z", usage(150, 20, 30, 5, 180)),
        eventMessage(R"({"type":"task_started","turn_id":"t2"})"),
        tokenCount("2025-11-03T10:00:04.000Z", usage(160, 20, 30, 5, 190)),
        turnContext(R"({"turn_id":"t3"})"),
        tokenCount("2025-11-03T10:00:05.000Z", usage(170, 20, 30, 5, 200)),
        R"({"timestamp":"2025-11-03T10:00:06.000Z","type":"event_msg","payload":{"type":"token_count","info":null,"rate_limits":{"plan_type":"plus"}}})",
    }));
    EXPECT_EQ(session.sessionId, "s1");
    EXPECT_EQ(session.rootSessionId, "s1");
    EXPECT_EQ(session.cwd, "/home/ann/work/app/");
    EXPECT_EQ(session.projectName, "app");
    EXPECT_EQ(session.startedAt, "2025-11-03T10:00:00.000Z") << "the line time comes before the payload's";
    EXPECT_EQ(session.updatedAt, "2025-11-03T10:00:05.000Z") << "a token count without info leaves it";
    EXPECT_EQ(session.lastModelId, "gpt-5.1-codex");
    // The plan type comes from the last line, whose info is null but whose rate_limits still carry
    // plan_type.
    EXPECT_EQ(session.latestPlanType, "plus");
    // Rows trace the totals: 110 first; the repeated identical snapshot adds nothing; 180 against
    // 110 gives {50,0,20,5,70}; 190 and 200 each add 10 input and 10 total.
    EXPECT_EQ(countsOf(session),
              (std::vector<std::vector<std::int64_t>>{
                  {100, 20, 10, 0, 110}, {50, 0, 20, 5, 70}, {10, 0, 0, 0, 10}, {10, 0, 0, 0, 10}}));
    ASSERT_EQ(session.usageDeltas.size(), 4u);
    const auto& d = session.usageDeltas;
    // The turn context's model "  GPT-5.1-Codex\n" is stored trimmed and lower-cased, and is not
    // marked as inferred.
    EXPECT_EQ(d[0].modelId, "gpt-5.1-codex");
    EXPECT_FALSE(d[0].modelInferred);
    EXPECT_EQ(d[0].turnId, "t1");
    EXPECT_EQ(d[0].serviceTierPreference, std::nullopt) << "a turn opened by a turn context has no tier";
    EXPECT_EQ(d[1].turnId, "t1") << "a task_complete of another turn leaves the active one";
    EXPECT_EQ(d[1].serviceTierPreference, std::nullopt) << "the tier applies from the next task";
    EXPECT_EQ(d[2].turnId, "t2");
    // The settings line holds "Fast" under thread_settings and "flex" at the top level. The nested
    // value wins and maps to priority. It reaches t2 rather than t1, because t1 had already used
    // tokens before the change.
    EXPECT_EQ(d[2].serviceTierPreference, CodexServiceTierPreference::priority) << "nested tier wins";
    EXPECT_EQ(d[3].turnId, "t3");
    EXPECT_EQ(d[3].serviceTierPreference, std::nullopt) << "a new turn id replaces the turn and its tier";
}

// When a settings change reaches a turn: the agent applies a new session's
// settings after opening its first turn, before that turn's first response.
TEST_F(RolloutParserTest, ASettingsChangeBeforeATurnsFirstUsageIsThatTurnsTier) {
    const std::string started1 = eventMessage(R"({"type":"task_started","turn_id":"t1"})");
    const std::string context1 = turnContext(R"({"model":"gpt-5.5","turn_id":"t1"})");
    const std::string fast =
        eventMessage(R"({"type":"thread_settings_applied","thread_settings":{"service_tier":"fast"}})");
    const std::string started2 = eventMessage(R"({"type":"task_started","turn_id":"t2"})");
    // An all-zero count adds no tokens, so it must not settle the open turn's tier.
    const std::string zero = tokenCount("2025-11-03T10:00:01.500Z", usage(0, 0, 0, 0, 0));
    const std::string count1 = tokenCount("2025-11-03T10:00:02.000Z", usage(100, 0, 10, 0, 110));
    const std::string count1b = tokenCount("2025-11-03T10:00:02.500Z", usage(150, 0, 20, 0, 170));
    const std::string count2 = tokenCount("2025-11-03T10:00:03.000Z", usage(200, 0, 30, 0, 230));
    using Tier = std::optional<CodexServiceTierPreference>;
    constexpr Tier priority = CodexServiceTierPreference::priority;
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<Tier> tiers; // of the deltas, in order
    };
    // Each case's lines follow one meta line, and tiers lists the delta tiers in order. In the
    // second case count1 settles t1 before the change, so count1 and count1b stay untiered and
    // only t2 gets priority. In the third case the zero count leaves t1 open, so the later change
    // still applies to it.
    const std::vector<Case> cases = {
        {"a new session: started, context, settings, counts",
         {started1, context1, fast, count1, started2, count2},
         {priority, priority}},
        {"settings after the first turn used tokens apply from the next turn",
         {started1, count1, fast, count1b, started2, count2},
         {std::nullopt, std::nullopt, priority}},
        {"a count that adds nothing does not settle the turn",
         {started1, zero, fast, count1, started2, count2},
         {priority, priority}},
        {"a turn opened by its context alone takes the change too", {context1, fast, count1}, {priority}},
        {"no settings, no tier", {started1, context1, count1}, {std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with a minimal meta, so the session has an id without the fallback
        // argument.
        std::vector<std::string> lines{meta(R"({"id":"s1"})")};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        std::vector<Tier> tiers;
        for (const UsageDelta& delta : parsed(writeLines(lines)).usageDeltas) {
            tiers.push_back(delta.serviceTierPreference);
        }
        EXPECT_EQ(tiers, c.tiers);
    }
}

TEST_F(RolloutParserTest, ALineWhoseTimeCannotBeReadCountsAsBroken) {
    const auto session = parsed(writeLines({
        meta(R"({"id":"s1","timestamp":"2025-11-03T09:59:59.000Z"})"),
        tokenCount("2025-11-03T10:00:02.000Z", usage(100, 20, 10, 0, 110)),
        tokenCount("yesterday", usage(150, 20, 30, 5, 180)),
        tokenCount("2025-13-40T10:00:00Z", usage(160, 20, 30, 5, 190)),
        tokenCount("2025-11-03T10:00:04.000Z", usage(170, 20, 30, 5, 200)),
    }));
    // The "yesterday" line and the month-13 line are dropped whole and do not move the previous
    // total. The last good total is therefore measured against 110: 170-100, 20-20, 30-10, 5-0 and
    // 200-110 give {70,0,20,5,90}.
    EXPECT_EQ(countsOf(session),
              (std::vector<std::vector<std::int64_t>>{{100, 20, 10, 0, 110}, {70, 0, 20, 5, 90}}));
    for (const auto& delta : session.usageDeltas) {
        EXPECT_EQ(delta.timestamp.substr(0, 4), "2025") << delta.timestamp;
    }
    EXPECT_EQ(session.updatedAt, "2025-11-03T10:00:04.000Z");
}

TEST_F(RolloutParserTest, LinesAtTheEndsOfTheFourDigitYearsAreKept) {
    const auto session = parsed(writeLines({
        meta(R"({"id":"s1","timestamp":"0001-01-01T00:00:00Z"})"),
        tokenCount("0001-01-01T00:00:01Z", usage(100, 20, 10, 0, 110)),
        tokenCount("0000-12-31T23:59:59Z", usage(150, 20, 30, 5, 180)),
        tokenCount("9999-12-31T23:59:59.999Z", usage(170, 20, 30, 5, 200)),
    }));
    // The year-0000 line is broken while years 0001 and 9999 read, so the 9999 line's delta is
    // taken against the 0001 total.
    EXPECT_EQ(countsOf(session),
              (std::vector<std::vector<std::int64_t>>{{100, 20, 10, 0, 110}, {70, 0, 20, 5, 90}}));
    std::vector<std::string> times;
    for (const auto& delta : session.usageDeltas) {
        times.push_back(delta.timestamp);
    }
    // A time without a fraction is stored with ".000" added, so all stored times share one text
    // form.
    EXPECT_EQ(times, (std::vector<std::string>{"0001-01-01T00:00:01.000Z", "9999-12-31T23:59:59.999Z"}));
    EXPECT_EQ(session.updatedAt, "9999-12-31T23:59:59.999Z");
}

TEST_F(RolloutParserTest, InfersGpt5UntilTheLogNamesAModel) {
    const auto session = parsed(writeLines({
        meta(R"({"id":"s1"})"),
        tokenCount("2025-11-03T10:00:02.000Z", usage(10, 0, 1, 0, 11)),
        turnContext(R"({"model":"o3"})"),
        tokenCount("2025-11-03T10:00:03.000Z", usage(20, 0, 2, 0, 22)),
    }));
    ASSERT_EQ(session.usageDeltas.size(), 2u);
    // Until a turn context names a model, deltas get gpt-5 with modelInferred set, and that
    // inferred id still enters modelIds.
    EXPECT_EQ(session.usageDeltas[0].modelId, "gpt-5");
    EXPECT_TRUE(session.usageDeltas[0].modelInferred);
    EXPECT_EQ(session.usageDeltas[1].modelId, "o3");
    EXPECT_FALSE(session.usageDeltas[1].modelInferred);
    EXPECT_EQ(session.modelIds, (std::set<std::string>{"gpt-5", "o3"}));
}

TEST_F(RolloutParserTest, ReadsCrlfLinesAndAnUnterminatedLastLine) {
    const auto session = parsed(write(
        meta(R"({"id":"s1"})") + "\r\n" + tokenCount("2025-11-03T10:00:02.000Z", usage(10, 0, 1, 0, 11)) +
        "\r\n" + tokenCount("2025-11-03T10:00:03.000Z", usage(30, 0, 1, 0, 31))));
    EXPECT_EQ(session.sessionId, "s1");
    // Both CRLF endings and the final line without a newline parse; the second row is 30-10 input
    // and 31-11 total.
    EXPECT_EQ(countsOf(session),
              (std::vector<std::vector<std::int64_t>>{{10, 0, 1, 0, 11}, {20, 0, 0, 0, 20}}));
}

TEST_F(RolloutParserTest, ReplaysNoParentHistoryOfASubAgent) {
    const auto session = parsed(TB_FIXTURES_DIR "/codex/subagent-replay.jsonl");
    EXPECT_EQ(session.sessionId, "0199aaaa-0000-7000-8000-00000000c41d");
    EXPECT_EQ(session.parentSessionId, "0199aaaa-0000-7000-8000-0000000a4e47");
    // rootSessionId is the parent's id here, not the child's own id as in a session with no
    // parent.
    EXPECT_EQ(session.rootSessionId, "0199aaaa-0000-7000-8000-0000000a4e47");
    EXPECT_EQ(session.agentNickname, "scout");
    EXPECT_EQ(session.agentRole, "explorer");
    EXPECT_EQ(session.cwd, "/home/ann/work/app") << "a replayed session meta replaces nothing";
    EXPECT_EQ(session.startedAt, "2025-11-03T10:00:00.400Z");
    EXPECT_EQ(countsOf(session), (std::vector<std::vector<std::int64_t>>{{300, 0, 50, 0, 350}}))
        << "measured against the last replayed total";
    ASSERT_EQ(session.usageDeltas.size(), 1u);
    EXPECT_EQ(session.usageDeltas[0].turnId, "child-turn");
    EXPECT_EQ(session.usageDeltas[0].modelId, "gpt-5.1-codex-mini");
    ASSERT_EQ(session.rateLimitSamples.size(), 2u) << "the replayed samples are dropped";
    EXPECT_EQ(session.rateLimitSamples[0].sampleTimestamp, "2025-11-03T10:00:05.000Z");
    EXPECT_EQ(session.latestPlanType, "pro");
    EXPECT_EQ(session.modelIds, (std::set<std::string>{"gpt-5.1-codex", "gpt-5.1-codex-mini"}));
}

TEST_F(RolloutParserTest, ClearsTheReplayGateByItsRules) {
    // A non-null source.subagent marks the session as a sub-agent and opens the replay gate. Until
    // the gate clears, token counts give no deltas and rate-limit samples are dropped.
    const std::string subagent = R"({"id":"child","source":{"subagent":"review"}})";
    const std::string replayedMeta = meta(R"({"id":"parent"})", "2025-11-03T10:00:00.500Z");
    const std::string rateLimited =
        R"({"timestamp":"2025-11-03T10:00:09.000Z","type":"event_msg","payload":{"type":"token_count","info":null,"rate_limits":{"primary":{"used_percent":5,"window_minutes":300,"resets_at":1762178400},"plan_type":"team"}}})";
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::size_t deltas;
    };
    // In the second case the first task_started line is timed before the replayed meta's time, so
    // it stays replayed. The second, later task clears the gate, and only the count of 3 gives a
    // delta. The fourth case clears by the task's started_at although the child meta's time does
    // not read; the fifth does not, because the turn started before its line time.
    const std::vector<Case> cases = {
        {"no start times and no replayed meta: the first task clears",
         {meta(subagent), eventMessage(R"({"type":"task_started"})"),
          tokenCount("2025-11-03T10:00:02.000Z", usage(1, 0, 0, 0, 1))},
         1},
        {"no start times after a replayed meta: a later line time clears",
         {meta(subagent), replayedMeta,
          eventMessage(R"({"type":"task_started"})", "2025-11-03T10:00:00.000Z"),
          tokenCount("2025-11-03T10:00:01.000Z", usage(1, 0, 0, 0, 1)),
          eventMessage(R"({"type":"task_started"})", "2025-11-03T10:00:02.000Z"),
          tokenCount("2025-11-03T10:00:03.000Z", usage(3, 0, 0, 0, 3))},
         1},
        {"a version-7 turn id earlier than the child stays replayed",
         {meta(subagent),
          eventMessage(R"({"type":"task_started","turn_id":"019a48f1-d680-7000-8000-000000000000"})"),
          tokenCount("2025-11-03T10:00:02.000Z", usage(1, 0, 0, 0, 1))},
         0},
        {"a sub-agent by thread_source without a start time and a replayed meta",
         {meta(R"({"id":"child","thread_source":"SubAgent"})", "not a time"), replayedMeta,
          eventMessage(R"({"type":"task_started","started_at":1762164000})", "2025-11-03T10:00:00.000Z"),
          tokenCount("2025-11-03T10:00:02.000Z", usage(1, 0, 0, 0, 1))},
         1},
        {"no child time and a turn start before the line time stays replayed",
         {meta(R"({"id":"child","parent_session_id":"p"})", "x"),
          eventMessage(R"({"type":"task_started","started_at":1762163000})", "2025-11-03T10:00:00.000Z"),
          tokenCount("2025-11-03T10:00:02.000Z", usage(1, 0, 0, 0, 1))},
         0},
        {"a null subagent is no sub-agent",
         {meta(R"({"id":"c","source":{"subagent":null}})"),
          tokenCount("2025-11-03T10:00:02.000Z", usage(1, 0, 0, 0, 1))},
         1},
        {"samples during the replay are dropped",
         {meta(subagent), rateLimited, eventMessage(R"({"type":"task_started"})")},
         0},
    };
    // Each case checks only its delta count; the sample and plan-type rules are checked on the
    // last case below.
    for (const auto& c : cases) {
        const auto session = parsed(writeLines(c.lines));
        EXPECT_EQ(session.usageDeltas.size(), c.deltas) << c.name;
    }
    // The last case is parsed again: its null-info rate_limits line falls inside the replay, so
    // its sample is dropped though its plan type is kept.
    const auto replayed = parsed(writeLines(cases.back().lines));
    EXPECT_TRUE(replayed.rateLimitSamples.empty());
    EXPECT_EQ(replayed.latestPlanType, "team") << "the plan type is kept during a replay";
}

TEST_F(RolloutParserTest, FallsBackForTheSessionId) {
    const auto noMeta = writeLines({tokenCount("2025-11-03T10:00:02.000Z", usage(1, 0, 0, 0, 1))});
    // With no session_meta, the id is the fallback argument when one is given, and otherwise the
    // id taken from the filename.
    EXPECT_EQ(parsed(noMeta, "fallback").sessionId, "fallback");
    EXPECT_EQ(parsed(noMeta).sessionId, nameId);
    // An empty id would make every such file share the session "".
    const auto emptyId = writeLines({meta(R"({"id":""})"), meta(R"({"id":"second"})")});
    EXPECT_EQ(parsed(emptyId).sessionId, "second");
    const auto onlyEmpty = writeLines({meta(R"({"id":""})")});
    EXPECT_EQ(parsed(onlyEmpty).sessionId, nameId);
    const auto shortName = writeLines({meta(R"({"id":""})")}, "rollout-short.jsonl");
    // With no usable id in the log, the fallback or the name, parse returns an empty result; an
    // empty fallback string counts as no fallback.
    EXPECT_FALSE(RolloutParser::parse(shortName, std::nullopt));
    EXPECT_FALSE(RolloutParser::parse(shortName, std::string()));
}

TEST_F(RolloutParserTest, AnEmptyFileGivesABareSession) {
    // An empty file still parses: the root id defaults to the session id and every other field
    // keeps its default.
    const auto session = parsed(write(""), "fallback");
    ParsedSession expected;
    expected.sessionId = "fallback";
    expected.rootSessionId = "fallback";
    EXPECT_EQ(session, expected);
}

TEST_F(RolloutParserTest, StoresLogTimesInTheCanonicalForm) {
    // Stored times are compared as text, so every time that reads as ISO 8601
    // is stored in the one fractional UTC form.
    const auto session = parsed(TB_FIXTURES_DIR "/codex/non-canonical-times.jsonl");
    EXPECT_EQ(session.startedAt, "2025-11-03T10:00:00.000Z");
    std::vector<std::string> times;
    for (const auto& d : session.usageDeltas) {
        times.push_back(d.timestamp);
    }
    EXPECT_EQ(times, (std::vector<std::string>{"2025-11-03T10:00:01.500Z", "2025-11-03T10:00:02.123Z",
                                               "2025-11-03T10:00:03.000Z", "2025-11-03T10:00:04.000Z"}));
    EXPECT_EQ(session.updatedAt, "2025-11-03T10:00:04.000Z") << "a line whose time does not read is broken";

    // This line has no timestamp member, so its rate-limit sample is dated by the fixed clock. Its
    // 300-minute window with resets_at qualifies it as a primary sample.
    const auto undated = parsed(writeLines(
        {meta(R"({"id":"s1"})"),
         R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":)" +
             usage(4, 0, 0, 0, 4) +
             R"(},"rate_limits":{"primary":{"used_percent":5,"window_minutes":300,"resets_at":1762178400}}}})"}));
    ASSERT_EQ(undated.rateLimitSamples.size(), 1u);
    EXPECT_EQ(undated.rateLimitSamples[0].sampleTimestamp, "2026-01-01T00:00:00.123Z")
        << "a line without time is dated now";
}

TEST_F(RolloutParserTest, SkipsIncrementsThatDoNotFitInsteadOfWrappingThem) {
    const auto session = parsed(TB_FIXTURES_DIR "/codex/overflowing-counts.jsonl");
    // Counts out of the range a log may carry make each of these lines broken,
    // so none of them yields an increment to wrap.
    EXPECT_EQ(countsOf(session), (std::vector<std::vector<std::int64_t>>{}));
    EXPECT_TRUE(session.rateLimitSamples.empty()) << "a window length beyond 64 bits is no window";
}

TEST_F(RolloutParserTest, SkipsUnusableLinesAlone) {
    const auto session = parsed(writeLines({
        "not json",
        meta(R"({"id":"s1"})"),
        tokenCount("2025-11-03T10:00:02.000Z", usage(10, 0, 0, 0, 10)),
        // One missing counter costs this whole line, its model included.
        R"({"timestamp":"2025-11-03T10:00:03.000Z","type":"event_msg","payload":{"type":"token_count","info":{"model":"broken","last_token_usage":{"input_tokens":1,"cached_input_tokens":0,"output_tokens":0,"total_tokens":1}}}})",
        "",
        tokenCount("2025-11-03T10:00:04.000Z", usage(15, 0, 0, 0, 15)),
    }));
    // The line whose last_token_usage lacks reasoning_output_tokens and which has no total is
    // dropped, so 15 is measured against 10. The non-JSON line and the empty line are skipped on
    // their own without ending the parse.
    EXPECT_EQ(countsOf(session),
              (std::vector<std::vector<std::int64_t>>{{10, 0, 0, 0, 10}, {5, 0, 0, 0, 5}}));
    // The dropped line's model "broken" never enters modelIds, which leaves only the inferred
    // gpt-5.
    EXPECT_EQ(session.modelIds, (std::set<std::string>{"gpt-5"}));
}

TEST_F(RolloutParserTest, ThrowsWhenTheFileCannotBeOpened) {
    // A file that cannot be opened is an error thrown as std::system_error, unlike bad lines,
    // which are skipped.
    EXPECT_THROW(RolloutParser::parse(dir_ / "missing.jsonl", "x"), std::system_error);
}

TEST(RolloutParserNameTest, TakesTheLastFivePartsOfTheName) {
    struct Case {
        std::string name;
        std::optional<std::string> expected;
    };
    // The name is split on "-" with empty parts dropped, and the last five parts, extension
    // removed, are rejoined with single hyphens. Fewer than five parts give no id.
    const std::vector<Case> cases = {
        {"/x/rollout-2025-11-03T10-00-00-0199aaaa-0000-7000-8000-00000000c41d.jsonl",
         "0199aaaa-0000-7000-8000-00000000c41d"},
        {"a--b-c---d-e.jsonl", "a-b-c-d-e"},
        {"a-b-c-d.jsonl", std::nullopt},
        {"rollout.jsonl", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RolloutParser::sessionIdFromFilename(c.name), c.expected) << c.name;
    }
}

} // namespace
} // namespace tb
