/*
 * Tests of ClaudeRolloutParser, which reads a JSON-lines log from a byte offset and returns the
 * session it describes and the offset to resume from. Helpers write text into a temporary
 * abc.jsonl and parse it, or build assistant lines with a chosen usage object, model or time. The
 * cases cover offsets and unterminated lines, session fields, the canonical time form, model
 * names, counter ranges, repeated message snapshots within a day and across local midnight, and
 * broken or oversized lines. Tests whose results depend on local days pin the zone with
 * ScopedTimeZone.
 */
#include "core/importer/claude/ClaudeRolloutParser.h"

#include "core/importer/claude/ClaudeLogWriter.h"
#include "core/models/ISO8601.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <system_error>

namespace tb {
namespace {

using test::assistantLine;
using test::ScopedTimeZone;
using test::TempDir;
using test::Usage;
using test::writeFile;

// Fixture logs are read in place; the test that appends copies its fixture first.
const std::filesystem::path fixtures = tb::test::fixturesDir() / "claude";

// Every call overwrites the same abc.jsonl, so one TempDir serves several cases in turn; the file
// stem is the session name when no line gives an id.
ClaudeRolloutParser::Output parseText(const TempDir& dir, const std::string& content, std::int64_t from = 0) {
    const auto path = dir / "abc.jsonl";
    writeFile(path, content);
    return ClaudeRolloutParser::parse(path, from);
}

std::string line(const nlohmann::json& object) {
    return object.dump() + "\n";
}

// An assistant line with the usage object given verbatim.
std::string usageLine(const nlohmann::json& usage, const nlohmann::json& model = "claude-sonnet-4-5") {
    // A null model leaves the key out, which the Models cases expect to be stored as unknown.
    nlohmann::json message = {{"id", "msg_1"}, {"usage", usage}};
    if (!model.is_null()) {
        message["model"] = model;
    }
    return line({{"type", "assistant"}, {"timestamp", "2025-06-01T09:00:00.000Z"}, {"message", message}});
}

// An assistant line of session s1, message `id`, stamped `time`.
std::string at(const std::string& id, const std::string& time) {
    // The nonzero output count keeps the line from being skipped as empty usage.
    return line(
        {{"type", "assistant"},
         {"sessionId", "s1"},
         {"timestamp", time},
         {"message", {{"id", id}, {"model", "claude-sonnet-4-5"}, {"usage", {{"output_tokens", 5}}}}}});
}

TEST(ClaudeRolloutParserTest, ReadsARealisticLog) {
    ScopedTimeZone zone("UTC");
    const auto output = ClaudeRolloutParser::parse(fixtures / "session-realistic.jsonl", 0);
    ASSERT_TRUE(output.session);
    const ParsedClaudeSession& session = *output.session;
    // The whole fixture is consumed, so the resume offset equals the file size.
    EXPECT_EQ(output.endOffset,
              static_cast<std::int64_t>(std::filesystem::file_size(fixtures / "session-realistic.jsonl")));
    EXPECT_EQ(session.sessionId, "7c1e2f9a-3b4d-4e5f-8a6b-0c1d2e3f4a5b");
    EXPECT_EQ(session.title, "Flaky test fix");
    EXPECT_EQ(session.cwd, "/home/dev/projects/alpha");
    EXPECT_EQ(session.projectName, "alpha");
    EXPECT_EQ(session.startedAt, "2025-06-01T09:00:00.000Z");
    EXPECT_EQ(session.updatedAt, "2025-06-01T09:02:00.000Z");
    EXPECT_EQ(session.lastModelId, "claude-opus-4-1");
    ASSERT_EQ(session.events.size(), 2u);

    const ClaudeUsageEvent& first = session.events[0];
    EXPECT_EQ(first.messageId, "msg_01AAA");
    EXPECT_EQ(first.timestamp, "2025-06-01T09:00:07.000Z"); // the larger, later snapshot
    EXPECT_EQ(first.modelId, "claude-sonnet-4-5-20250929");
    // Counts run input, cache read, cache creation, its two splits, then output, as the Counters
    // cases bear out.
    EXPECT_EQ(first.counts(), (ClaudeUsageTokenCounts{4, 0, 1200, 1200, 0, 220}));

    const ClaudeUsageEvent& second = session.events[1];
    EXPECT_EQ(second.messageId, "msg_01BBB");
    EXPECT_EQ(second.modelId, "claude-opus-4-1");
    EXPECT_EQ(second.counts(), (ClaudeUsageTokenCounts{10, 1200, 100, 70, 30, 50}));
    // The total adds input, cache read, cache creation and output: 10 + 1200 + 100 + 50 = 1360;
    // the 70 and 30 split the 100 and are not added again.
    EXPECT_EQ(second.total(), 1360);
}

TEST(ClaudeRolloutParserTest, ALineWhoseTimeCannotBeReadCountsAsBroken) {
    TempDir dir;
    const auto output =
        parseText(dir, at("m1", "2025-06-01T09:00:00.000Z") + at("m2", "yesterday") +
                           at("m3", "2025-02-30T09:00:00Z") + at("m4", "2025-06-01T10:00:00Z"));
    ASSERT_TRUE(output.session);
    std::vector<std::string> kept;
    for (const auto& event : output.session->events) {
        kept.push_back(event.messageId.value_or("") + " " + event.timestamp);
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"m1 2025-06-01T09:00:00.000Z", "m4 2025-06-01T10:00:00.000Z"}));
    EXPECT_EQ(output.session->updatedAt, "2025-06-01T10:00:00.000Z");
}

