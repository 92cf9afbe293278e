/*
 * Tests the text helpers for a session row (metadata items, relative times, title and value) and
 * SessionDetailModel's header, breakdown and subagent lists. Every case runs under
 * BrowsingFormatScope, so texts are English unless a case switches the language, and times are in
 * UTC. describe flattens metadata items to "kind:text(help)" so a row's items compare in one
 * assertion. The metadata and relative-time tests fix "now" at noon, so ages are exact.
 */
#include "features/sessions/SessionRowMetadata.h"

#include "features/sessions/BrowsingTestSupport.h"
#include "features/sessions/SessionDetailModel.h"

namespace tb::test {
namespace {

// kind:text(help) per item.
std::vector<std::string> describe(const std::vector<SessionMetadataItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
        out.push_back(std::string(metadataKindName(item.kind)) + ":" + item.text +
                      (item.help.empty() ? "" : "(" + item.help + ")"));
    }
    return out;
}

TEST(SessionRowMetadataTest, ItemsAppearOnlyForTheirFields) {
    BrowsingFormatScope scope;
    const Instant now = utc(2025, 6, 14, 12);
    struct Case {
        const char* name;
        SessionRow row;
        bool showsUpdated;
        std::vector<std::string> items;
    };
    SessionRow full;
    full.projectName = "alpha";
    full.cwd = "/home/dev/alpha";
    full.agentNickname = "Scout";
    full.containsSubagents = true;
    full.lastModelId = "gpt-5";
    full.eventCount = 1;
    full.updatedAt = "2025-06-14T11:55:00.000Z";
    SessionRow cwdOnly;
    cwdOnly.cwd = "/home/dev/alpha";
    cwdOnly.projectName = "";
    SessionRow projectOnly;
    projectOnly.projectName = "alpha";
    SessionRow blanks;
    blanks.agentNickname = "";
    blanks.lastModelId = "";
    blanks.subagentCount = 3;
    blanks.eventCount = 12'345;
    blanks.updatedAt = "";
    SessionRow oddTime;
    oddTime.updatedAt = "2025-06-14 11:55:00";
    // A project item needs a project name; its help is the working folder, or the name itself when
    // there is none. A working folder alone adds nothing. The subagents item needs the flag, not a
    // count. The events item always appears, ungrouped, as in "12345 events". An update at 11:55
    // against noon reads "5 min. ago", an empty one gives an empty text, a non-ISO one is shown as
    // stored, and showsUpdated false drops the item.
    const Case cases[] = {
        {"every item",
         full,
         true,
         {"project:alpha(/home/dev/alpha)", "nickname:Scout",
          "subagents:Subagents(This session spawned subagent threads)", "model:gpt-5", "events:1 events",
          "updated:5 min. ago"}},
        {"inside a day's detail: no update time",
         full,
         false,
         {"project:alpha(/home/dev/alpha)", "nickname:Scout",
          "subagents:Subagents(This session spawned subagent threads)", "model:gpt-5", "events:1 events"}},
        {"a working folder without a project name", cwdOnly, true, {"events:0 events"}},
        {"a project name without a working folder",
         projectOnly,
         true,
         {"project:alpha(alpha)", "events:0 events"}},
        {"empty texts and a sub-agent count without the flag",
         blanks,
         true,
         {"events:12345 events", "updated:"}},
        {"an update time that is not ISO 8601",
         oddTime,
         true,
         {"events:0 events", "updated:2025-06-14 11:55:00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(sessionMetadataItems(c.row, c.showsUpdated, now)), c.items);
    }
}

TEST(SessionRowMetadataTest, RelativeTimesAreShortAndNumericInTheInterfaceLanguage) {
    BrowsingFormatScope scope;
    const Instant now = utc(2025, 6, 14, 12);
    struct Case {
        std::string updatedAt;
        Language language;
        std::string text;
    };
    // 30 seconds reads "30 sec. ago", 24 hours "1 day ago", two hours ahead "in 2 hr.", and
    // Chinese uses its own form.
    const Case cases[] = {
        {"2025-06-14T11:59:30Z", Language::english, "30 sec. ago"},
        {"2025-06-14T09:00:00.000Z", Language::english, "3 hr. ago"},
        {"2025-06-13T12:00:00.000Z", Language::english, "1 day ago"},
        {"2025-06-14T14:00:00.000Z", Language::english, "in 2 hr."},
        {"2025-06-14T09:00:00.000Z", Language::simplifiedChinese, "3小时前"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.updatedAt);
        ActiveLanguage::set(c.language);
        EXPECT_EQ(formatRelative(c.updatedAt, now), c.text);
    }
}

TEST(SessionRowMetadataTest, TheRowsTitleFallsBackAndAnInferredValueIsMarked) {
    BrowsingFormatScope scope;
    struct Case {
        const char* name;
        std::optional<std::string> title;
        std::optional<std::string> project;
        bool inferred;
        Language language;
        std::string shownTitle;
        std::string value;
        std::string help;
    };
    // The title is trimmed; a blank one falls back to the trimmed project name, and then to the
    // untitled text. An inferred model appends "*" to the value and gives the warning as help.
    const Case cases[] = {
        {"a title with spaces around it", "  Fix parser \n", "alpha", false, Language::english, "Fix parser",
         "$3.25", ""},
        {"a blank title: the project", " \n\t", "  alpha ", false, Language::english, "alpha", "$3.25", ""},
        {"both blank", " ", std::nullopt, true, Language::english, "Untitled session", "$3.25*",
         "Cost is approximate — model was inferred (legacy session with no model metadata)."},
        {"both blank in Chinese", std::nullopt, "", true, Language::simplifiedChinese, "未命名会话", "$3.25*",
         "费用为估算值 — 模型为推断（旧会话无模型元数据）。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActiveLanguage::set(c.language);
        SessionRow row;
        row.title = c.title;
        row.projectName = c.project;
        row.totalValueUSD = 3.25;
        row.hasInferredModel = c.inferred;
        const auto texts = sessionRowTexts(row);
        EXPECT_EQ(texts.title, c.shownTitle);
        EXPECT_EQ(texts.value, c.value);
        EXPECT_EQ(texts.valueHelp, c.help);
    }
}

TEST(SessionDetailModelTest, HeaderFiguresBreakdownAndSubagentsFollowTheirFields) {
    BrowsingFormatScope scope;
    // The model is given a token locale of "en", so 45,600 tokens become "46K" while the event
    // count stays ungrouped.
    SessionDetailModel model([] { return std::string("en"); });
    SessionDetail detail;
    detail.header.sessionId = "s1";
    detail.header.title = "   ";
    detail.header.projectName = "alpha";
    detail.header.hasInferredModel = true;
    detail.header.totalTokens = 45'600;
    detail.header.eventCount = 12'345;
    model.setDetail(detail);
    EXPECT_EQ(model.title(), "alpha");
    EXPECT_EQ(model.projectHelp(), "alpha");
    EXPECT_EQ(model.nickname(), "");
    EXPECT_TRUE(model.inferred());
    EXPECT_EQ(model.stats().size(), 3);
    EXPECT_EQ(model.stats()[1].toMap()["value"].toString(), "46K");
    EXPECT_EQ(model.stats()[2].toMap()["value"].toString(), "12345");
    EXPECT_EQ(model.breakdownForm(), SessionDetailModel::BreakdownForm::none);
    EXPECT_FALSE(model.hasSubagents());
    EXPECT_FALSE(model.hasEvents());
    EXPECT_EQ(model.timelineHeading(), "Events (0)");
    EXPECT_EQ(model.emptyTimelineText(), "No usage events recorded for this session");

    struct Case {
        const char* name;
        std::optional<std::string> startedAt;
        int cells;
        std::string started;
    };
    // Any startedAt, even an empty one, adds a fourth "Started" cell; only a missing one keeps
    // three.
    const Case cases[] = {
        {"no start: three cells", std::nullopt, 3, ""},
        {"an ISO start", "2025-06-14T15:04:05.000Z", 4, "Jun 14, 3:04\u202fPM"},
        {"an empty start is shown as stored", "", 4, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        detail.header.startedAt = c.startedAt;
        model.setDetail(detail);
        ASSERT_EQ(model.stats().size(), c.cells);
        if (c.cells == 4) {
            EXPECT_EQ(model.stats()[3].toMap()["value"].toString().toStdString(), c.started);
            EXPECT_EQ(model.stats()[3].toMap()["label"].toString(), "Started");
        }
    }

    // One breakdown entry gives the single form and two give the multiple form; the events text of
    // the first row is its last field, 3, in parentheses.
    detail.modelBreakdown = {{"gpt-5", "GPT-5", 2.5, 10, 3}};
    model.setDetail(detail);
    EXPECT_EQ(model.breakdownForm(), SessionDetailModel::BreakdownForm::single);
    detail.modelBreakdown.push_back({"o3", "o3", 1, 10, 1});
    SessionRow agent;
    agent.sessionId = "child";
    agent.title = "";
    agent.agentNickname = "Scout";
    agent.eventCount = 7;
    agent.totalValueUSD = 0.5;
    detail.subagents = {agent};
    // A subagent with an empty title reads "Untitled subagent", 7 events read "7 ev" and 0.5 reads
    // "$0.50".
    model.setDetail(detail);
    EXPECT_EQ(model.breakdownForm(), SessionDetailModel::BreakdownForm::multiple);
    EXPECT_EQ(model.breakdownRows()[0].toMap()["events"].toString(), "(3)");
    EXPECT_EQ(model.subagentsHeading(), "Subagents (1)");
    const auto sub = model.subagents()[0].toMap();
    EXPECT_EQ(sub["title"].toString(), "Untitled subagent");
    EXPECT_EQ(sub["nickname"].toString(), "Scout");
    EXPECT_EQ(sub["events"].toString(), "7 ev");
    EXPECT_EQ(sub["value"].toString(), "$0.50");
}

} // namespace
} // namespace tb::test
