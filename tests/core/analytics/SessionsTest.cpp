/*
 * Tests the session list and session detail queries over five sessions whose titles, project
 * names, paths, nicknames and model ids mix ASCII with characters that change under Unicode case
 * folding. search() runs fetchSessions with the recent sort and returns the matching ids sorted,
 * so its comparisons ignore result order; tests that check order call fetchSessions directly.
 * UnicodeText's folding and trimming are tested directly at the end.
 */
#include "AnalyticsTestSupport.h"
#include "core/analytics/AggregatorSessions.h"
#include "core/analytics/UnicodeText.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace tb {
namespace {

using test::AnalyticsDatabase;
using test::utc;

std::vector<std::string> ids(const std::vector<SessionRow>& rows) {
    std::vector<std::string> result;
    for (const SessionRow& row : rows) {
        result.push_back(row.sessionId);
    }
    return result;
}

// Takes the vector by value so the caller's list is left as it was.
std::vector<std::string> sorted(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    return values;
}

class SessionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        database.session("s-uber", "codex", [](SessionRecord& s) {
            s.title = "Über refactor";
            s.updatedAt = "2025-03-05T00:00:00.000Z";
        });
        database.session("s-strasse", "claude", [](SessionRecord& s) {
            s.projectName = "Straße";
            s.startedAt = "2025-03-04T00:00:00.000Z";
        });
        database.session("s-greek", "codex", [](SessionRecord& s) {
            s.cwd = "/home/me/ΣΟΦΙΑ";
            s.updatedAt = "2025-03-03T00:00:00.000Z";
        });
        database.session("s-plain", "claude", [](SessionRecord& s) {
            s.title = "fix 100% of it_now";
            s.agentNickname = "O'Brien";
            s.lastModelId = "Model-X";
            s.updatedAt = "2025-03-02T00:00:00.000Z";
        });
        // Given no updatedAt or startedAt, so it sorts last under the recent order.
        database.session("S-NOTIME", "codex");
    }

    // The 500 limit is far above the fixture size, so no match is cut off.
    std::vector<std::string> search(const std::string& text, ProviderFilter provider = ProviderFilter::all) {
        return database.read([&](SQLite::Database& db) {
            return sorted(ids(Aggregator::fetchSessions(db, SessionSort::recent, text, provider, 500)));
        });
    }

    AnalyticsDatabase database;
};

// Case folds by Unicode rules on both sides, over the six columns.
TEST_F(SessionsTest, SearchFoldsCaseByUnicodeRules) {
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    };
    // STRASSE finds Straße because folding turns ß into ss, as UnicodeTextTest confirms; s-notime
    // finds S-NOTIME through its id. In 100%it the % spans " of ", and in fix_1 the _ stands for
    // the space after "fix".
    const std::vector<Case> cases = {
        {"über", {"s-uber"}},
        {"ÜBER", {"s-uber"}},
        {"STRASSE", {"s-strasse"}},
        {"straße", {"s-strasse"}},
        {"σοφια", {"s-greek"}},
        {"model-x", {"s-plain"}},
        {"s-notime", {"S-NOTIME"}},
        {"o'brien", {"s-plain"}},
        // "%" and "_" keep their wildcard meaning.
        {"100%it", {"s-plain"}},
        {"it_now", {"s-plain"}},
        {"fix_1", {"s-plain"}},
        {"nothing like this", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(search(c.text), c.expected) << c.text;
    }
}

TEST_F(SessionsTest, BlankSearchListsEverySessionInRecentOrder) {
    const auto all = database.read([&](SQLite::Database& db) {
        // Whitespace-only text is treated as no filter.
        return ids(Aggregator::fetchSessions(db, SessionSort::recent, " \n\t ", ProviderFilter::all, 500));
    });
    // Updated time, else start time; a session with neither comes last.
    EXPECT_EQ(all, (std::vector<std::string>{"s-uber", "s-strasse", "s-greek", "s-plain", "S-NOTIME"}));
    // Each provider filter keeps only its own sessions; search sorts the ids, so uppercase
    // S-NOTIME comes first among the Codex ones.
    EXPECT_EQ(search("", ProviderFilter::claude), (std::vector<std::string>{"s-plain", "s-strasse"}));
    EXPECT_EQ(search("s-", ProviderFilter::codex),
              (std::vector<std::string>{"S-NOTIME", "s-greek", "s-uber"}));
    const auto limited = database.read([&](SQLite::Database& db) {
        return Aggregator::fetchSessions(db, SessionSort::recent, "", ProviderFilter::all, 2);
    });
    // The limit caps the row count.
    EXPECT_EQ(limited.size(), 2u);
}