TEST(ClaudeRolloutParserTest, LinesAtTheEndsOfTheFourDigitYearsAreKept) {
    TempDir dir;
    // Year 0000 falls outside the accepted range and is dropped, while both ends of 0001 to 9999
    // are kept.
    const auto output = parseText(dir, at("m1", "0001-01-01T00:00:00Z") + at("m2", "0000-12-31T23:59:59Z") +
                                           at("m3", "9999-12-31T23:59:59.999Z"));
    ASSERT_TRUE(output.session);
    std::vector<std::string> kept;
    for (const auto& event : output.session->events) {
        kept.push_back(event.messageId.value_or("") + " " + event.timestamp);
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"m1 0001-01-01T00:00:00.000Z", "m3 9999-12-31T23:59:59.999Z"}));
}

TEST(ClaudeRolloutParserTest, OffsetsFollowTerminatedLinesOnly) {
    TempDir dir;
    const std::string first = assistantLine("msg_a", "2025-06-01T09:00:00.000Z", {1, 1});
    const std::string second = assistantLine("msg_b", "2025-06-01T09:00:01.000Z", {2, 2});
    // size counts the first line, the blank line after it, and the second line with its own line
    // feed.
    const auto size = static_cast<std::int64_t>(first.size() + 1 + second.size());

    // An empty range reads nothing and stays where it was.
    auto output = parseText(dir, first + "\n" + second, size + 0);
    // Reading no lines gives no session at all, not an empty one.
    EXPECT_FALSE(output.session);

    // A blank line counts one byte; an unterminated last line counts none.
    const std::string unterminated = second.substr(0, second.size() - 1);
    output = parseText(dir, first + "\n" + unterminated);
    EXPECT_EQ(output.endOffset, static_cast<std::int64_t>(first.size() + 1));
    ASSERT_TRUE(output.session);
    // The unterminated msg_b line is still returned because it carries a message id; only the
    // offset leaves it behind.
    EXPECT_EQ(output.session->events.size(), 2u);

    // Reading from the offset takes up the unterminated line again.
    output = parseText(dir, first + "\n" + unterminated, output.endOffset);
    ASSERT_TRUE(output.session);
    ASSERT_EQ(output.session->events.size(), 1u);
    EXPECT_EQ(output.session->events[0].messageId, "msg_b");
    // The offset does not move while the line stays unterminated, so each such read returns msg_b
    // again.
    EXPECT_EQ(output.endOffset, static_cast<std::int64_t>(first.size() + 1));

    // Once the line feed is there, a read from the same offset reaches the end of the file.
    output = parseText(dir, first + "\n" + second, output.endOffset);
    EXPECT_EQ(output.endOffset, size);
}

