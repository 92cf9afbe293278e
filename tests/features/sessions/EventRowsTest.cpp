/*
 * Tests the pure helpers that turn one session event into popover detail rows and table cells, and
 * the hover timing of EventPopoverState. event builds events with a fixed 250 output tokens and a
 * total equal to the sum of the token fields. describe flattens rows to strings so a whole popover
 * compares in one assertion. The state tests step a FakeServiceClock across exact thresholds to
 * open, close and hand the popover between rows. A last test checks when a partly scrolled row
 * keeps its popover.
 */
#include "features/sessions/EventRows.h"

#include "features/sessions/BrowsingTestSupport.h"
#include "features/sessions/EventPopoverState.h"

namespace tb::test {
namespace {

using namespace std::chrono_literals;

SessionDetail::Event event(const std::string& provider, std::int64_t input, std::int64_t cached,
                           std::int64_t fiveMinute = 0, std::int64_t oneHour = 0) {
    SessionDetail::Event event;
    event.provider = provider;
    event.inputTokens = input;
    event.cachedInputTokens = cached;
    event.cacheCreation5mTokens = fiveMinute;
    event.cacheCreation1hTokens = oneHour;
    event.outputTokens = 250;
    // For example event("codex", 12'000, 9'000) has a total of 12,000 + 9,000 + 250 = 21,250.
    event.totalTokens = input + cached + fiveMinute + oneHour + 250;
    return event;
}

// label=value[tone] per row, "-" for a divider, "!" for the warning.
std::vector<std::string> describe(const std::vector<EventDetailRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        // Only the hit-rate row carries a tone and only a breakdown row can carry the emphasis
        // star; a kind outside these four adds nothing.
        switch (row.kind) {
        case EventDetailRow::Kind::divider:
            out.push_back("-");
            break;
        case EventDetailRow::Kind::warning:
            out.push_back("!" + row.label);
            break;
        case EventDetailRow::Kind::hitRate:
            out.push_back(row.label + "=" + row.value + "[" + toneName(row.valueTone) + "]");
            break;
        case EventDetailRow::Kind::breakdown:
            out.push_back(row.label + "=" + row.value + (row.emphasized ? "*" : ""));
            break;
        }
    }
    return out;
}

TEST(EventDetailsTest, PopoverRowsPerProvider) {
    BrowsingFormatScope scope;
    struct Case {
        const char* name;
        SessionDetail::Event event;
        std::vector<std::string> rows;
    };
    // reasoning adds a Reasoning row after Output; inferred only sets the flag, which adds the
    // divider and warning.
    auto reasoning = event("codex", 1000, 0);
    reasoning.reasoningOutputTokens = 40;
    auto inferred = event("claude", 10, 0);
    inferred.modelInferred = true;
    // Codex counts cache reads inside input: Input shows 12,000 - 9,000 = 3,000, and the hit rate
    // is 9,000 / 12,000 = 75.0%. Claude keeps them apart: Cache is 900 + 50 + 50 = 1,000, and the
    // hit rate is 900 / (100 + 1,000) = 81.8%. "Claude" in another case is not matched as Claude:
    // input 100 minus 900 reads shows 0, and the hit rate is 900 / 100 = 900.0%. Codex with 3,000
    // input and 4,000 reads gives 133.3%. A zero input divisor gives no hit-rate row.
    const Case cases[] = {
        {"codex: input includes its cache reads",
         event("codex", 12'000, 9'000),
         {"Cache=9,000", "Hit Rate=75.0%[secondary]", "Input=3,000", "Output=250", "-", "Total=21,250*"}},
        {"claude: input excludes cache reads and writes",
         event("claude", 100, 900, 50, 50),
         {"Cache=1,000", "Hit Rate=81.8%[secondary]", "Input=100", "Output=250", "-", "Total=1,350*"}},
        {"codex without input has no hit rate",
         event("codex", 0, 500),
         {"Cache=500", "Input=0", "Output=250", "-", "Total=750*"}},
        {"claude with nothing read has no hit rate",
         event("claude", 0, 0),
         {"Cache=0", "Input=0", "Output=250", "-", "Total=250*"}},
        {"another letter case follows the non-Claude rules",
         event("Claude", 100, 900),
         {"Cache=900", "Hit Rate=900.0%[green]", "Input=0", "Output=250", "-", "Total=1,250*"}},
        {"more cache reads than input: the figure as computed, above 100 %",
         event("codex", 3'000, 4'000),
         {"Cache=4,000", "Hit Rate=133.3%[green]", "Input=0", "Output=250", "-", "Total=7,250*"}},
        {"reasoning shows from one token",
         reasoning,
         {"Cache=0", "Hit Rate=0.0%[orange]", "Input=1,000", "Output=250", "Reasoning=40", "-",
          "Total=1,250*"}},
        {"an inferred model adds a divider and the warning",
         inferred,
         {"Cache=0", "Hit Rate=0.0%[orange]", "Input=10", "Output=250", "-", "Total=260*", "-",
          "!Cost is approximate — model was inferred (legacy session with no model metadata)."}},
    };
    for (const auto& c : cases) {
        // Each failure is labelled with its case name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(eventDetailRows(c.event)), c.rows);
    }
}

TEST(EventDetailsTest, HitRateIsNotClampedAndItsColourHasTwoThresholds) {
    const auto codex = event("codex", 3, 4);
    // hitRate returns an optional; here it holds the unclamped 4 / 3.
    EXPECT_DOUBLE_EQ(*hitRate(codex), 4.0 / 3.0);
    struct Case {
        double rate;
        DetailTone tone;
    };
    // The edges the cases pin down: 0.9 and above is green, from 0.4 to below 0.9 is secondary,
    // and below 0.4 is orange.
    const Case cases[] = {{4.0 / 3.0, DetailTone::green}, {1.0, DetailTone::green}, {0.9, DetailTone::green},
                          {0.8999, DetailTone::secondary}, {0.4, DetailTone::secondary},
                          {0.3999, DetailTone::orange},    {0.0, DetailTone::orange}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(hitRateTone(c.rate), c.tone);
    }
}

TEST(EventDetailsTest, ChineseLabelsWithTheSystemLocalesDigits) {
    BrowsingFormatScope scope;
    // Only the interface language changes; the scope keeps the en_US system locale, so the digits
    // still group as "1,234".
    ActiveLanguage::set(Language::simplifiedChinese);
    auto codex = event("codex", 1'234, 0);
    codex.modelInferred = true;
    EXPECT_EQ(describe(eventDetailRows(codex)),
              (std::vector<std::string>{"缓存=0", "命中率=0.0%[orange]", "输入=1,234", "输出=250", "-",
                                        "总计=1,484*", "-",
                                        "!计费金额仅供参考 — 模型由旧会话兜底推断（缺少模型元数据）。"}));
    // The tokens column title stays "Tokens" in Chinese.
    const auto titles = eventColumnTitles();
    EXPECT_EQ(titles.time + "|" + titles.model + "|" + titles.tokens + "|" + titles.cost,
              "时间|模型|Tokens|金额");
}

TEST(EventRowTextsTest, CellsFollowTheirLocales) {
    BrowsingFormatScope scope;
    SessionDetail::Event e;
    e.timestamp = "2025-06-14T15:04:05.123Z";
    e.modelId = "gpt-5-codex";
    e.totalTokens = 1'234'567;
    e.valueUSD = 0;
    struct Case {
        const char* name;
        std::string timestamp;
        std::string tokenLocale;
        std::string time;
        std::string tokens;
    };
    // Times render in UTC with en_US 12-hour form, using a narrow no-break space before PM; a
    // timestamp that does not parse is shown unchanged. Tokens follow the locale passed in:
    // 1,234,567 is "1.2M" in English and 1,234,567 / 10,000 = 123 units of 万 in zh-Hans.
    const Case cases[] = {
        {"fractional seconds", "2025-06-14T15:04:05.123Z", "en", "3:04:05\u202fPM", "1.2M"},
        {"whole seconds", "2025-06-14T15:04:05Z", "en", "3:04:05\u202fPM", "1.2M"},
        {"not ISO 8601: as stored", "2025-06-14 15:04:05", "en", "2025-06-14 15:04:05", "1.2M"},
        {"empty: as stored", "", "en", "", "1.2M"},
        {"Chinese token units", "2025-06-14T15:04:05Z", "zh-Hans", "3:04:05\u202fPM", "123万"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e.timestamp = c.timestamp;
        const auto texts = eventRowTexts(e, c.tokenLocale);
        EXPECT_EQ(texts.time, c.time);
        EXPECT_EQ(texts.tokens, c.tokens);
        EXPECT_EQ(texts.cost, "$0.00");
        EXPECT_EQ(texts.model, "gpt-5-codex");
    }
}

class EventPopoverStateTest : public ::testing::Test {
protected:
    // Declared before state, so the clock is built first and destroyed last.
    FakeServiceClock clock;
    EventPopoverState state{clock};
};

TEST_F(EventPopoverStateTest, RestingOnARowOpensItAfterTwoTenthsOfASecond) {
    state.rowHoverChanged(true);
    EXPECT_TRUE(state.highlighted());
    // 0.12 is the highlight opacity under the pointer; the next test shows 0.05 once the pointer
    // has left.
    EXPECT_DOUBLE_EQ(state.highlightOpacity(), 0.12);
    // 199 ms and then 1 ms puts the open exactly on the 200 ms mark.
    clock.advance(199ms);
    EXPECT_FALSE(state.showingDetails());
    clock.advance(1ms);
    EXPECT_TRUE(state.showingDetails());
}

TEST_F(EventPopoverStateTest, CrossingARowQuicklyOnlyHighlightsIt) {
    state.rowHoverChanged(true);
    clock.advance(150ms);
    // Leaving before 200 ms cancels the pending open, so even a full second later nothing shows.
    state.rowHoverChanged(false);
    EXPECT_FALSE(state.highlighted());
    EXPECT_DOUBLE_EQ(state.highlightOpacity(), 0.05);
    clock.advance(1s);
    EXPECT_FALSE(state.showingDetails());
}

TEST_F(EventPopoverStateTest, MovingIntoThePopoverKeepsItOpenAndLeavingItClosesIt) {
    state.rowHoverChanged(true);
    clock.advance(200ms);
    state.rowHoverChanged(false);
    // Reaching the popover within 100 ms of leaving the row keeps it open.
    clock.advance(100ms);
    state.popoverHoverChanged(true);
    clock.advance(1s);
    EXPECT_TRUE(state.showingDetails());
    // Open with the pointer on the popover only: still strongly highlighted.
    EXPECT_TRUE(state.highlighted());
    state.popoverHoverChanged(false);
    // Leaving the popover closes it after 120 ms, split as 119 ms and 1 ms.
    clock.advance(119ms);
    EXPECT_TRUE(state.showingDetails());
    clock.advance(1ms);
    EXPECT_FALSE(state.showingDetails());
}

TEST_F(EventPopoverStateTest, EnteringAClosingRowCancelsTheClosingAndSchedulesNothing) {
    state.rowHoverChanged(true);
    clock.advance(200ms);
    state.rowHoverChanged(false);
    clock.advance(60ms);
    // Re-entering during the close delay cancels it without scheduling a new timer, so the count
    // of scheduled work is unchanged.
    const int scheduled = clock.scheduledCount();
    state.rowHoverChanged(true);
    EXPECT_EQ(clock.scheduledCount(), scheduled);
    clock.advance(1s);
    EXPECT_TRUE(state.showingDetails());
}

TEST_F(EventPopoverStateTest, ADismissalClosesItAndARemovedRowLeavesNothingPending) {
    state.rowHoverChanged(true);
    clock.advance(200ms);
    state.setShowingDetails(false); // a press outside or Esc
    EXPECT_FALSE(state.showingDetails());
    // The dismissal closes the details but keeps the highlight, since the pointer is still on the
    // row.
    EXPECT_TRUE(state.highlighted());
    {
        EventPopoverState removed(clock);
        removed.rowHoverChanged(true);
    }
    // The destroyed state had a pending 200 ms open; its destructor leaves nothing on the clock.
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(EventPopoverStateTest, OneRowOfAViewShowsItsDetailsAtATime) {
    EventPopoverGroup group;
    EventPopoverState keyed(clock);
    EventPopoverState rested(clock);
    keyed.setGroup(&group);
    rested.setGroup(&group);
    keyed.setShowingDetails(true); // the keys opened it
    rested.rowHoverChanged(true);  // then the pointer rests on another row
    clock.advance(200ms);
    EXPECT_TRUE(rested.showingDetails());
    EXPECT_FALSE(keyed.showingDetails());
    // The group records which state shows; a new opener closes the previous one, whether it was
    // opened by keys or by hover.
    EXPECT_EQ(group.showing(), &rested);
    keyed.setShowingDetails(true);
    EXPECT_FALSE(rested.showingDetails());
    {
        EventPopoverState removed(clock);
        removed.setGroup(&group);
        // A short-lived group member that opens still closes keyed.
        removed.setShowingDetails(true);
        EXPECT_FALSE(keyed.showingDetails());
    }
    // The row that showed is gone: the next one opens without trouble.
    rested.setShowingDetails(true);
    EXPECT_TRUE(rested.showingDetails());
}

TEST(EventPopoverPlacementTest, APopoverStaysWhileSomeOfItsRowShows) {
    const QRectF shown(0, 0, 400, 300);
    // A row is kept while its rectangle overlaps the shown area: y -20 with height 30 ends at 10
    // and stays, while y -30 ends at exactly 0 and y 300 starts at exactly the bottom edge, so
    // both close.
    EXPECT_TRUE(EventPopoverState::keepsPopover({0, 100, 400, 30}, shown));
    EXPECT_TRUE(EventPopoverState::keepsPopover({0, -20, 400, 30}, shown)) << "partly scrolled out";
    EXPECT_TRUE(EventPopoverState::keepsPopover({0, 290, 400, 30}, shown));
    EXPECT_FALSE(EventPopoverState::keepsPopover({0, -30, 400, 30}, shown)) << "just gone above";
    EXPECT_FALSE(EventPopoverState::keepsPopover({0, 300, 400, 30}, shown)) << "just gone below";
    EXPECT_FALSE(EventPopoverState::keepsPopover({0, -900, 400, 30}, shown));
}

} // namespace
} // namespace tb::test