TEST_F(SessionsTest, SortsByValueAndTokensWithLifetimeTotals) {
    database.event(
        {.sessionId = "s-greek", .at = utc("2025-03-01T00:00:00Z"), .totalTokens = 10, .valueUsd = 5});
    database.event({.sessionId = "s-plain",
                    .at = utc("2025-03-01T00:00:00Z"),
                    .provider = "claude",
                    .totalTokens = 900,
                    .valueUsd = 1,
                    .modelInferred = true});
    database.event({.sessionId = "s-plain",
                    .at = utc("2025-03-02T00:00:00Z"),
                    .provider = "claude",
                    .totalTokens = 100,
                    .valueUsd = 1});
    // s-plain has two events of 1000 tokens and 2 USD in all, s-greek one event of 10 tokens and 5
    // USD, so value ranks s-greek first and tokens ranks s-plain first; one inferred event marks
    // the whole session as inferred.
    database.read([&](SQLite::Database& db) {
        const auto byValue = Aggregator::fetchSessions(db, SessionSort::value, "", ProviderFilter::all, 500);
        EXPECT_EQ(ids(byValue)[0], "s-greek");
        EXPECT_EQ(ids(byValue)[1], "s-plain");
        EXPECT_EQ(byValue[1].totalTokens, 1000);
        EXPECT_EQ(byValue[1].eventCount, 2);
        EXPECT_TRUE(byValue[1].hasInferredModel);
        // Sessions without events still appear, last, with zero count and value.
        EXPECT_EQ(byValue.back().eventCount, 0);
        EXPECT_EQ(byValue.back().totalValueUSD, 0);
        const auto byTokens =
            Aggregator::fetchSessions(db, SessionSort::tokens, "", ProviderFilter::all, 500);
        EXPECT_EQ(ids(byTokens)[0], "s-plain");
    });
}

TEST_F(SessionsTest, DetailWithSubagentsEventsAndModels) {
    database.catalogue("model-b", "Model B");
    // Two direct children of s-uber and a grandchild under child-new.
    database.session("child-old", "codex", [](SessionRecord& s) {
        s.parentSessionId = "s-uber";
        s.updatedAt = "2025-03-01T00:00:00.000Z";
    });
    database.session("child-new", "codex", [](SessionRecord& s) {
        s.parentSessionId = "s-uber";
        s.updatedAt = "2025-03-06T00:00:00.000Z";
    });
    database.session("grandchild", "codex", [](SessionRecord& s) { s.parentSessionId = "child-new"; });
    database.event({.sessionId = "s-uber",
                    .at = utc("2025-03-05T10:00:00Z"),
                    .modelId = "model-b",
                    .totalTokens = 30,
                    .valueUsd = 3});
    database.event(
        {.sessionId = "s-uber", .at = utc("2025-03-05T09:00:00Z"), .totalTokens = 10, .valueUsd = 1});
    database.event({.sessionId = "child-new", .at = utc("2025-03-05T09:30:00Z"), .totalTokens = 500});
    database.read([&](SQLite::Database& db) {
        const auto detail = Aggregator::fetchSessionDetail(db, "s-uber");
        ASSERT_TRUE(detail);
        // Only direct children count, and a child's own events stay out of the parent's 40 tokens
        // (30 + 10).
        EXPECT_EQ(detail->header.subagentCount, 2);
        EXPECT_EQ(detail->header.totalTokens, 40);
        EXPECT_EQ(detail->header.displayTitle(), "Über refactor");
        // Subagents come newest update first; a subagent row carries no subagent count even though
        // child-new has a child.
        EXPECT_EQ(ids(detail->subagents), (std::vector<std::string>{"child-new", "child-old"}));
        EXPECT_EQ(detail->subagents[0].totalTokens, 500);
        EXPECT_EQ(detail->subagents[0].subagentCount, std::nullopt);
        ASSERT_EQ(detail->events.size(), 2u);
        // Events come in time order: the 09:00 event, inserted second, is first.
        EXPECT_EQ(detail->events[0].timestamp, "2025-03-05T09:00:00.000Z");
        // model-b takes its display name from the catalogue, while the uncatalogued model-a shows
        // its id.
        EXPECT_EQ(detail->modelBreakdown, (std::vector<ModelShare>{{"model-b", "Model B", 3, 30, 1},
                                                                   {"model-a", "model-a", 1, 10, 1}}));
        EXPECT_EQ(Aggregator::fetchSessionDetail(db, "no-such-session"), std::nullopt);
        // A quote-laden id finds nothing, so the id is matched as a value and its quotes never
        // reach the query text.
        EXPECT_EQ(Aggregator::fetchSessionDetail(db, "s-uber' OR '1'='1"), std::nullopt);
    });
}

TEST(UnicodeTextTest, FoldsAndTrims) {
    EXPECT_EQ(UnicodeText::caseFolded("Über ΣΟΦΙΑ Straße ABC"), "über σοφια strasse abc");
    // An invalid byte becomes U+FFFD, encoded as EF BF BD, instead of failing the fold.
    EXPECT_EQ(UnicodeText::caseFolded("bad \xff byte"), "bad \xef\xbf\xbd byte");
    // Unicode whitespace such as U+3000 and U+2028 goes from both ends; the inner space stays.
    EXPECT_EQ(UnicodeText::trimmed("\u3000\n x y \u2028"), "x y");
    EXPECT_EQ(UnicodeText::trimmed(" \t"), "");
    EXPECT_TRUE(UnicodeText::isBlank("\u00a0\r\n"));
}

} // namespace
} // namespace tb