// A usage line without a message id can never be matched up again, so it is
// taken only once its line is whole: otherwise the read that stops before the
// unterminated line and the next read both count it.
TEST(ClaudeRolloutParserTest, UsageWithoutIdOnAnUnterminatedLineWaitsForItsLineFeed) {
    TempDir dir;
    const auto path = dir / "tail.jsonl";
    // Copied so the append below leaves the fixture untouched.
    std::filesystem::copy_file(fixtures / "unterminated-without-id.jsonl", path);

    auto output = ClaudeRolloutParser::parse(path, 0);
    ASSERT_TRUE(output.session);
    ASSERT_EQ(output.session->events.size(), 1u);
    // Only msg_t1 is taken; the id-less usage line without a line feed is held back.
    EXPECT_EQ(output.session->events[0].messageId, "msg_t1");

    // The leading line feed completes the held line, so the read from the old offset returns it,
    // with 7 input tokens, ahead of msg_t3.
    test::appendFile(path, "\n" + assistantLine("msg_t3", "2025-06-02T10:00:02.000Z", {1, 1}));
    output = ClaudeRolloutParser::parse(path, output.endOffset);
    ASSERT_TRUE(output.session);
    ASSERT_EQ(output.session->events.size(), 2u);
    EXPECT_EQ(output.session->events[0].messageId, std::nullopt);
    EXPECT_EQ(output.session->events[0].inputTokens, 7);
    EXPECT_EQ(output.session->events[1].messageId, "msg_t3");
    EXPECT_EQ(output.endOffset, static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

TEST(ClaudeRolloutParserTest, UsageWithIdOnAnUnterminatedLineIsReadAtOnce) {
    const auto output = ClaudeRolloutParser::parse(fixtures / "unterminated-with-id.jsonl", 0);
    ASSERT_TRUE(output.session);
    // Here the id-less line is whole and the msg_t2 line is the unterminated one, yet both are
    // returned in one read.
    ASSERT_EQ(output.session->events.size(), 2u);
    EXPECT_EQ(output.session->events[0].messageId, std::nullopt);
    EXPECT_EQ(output.session->events[1].messageId, "msg_t2");
}

TEST(ClaudeRolloutParserTest, SessionFieldsComeFromAnyLine) {
    TempDir dir;
    // Lines need not be assistant lines or carry usage to give session fields. The empty cwd is
    // passed over for the later one, the first session id seen wins over later-id, the numeric
    // timestamp is ignored, and +02:00 becomes UTC.
    const std::string content =
        line({{"type", "user"}, {"cwd", ""}}) +
        line({{"type", "user"}, {"cwd", "/work/beta/"}, {"timestamp", "2025-06-01T08:00:00Z"}}) +
        line({{"sessionId", "late-id"}, {"timestamp", "2025-06-01T09:00:00+02:00"}}) +
        line({{"sessionId", "later-id"}, {"timestamp", 12}});
    const auto output = parseText(dir, content);
    ASSERT_TRUE(output.session);
    EXPECT_TRUE(output.session->events.empty());
    EXPECT_EQ(output.session->sessionId, "late-id");
    EXPECT_EQ(output.session->cwd, "/work/beta/");
    // The project name is the last path component, ignoring a trailing slash.
    EXPECT_EQ(output.session->projectName, "beta");
    // Times are stored in the one fractional UTC form the queries compare.
    EXPECT_EQ(output.session->startedAt, "2025-06-01T08:00:00.000Z");
    // startedAt is the first readable time and updatedAt the last in file order, so updatedAt can
    // come before startedAt.
    EXPECT_EQ(output.session->updatedAt, "2025-06-01T07:00:00.000Z");

    // Without any session id, the file name names the session; nothing read, nothing returned.
    EXPECT_EQ(parseText(dir, line({{"type", "user"}, {"cwd", "/"}})).session->projectName, "/");
    EXPECT_EQ(parseText(dir, line({{"type", "user"}, {"cwd", "/"}})).session->sessionId, "abc");
    // A user line with no usable fields, plus lines that are JSON but not objects or not JSON at
    // all, yields no session.
    EXPECT_FALSE(parseText(dir, line({{"type", "user"}}) + "[1]\nnot json\n\"text\"\n").session);
}

TEST(ClaudeRolloutParserTest, CanonicalTimestamps) {
    struct Case {
        const char* text;
        const char* stored;
    };
    // Valid times become UTC with exactly three fractional digits, cut rather than rounded
    // (.123456 to .123, .9999 to .999); lower-case t and z are accepted; anything else, a space in
    // place of T included, comes back unchanged.
    const Case cases[] = {
        {"2025-03-04T05:06:07.089Z", "2025-03-04T05:06:07.089Z"},
        {"2025-03-04T05:06:07Z", "2025-03-04T05:06:07.000Z"},
        {"2025-03-04T05:06:07.123456Z", "2025-03-04T05:06:07.123Z"},
        {"2025-03-04t05:06:07.5z", "2025-03-04T05:06:07.500Z"},
        {"2025-03-04T08:06:07.000+03:00", "2025-03-04T05:06:07.000Z"},
        {"yesterday", "yesterday"},
        {"2025-03-04 05:06:07", "2025-03-04 05:06:07"},
        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00.000Z"},
        {"9999-12-31T23:59:59.9999Z", "9999-12-31T23:59:59.999Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ClaudeRolloutParser::canonicalTimestamp(c.text), c.stored);
    }
}

TEST(ClaudeRolloutParserTest, Models) {
    struct Case {
        const char* name;
        nlohmann::json model;
        std::optional<std::string> stored; // nothing: the line is skipped
    };
    // Only the exact lower-case synthetic marker skips the line; other spellings are trimmed,
    // lower-cased and stored, and a missing or non-text model is stored as unknown.
    const Case cases[] = {
        {"synthetic", "<synthetic>", std::nullopt},
        {"synthetic in capitals", "<SYNTHETIC>", "<synthetic>"},
        {"synthetic with spaces", " <synthetic>\n", "<synthetic>"},
        {"missing", nullptr, "unknown"},
        {"not a text", 42, "unknown"},
        {"trimmed and lower-cased", "\t Claude-Opus-4 \r\n", "claude-opus-4"},
        {"non-ASCII", "\xC2\xA0\xC3\x89TUDE-1\xE2\x80\xA8", "\xC3\xA9tude-1"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, so every parse sees one line.
        const auto output = parseText(dir, usageLine({{"input_tokens", 1}}, c.model));
        if (!c.stored) {
            EXPECT_FALSE(output.session);
            continue;
        }
        ASSERT_TRUE(output.session);
        ASSERT_EQ(output.session->events.size(), 1u);
        EXPECT_EQ(output.session->events[0].modelId, *c.stored);
        EXPECT_EQ(output.session->lastModelId, *c.stored);
    }
}

TEST(ClaudeRolloutParserTest, Counters) {
    struct Case {
        const char* name;
        nlohmann::json usage;
        std::optional<ClaudeUsageTokenCounts> counts; // nothing: the line is skipped
    };
    // All base counters zero skips the line even with a cache breakdown. With no breakdown, all
    // cache creation goes to the first split; with only the 1h figure, the first split gets 100 −
    // 30 = 70. A breakdown above the count is kept as given.
    const Case cases[] = {
        {"base counters zero",
         {{"input_tokens", 0}, {"cache_creation", {{"ephemeral_5m_input_tokens", 9}}}},
         std::nullopt},
        {"no usage object", "none", std::nullopt},
        {"1h only",
         {{"cache_creation_input_tokens", 100}, {"cache_creation", {{"ephemeral_1h_input_tokens", 30}}}},
         ClaudeUsageTokenCounts{0, 0, 100, 70, 30, 0}},
        {"no breakdown",
         {{"cache_creation_input_tokens", 100}},
         ClaudeUsageTokenCounts{0, 0, 100, 100, 0, 0}},
        {"breakdown above the count",
         {{"cache_creation_input_tokens", 100},
          {"cache_creation", {{"ephemeral_5m_input_tokens", 80}, {"ephemeral_1h_input_tokens", 40}}}},
         ClaudeUsageTokenCounts{0, 0, 100, 80, 40, 0}},
        {"numbers of other kinds",
         {{"input_tokens", 12.9},
          {"output_tokens", "5"},
          {"cache_read_input_tokens", nullptr},
          {"cache_creation_input_tokens", -0.5}},
         ClaudeUsageTokenCounts{12, 0, 0, 0, 0, 0}},
        // A count out of range makes the line broken, whatever the others say.
        {"beyond 64 bits", {{"input_tokens", 18446744073709551615ull}}, std::nullopt},
        {"1e19", {{"input_tokens", 1e19}, {"output_tokens", 3}}, std::nullopt},
        {"negative", {{"input_tokens", 9}, {"output_tokens", -5}}, std::nullopt},
        {"most negative", {{"cache_read_input_tokens", INT64_MIN}, {"output_tokens", 3}}, std::nullopt},
        {"above a trillion", {{"input_tokens", 1'000'000'000'001}}, std::nullopt},
        {"negative breakdown",
         {{"cache_creation_input_tokens", 100}, {"cache_creation", {{"ephemeral_1h_input_tokens", -30}}}},
         std::nullopt},
        {"a trillion",
         {{"input_tokens", 1'000'000'000'000}},
         ClaudeUsageTokenCounts{1'000'000'000'000, 0, 0, 0, 0, 0}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fractions are cut toward zero, while strings, nulls and negative fractions read as zero.
        // A true negative, a value past 64 bits, or anything above one trillion makes the line
        // broken.
        const auto output = parseText(dir, usageLine(c.usage));
        if (!c.counts) {
            // The broken line is the file's only line, so no session is left.
            EXPECT_FALSE(output.session);
            continue;
        }
        ASSERT_TRUE(output.session);
        ASSERT_EQ(output.session->events.size(), 1u);
        EXPECT_EQ(output.session->events[0].counts(), *c.counts);
    }
}

TEST(ClaudeRolloutParserTest, RepeatedMessageOnOneDayKeepsTheLargerSnapshot) {
    ScopedTimeZone zone("UTC");
    TempDir dir;
    struct Case {
        const char* name;
        Usage second;
        const char* expectedTimestamp;
    };
    // Both snapshots of m on one day become one event at m's first position, ahead of "other". The
    // later one wins when its total is at least as large ({2,3} totals 5, equal to {3,2}); a
    // smaller later one leaves the first in place.
    const Case cases[] = {
        {"smaller second", {1, 1}, "2025-06-01T09:00:00.000Z"},
        {"equal totals", {2, 3}, "2025-06-01T09:30:00.000Z"},
        {"larger second", {9, 9}, "2025-06-01T09:30:00.000Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = parseText(dir, assistantLine("m", "2025-06-01T09:00:00.000Z", {3, 2}) +
                                               assistantLine("other", "2025-06-01T09:10:00.000Z", {1, 0}) +
                                               assistantLine("m", "2025-06-01T09:30:00.000Z", c.second));
        ASSERT_EQ(output.session->events.size(), 2u);
        EXPECT_EQ(output.session->events[0].messageId, "m");
        EXPECT_EQ(output.session->events[0].timestamp, c.expectedTimestamp);
    }

    // A day that cannot be told counts as the same day.
    const auto output = parseText(dir, assistantLine("m", "sometime", {3, 2}) +
                                           assistantLine("m", "2025-06-02T09:00:00.000Z", {4, 2}));
    // With one day unknown, the two snapshots count as one day, and the larger, {4,2}, is kept.
    ASSERT_EQ(output.session->events.size(), 1u);
    EXPECT_EQ(output.session->events[0].inputTokens, 4);
}

TEST(ClaudeRolloutParserTest, GrowthPastMidnightIsChargedToTheNewDay) {
    ScopedTimeZone zone("UTC");
    // msg_m's later snapshot on the next UTC day adds an event keyed by the message id plus that
    // day, holding only the growth: 10 output tokens before midnight and 90 after, so 80 go to
    // 2025-03-05.
    const auto output = ClaudeRolloutParser::parse(fixtures / "cross-midnight.jsonl", 0);
    ASSERT_TRUE(output.session);
    const auto& events = output.session->events;
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].messageId, "msg_m");
    EXPECT_EQ(events[0].counts(), (ClaudeUsageTokenCounts{100, 0, 0, 0, 0, 10}));
    EXPECT_EQ(events[1].messageId, "msg_m#tallybrook-day-delta:2025-03-05");
    EXPECT_EQ(events[1].timestamp, "2025-03-05T00:40:00.000Z");
    EXPECT_EQ(events[1].counts(), (ClaudeUsageTokenCounts{0, 0, 0, 0, 0, 80}));
}

TEST(ClaudeRolloutParserTest, DayDeltaCountersNeverGoNegative) {
    ScopedTimeZone zone("UTC");
    TempDir dir;
    // After midnight input grows from 100 to 120, output falls from 10 to 5 and cache read stays
    // 50, so the delta keeps +20 input and holds the others at zero.
    const auto output = parseText(dir, assistantLine("m", "2025-03-04T23:50:00.000Z", {100, 10, 50}) +
                                           assistantLine("m", "2025-03-05T00:20:00.000Z", {120, 5, 50}));
    ASSERT_EQ(output.session->events.size(), 2u);
    EXPECT_EQ(output.session->events[1].counts(), (ClaudeUsageTokenCounts{20, 0, 0, 0, 0, 0}));
}

TEST(ClaudeRolloutParserTest, DayKeysFollowTheLocalTimeZone) {
    // Shanghai is eight hours ahead of UTC, so 16:30Z is past local midnight and 15:59:59Z is one
    // second before it.
    ScopedTimeZone zone("Asia/Shanghai");
    EXPECT_EQ(ClaudeRolloutParser::localDayKey("2025-03-04T16:30:00.000Z"), "2025-03-05");
    EXPECT_EQ(ClaudeRolloutParser::localDayKey("2025-03-04T15:59:59Z"), "2025-03-04");
    EXPECT_EQ(ClaudeRolloutParser::localDayKey("not a time"), std::nullopt);
    // The delta id takes the local day of its timestamp: 01:00Z is 09:00 on the same day in
    // Shanghai.
    EXPECT_EQ(ClaudeRolloutParser::dayDeltaMessageId("msg_01", "2025-03-04T01:00:00.000Z"),
              "msg_01#tallybrook-day-delta:2025-03-04");
}

TEST(ClaudeRolloutParserTest, LineWithoutTimestampIsDatedNow) {
    TempDir dir;
    // The one-second margin allows for the stamp being cut to whole milliseconds.
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
    const auto output = parseText(
        dir, line({{"type", "assistant"}, {"message", {{"id", "x"}, {"usage", {{"output_tokens", 3}}}}}}));
    ASSERT_TRUE(output.session);
    // An undated usage line still becomes an event stamped with the parse time, but gives the
    // session no start or end.
    EXPECT_EQ(output.session->startedAt, std::nullopt);
    EXPECT_EQ(output.session->updatedAt, std::nullopt);
    const auto stamped = ISO8601::fractional.parse(output.session->events.at(0).timestamp);
    ASSERT_TRUE(stamped);
    EXPECT_GE(*stamped, before);
}

TEST(ClaudeRolloutParserTest, BrokenLinesAreSkippedButCounted) {
    TempDir dir;
    const std::string broken =
        "{\"type\":\"assistant\",\"message\":{\"id\":\"x\",\"usage\":{\"input_tokens\":5";
    const std::string good = assistantLine("ok", "2025-06-01T09:00:00.000Z", {1, 1});
    // broken followed by a line feed is a whole line that fails to parse and is passed over. The
    // trailing fragment has no line feed, so the offset stops before it: broken.size() + 1 +
    // good.size().
    const auto output = parseText(dir, broken + "\n" + good + broken);
    ASSERT_TRUE(output.session);
    ASSERT_EQ(output.session->events.size(), 1u);
    EXPECT_EQ(output.session->events[0].messageId, "ok");
    EXPECT_EQ(output.endOffset, static_cast<std::int64_t>(broken.size() + 1 + good.size()));
}

TEST(ClaudeRolloutParserTest, ALineLongerThanAChunkIsReadWhole) {
    TempDir dir;
    // The content alone is 3 × 262144 = 786432 bytes, and the line after it must still be found.
    nlohmann::json message = {{"id", "big"},
                              {"content", std::string(3 * 262144, 'x')},
                              {"usage", {{"input_tokens", 7}, {"output_tokens", 1}}}};
    const std::string big =
        line({{"type", "assistant"}, {"timestamp", "2025-06-01T09:00:00.000Z"}, {"message", message}});
    const auto output = parseText(dir, big + assistantLine("next", "2025-06-01T09:00:01.000Z", {1, 1}));
    ASSERT_TRUE(output.session);
    ASSERT_EQ(output.session->events.size(), 2u);
    EXPECT_EQ(output.session->events[0].inputTokens, 7);
}

TEST(ClaudeRolloutParserTest, AMissingFileFails) {
    TempDir dir;
    // A missing file raises std::system_error rather than returning an empty output.
    EXPECT_THROW(ClaudeRolloutParser::parse(dir / "missing.jsonl", 0), std::system_error);
}

} // namespace
} // namespace tb
