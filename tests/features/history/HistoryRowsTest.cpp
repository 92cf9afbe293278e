/*
 * Checks the history feature's text helpers: each model's share of a day's dollars, a session's
 * start and end times, a day row's texts, and DayDetailModel's header strings in English and
 * Chinese. Each test holds a BrowsingFormatScope while it formats.
 */
#include "features/history/HistoryRows.h"

#include "features/history/DayDetailModel.h"
#include "features/sessions/BrowsingTestSupport.h"

namespace tb::test {
namespace {

// A share is the model's dollars over the day's sum, rounded on its own, so three equal models
// show 33% each. A zero sum gives every model 0 rather than dividing by zero.
TEST(DayModelRowsTest, SharesDivideByTheDaysSum) {
    BrowsingFormatScope scope;
    struct Case {
        const char* name;
        std::vector<double> values;
        std::vector<std::string> shares;
    };
    const Case cases[] = {
        {"one model worth a twentieth of a cent is the whole day", {0.00005}, {"100%"}},
        {"nothing spent: every share is 0", {0, 0}, {"0%", "0%"}},
        {"no models", {}, {}},
        {"three to one", {3, 1}, {"75%", "25%"}},
        {"rounded apart, need not add up to 100", {1, 1, 1}, {"33%", "33%", "33%"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ModelShare> models;
        for (double value : c.values) {
            // Every model has 1,500 tokens and 2 events, which the first row must show as 1.5K and
            // 2 events.
            models.push_back({"m" + std::to_string(models.size()), "Model", value, 1'500, 2});
        }
        const auto rows = dayModelRows(models, "en");
        ASSERT_EQ(rows.size(), c.shares.size());
        double sum = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].shareText, c.shares[i]);
            sum += rows[i].share;
        }
        if (!rows.empty()) {
            EXPECT_TRUE(sum == 0 || std::abs(sum - 1) < 1e-9) << sum;
            EXPECT_EQ(rows[0].tokens, "1.5K");
            EXPECT_EQ(rows[0].events, "2 events");
        }
    }
}

// The end shows only when it parses and lies more than 60 seconds after the start; a start that
// does not parse gives an empty string. Times put a narrow no-break space before AM or PM, with an
// en dash between them.
TEST(SessionTimeRangeTest, TheEndShowsOnlyMoreThanAMinuteAfterTheStart) {
    BrowsingFormatScope scope;
    struct Case {
        const char* name;
        std::string started;
        std::optional<std::string> ended;
        std::string range;
    };
    const Case cases[] = {
        {"no end", "2025-06-14T10:00:00.000Z", std::nullopt, "10:00\u202fAM"},
        {"60 s later", "2025-06-14T10:00:00.000Z", "2025-06-14T10:01:00.000Z", "10:00\u202fAM"},
        {"61 s later", "2025-06-14T10:00:00.000Z", "2025-06-14T10:01:01.000Z",
         "10:00\u202fAM \u2013 10:01\u202fAM"},
        {"an end before the start", "2025-06-14T10:00:00.000Z", "2025-06-14T09:00:00.000Z", "10:00\u202fAM"},
        {"an end that is not ISO 8601", "2025-06-14T10:00:00Z", "later", "10:00\u202fAM"},
        {"a start that is not ISO 8601", "yesterday", "2025-06-14T10:01:01.000Z", ""},
        {"days apart shows the two times of day", "2025-06-12T23:00:00Z", "2025-06-14T08:30:00Z",
         "11:00\u202fPM \u2013 8:30\u202fAM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sessionTimeRange(c.started, c.ended), c.range);
    }
}

TEST(DayRowTextsTest, DatesAndMoneyFollowTheSystemLocaleAndTokensTheirOwn) {
    BrowsingFormatScope scope;
    DaySummary day;
    day.date = utc(2025, 6, 13);
    day.valueUSD = 1234.5;
    day.tokens = 98'765'432;
    day.sessionCount = 1'234;
    day.eventCount = 56'789;
    const auto english = dayRowTexts(day, "en");
    EXPECT_EQ(english.date, "Fr, Jun 13");
    EXPECT_EQ(english.value, "$1,234.50");
    // 98,765,432 tokens round to 99M in English and to 9877 units of ten thousand in Chinese,
    // while sessions and events carry no grouping.
    EXPECT_EQ(english.tokens, "99M");
    EXPECT_EQ(english.sessions, "1234");
    EXPECT_EQ(english.events, "56789");
    EXPECT_EQ(dayRowTexts(day, "zh-Hans").tokens, "9877万");
    // With the German system locale, dollars take German grouping and a trailing sign, though the
    // language passed stays en.
    BrowsingFormat::setSystemLocaleForTesting("de_DE");
    EXPECT_EQ(dayRowTexts(day, "en").value, "1.234,50\u00a0$");
}

TEST(DayDetailModelTest, TheHeaderInBothLanguages) {
    BrowsingFormatScope scope;
    // The model takes a queries source (here null), a language and a clock fixed on 14 June 2025.
    DayDetailModel model({[]() -> UsageQuerying* { return nullptr; }, [] { return std::string("en"); },
                          [] {
                              return utc(2025, 6, 14);
                          }});
    DayDetail detail;
    detail.summary.day = "2025-06-13";
    detail.summary.date = utc(2025, 6, 13);
    detail.summary.sessionCount = 2; // the heading counts the rows, not this figure
    model.setDetail(detail);
    EXPECT_EQ(model.dateText(), "Friday, June 13, 2025");
    EXPECT_EQ(model.sessionsHeading(), "Sessions on this day (0)");
    // The third stats cell shows the summary's session count, unlike the heading.
    EXPECT_EQ(model.stats()[2].toMap()["value"].toString(), "2");
    EXPECT_FALSE(model.hasSessions());
    EXPECT_EQ(model.noSessionsText(), "No sessions");
    EXPECT_EQ(model.breakdownTitle(), "Models used today");
    ActiveLanguage::set(Language::simplifiedChinese);
    EXPECT_EQ(model.sessionsHeading(), "当日会话（0）");
    EXPECT_EQ(model.noSessionsText(), "无会话");
    EXPECT_EQ(model.breakdownTitle(), "今日使用的模型");
    QStringList labels;
    for (const auto& cell : model.stats()) {
        labels << cell.toMap()["label"].toString();
    }
    EXPECT_EQ(labels, QStringList({"价值", "Token 数", "会话数", "事件数"}));
}

} // namespace
} // namespace tb::test
