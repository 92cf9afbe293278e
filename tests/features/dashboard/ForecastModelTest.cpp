/*
 * Checks the quota forecast: where Codex windows come from, how the Codex and Claude cards are
 * built from ForecastInputs, and which cards a filter and enabled set produce. It also checks how
 * one progress row renders to a percent, bar fraction, alert, and trailing text, plus the duration
 * format. Every reset and block time is an offset from the fixed instant now, and the same now is
 * passed to the rendering calls, so no result depends on the clock. The fixture sets English
 * before and after each test because the last test switches to Chinese.
 */
#include "features/dashboard/ForecastModel.h"

#include "core/l10n/Language.h"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace tb {
namespace {

using namespace std::chrono_literals;

// A fixed instant keeps durations like "resets in 3h 0m" exact.
const Instant now = Instant(std::chrono::seconds(1'750'000'000));

// Live readings and stored quota use different window types: the stored one also carries its
// bucket name, which keys the burn-rate map.
RateLimitSnapshot::Window liveWindow(double used, Instant reset) {
    RateLimitSnapshot::Window window;
    window.usedPercent = used;
    window.resetAt = reset;
    return window;
}

CodexQuotaWindow storedWindow(const char* bucket, double used, Instant reset) {
    CodexQuotaWindow window;
    window.bucket = bucket;
    window.usedPercent = used;
    window.resetsAt = reset;
    return window;
}

class ForecastModelTest : public ::testing::Test {
protected:
    void SetUp() override { ActiveLanguage::set(Language::english); }
    void TearDown() override { ActiveLanguage::set(Language::english); }
};

TEST_F(ForecastModelTest, CodexWindowsComeFromTheLiveReadingElseTheStoredQuota) {
    CodexQuotaSnapshot stored;
    stored.primary = storedWindow("primary", 10, now + 1h);
    stored.secondary = storedWindow("secondary", 20, now + 48h);
    RateLimitSnapshot live;
    live.primary = liveWindow(55, now + 2h);

    // A live reading replaces the stored quota as a whole. Its missing secondary window stays
    // missing rather than being filled from the stored one.
    const auto fromLive = CodexForecastQuotaSelection::make(live, stored);
    ASSERT_TRUE(fromLive.primary.has_value());
    EXPECT_EQ(fromLive.primary->usedPercent, 55);
    EXPECT_FALSE(fromLive.secondary.has_value()) << "a window the live reading lacks stays absent";

    const auto fromStored = CodexForecastQuotaSelection::make(std::nullopt, stored);
    EXPECT_EQ(fromStored.primary->usedPercent, 10);
    EXPECT_EQ(fromStored.secondary->resetsAt, now + 48h);

    // With neither source the selection equals a default-constructed one.
    EXPECT_EQ(CodexForecastQuotaSelection::make(std::nullopt, std::nullopt), CodexForecastQuotaSelection{});
}

TEST_F(ForecastModelTest, CodexCardRowsEmptyTextAndPaceLine) {
    struct Case {
        const char* name;
        bool hasPrimary;
        bool hasSecondary;
        std::optional<double> primaryRate;
        std::optional<double> secondaryRate;
        int rows;
        bool empty;
        std::optional<std::string> pace;
    };
    // Rows equal the windows present. Pace shows a rate times 60 per hour with one decimal and a
    // sign: −0.01 → −0.6, 0.02 → +1.2, 0.0006 → +0.036 → +0.0. A rate of 0.0005 shows no pace.
    // Without a 5-hour window the 7-day rate is used, and a rate with no window shows nothing.
    const Case cases[] = {
        {"both windows, no rates", true, true, std::nullopt, std::nullopt, 2, false, std::nullopt},
        {"neither window", false, false, 0.5, std::nullopt, 0, true, std::nullopt},
        {"rate at the threshold shows no pace", true, true, 0.0005, std::nullopt, 2, false, std::nullopt},
        {"rate just above shows +0.0", true, false, 0.0006, std::nullopt, 1, false, "Pace ~+0.0%/hr"},
        {"negative rate", true, false, -0.01, std::nullopt, 1, false, "Pace ~-0.6%/hr"},
        {"5-hour rate without a 5-hour window uses the 7-day one", false, true, 0.5, 0.02, 1, false,
         "Pace ~+1.2%/hr"},
        {"5-hour rate without a 5-hour window and no 7-day rate", false, true, 0.5, std::nullopt, 1, false,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ForecastInputs inputs;
        inputs.enabledProviders = {"codex"};
        CodexQuotaSnapshot stored;
        if (c.hasPrimary) {
            stored.primary = storedWindow("primary", 30, now + 3h);
        }
        if (c.hasSecondary) {
            stored.secondary = storedWindow("secondary", 40, now + 72h);
        }
        if (c.primaryRate) {
            // Burn rates are keyed by the window's bucket name.
            stored.burn["primary"] = CodexBurnRate{*c.primaryRate, 5};
        }
        if (c.secondaryRate) {
            stored.burn["secondary"] = CodexBurnRate{*c.secondaryRate, 5};
        }
        inputs.codexQuota = stored;
        const auto card = ForecastSection::codexCard(inputs);
        EXPECT_EQ(card.label, "Codex");
        EXPECT_EQ(static_cast<int>(card.rows.size()), c.rows);
        EXPECT_EQ(card.isEmpty, c.empty);
        EXPECT_EQ(card.paceText, c.pace);
        EXPECT_FALSE(card.tooltip.has_value());
    }
}

// With a live reading the windows are live, but each row's burn rate is still looked up in the
// stored map by bucket. "secondary" has no entry there, so the 7-day row has none.
TEST_F(ForecastModelTest, RowBurnRatesAlwaysComeFromTheStoredBucket) {
    ForecastInputs inputs;
    inputs.enabledProviders = {"codex"};
    CodexQuotaSnapshot stored;
    stored.burn["primary"] = CodexBurnRate{0.3, 4};
    inputs.codexQuota = stored;
    RateLimitSnapshot live;
    live.primary = liveWindow(20, now + 4h);
    live.secondary = liveWindow(50, now + 90h);
    inputs.liveCodexRateLimits = live;
    const auto card = ForecastSection::codexCard(inputs);
    ASSERT_EQ(card.rows.size(), 2u);
    EXPECT_EQ(card.rows[0].title, "5-hour");
    EXPECT_EQ(card.rows[0].burn, (CodexBurnRate{0.3, 4}));
    EXPECT_EQ(card.rows[1].title, "7-day");
    EXPECT_FALSE(card.rows[1].burn.has_value());
    EXPECT_TRUE(card.isEmpty == false);
    // The sign-in text is filled in even when the card is not empty.
    EXPECT_EQ(card.emptyText, "Sign in via codex CLI to see live 5h / 7d quota.");
}

// A two-hour-old block five hours long gives 2h / 5h = 40% elapsed and 3h left. The override makes
// the row render as used, so remaining mode still shows 40%. The tooltip joins the block's models
// with " · ".
TEST_F(ForecastModelTest, ClaudeCardFallsBackToTheBillingBlock) {
    BillingBlocks::Block block;
    block.startTime = now - 2h;
    block.endTime = block.startTime + 5h;
    block.isActive = true;
    block.models = {"claude-opus-4", "claude-haiku-4-5"};
    BillingBlocks::Snapshot blocks;
    blocks.currentBlock = block;

    ForecastInputs inputs;
    inputs.enabledProviders = {"claude"};
    inputs.blocks = blocks;
    auto card = ForecastSection::claudeCard(inputs, now);
    ASSERT_EQ(card.rows.size(), 1u);
    EXPECT_EQ(card.tooltip, "claude-opus-4 · claude-haiku-4-5");
    EXPECT_EQ(card.rows[0].displayModeOverride, ForecastDisplayMode::used);
    const auto state = QuotaProgressRow::render(card.rows[0], ForecastDisplayMode::remaining, now);
    EXPECT_EQ(state.percentText, "40%") << "the block's elapsed part in either display mode";
    EXPECT_EQ(state.trailingText, "resets in 3h 0m");
    EXPECT_FALSE(card.paceText.has_value());

    // An inactive block reads 100% and alerts. With a burn rate, its third field appears as
    // dollars per hour in the pace text.
    blocks.currentBlock->isActive = false;
    blocks.burnRate = BillingBlocks::BurnRate{1500, 300, 2.5};
    inputs.blocks = blocks;
    card = ForecastSection::claudeCard(inputs, now);
    const auto ended = QuotaProgressRow::render(card.rows[0], ForecastDisplayMode::used, now);
    EXPECT_EQ(ended.percentText, "100%");
    EXPECT_TRUE(ended.alert);
    ASSERT_TRUE(card.paceText.has_value());
    EXPECT_TRUE(card.paceText->starts_with("Pace ~$2.50/hr · ~")) << *card.paceText;

    // A block starting ten minutes from now shows 0%, not a negative share.
    blocks.currentBlock->isActive = true;
    blocks.currentBlock->startTime = now + 10min;
    inputs.blocks = blocks;
    card = ForecastSection::claudeCard(inputs, now);
    EXPECT_EQ(QuotaProgressRow::render(card.rows[0], ForecastDisplayMode::used, now).percentText, "0%");
}

// With neither usage windows nor a block the card is empty and carries the Claude Code hint.
TEST_F(ForecastModelTest, ClaudeUsageWindowsWinOverTheBlockAndEmptyTextWithoutAny) {
    ForecastInputs inputs;
    inputs.enabledProviders = {"claude"};
    EXPECT_TRUE(ForecastSection::claudeCard(inputs, now).isEmpty);
    EXPECT_EQ(ForecastSection::claudeCard(inputs, now).emptyText,
              "Run a Claude Code session to see the active 5h block.");

    ClaudeUsageSnapshot usage;
    usage.fiveHour = ClaudeUsageSnapshot::Window{12, now + 1h};
    usage.sevenDay = ClaudeUsageSnapshot::Window{33, now + 100h};
    inputs.claudeUsage = usage;
    BillingBlocks::Snapshot blocks;
    blocks.currentBlock = BillingBlocks::Block{};
    inputs.blocks = blocks;
    // Usage windows win over the block: two rows come from them, 12% used, with no display-mode
    // override.
    const auto card = ForecastSection::claudeCard(inputs, now);
    ASSERT_EQ(card.rows.size(), 2u);
    EXPECT_EQ(card.rows[0].usedPercent, 12);
    EXPECT_FALSE(card.rows[0].displayModeOverride.has_value());
    EXPECT_EQ(card.rows[1].title, "7-day");
}

TEST_F(ForecastModelTest, CardsFollowTheFilterAndTheEnabledProviders) {
    struct Case {
        ProviderFilter filter;
        std::set<std::string> enabled;
        std::vector<std::string> providers;
    };
    // Codex comes before Claude. The all filter keeps only enabled providers, and a named filter
    // whose provider is disabled yields no card.
    const Case cases[] = {
        {ProviderFilter::all, {"codex", "claude"}, {"codex", "claude"}},
        {ProviderFilter::codex, {"codex", "claude"}, {"codex"}},
        {ProviderFilter::claude, {"codex", "claude"}, {"claude"}},
        {ProviderFilter::codex, {"claude"}, {}},
        {ProviderFilter::all, {"claude"}, {"claude"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.filter));
        ForecastInputs inputs;
        inputs.providerFilter = c.filter;
        inputs.enabledProviders = c.enabled;
        std::vector<std::string> providers;
        for (const auto& card : ForecastSection::cards(inputs, now)) {
            providers.push_back(card.provider);
        }
        EXPECT_EQ(providers, c.providers);
    }
}

TEST_F(ForecastModelTest, ProgressRowsPercentBarAlertAndTrailingText) {
    struct Case {
        const char* name;
        double used;
        std::chrono::seconds untilReset;
        std::optional<double> rate;
        ForecastDisplayMode mode;
        const char* percent;
        double fraction;
        bool alert;
        const char* trailing;
        bool estimate;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Rates here are percent per minute: 50 points left at 0.5 per minute is 100 minutes, or ~1h
    // 40m. That is shown only when it comes before the reset. 100 minutes past a 90-minute reset
    // shows the reset instead, and so does a rate of 0.001. Alert goes by the raw value: 80
    // alerts, while 79.9 rounds to "80%" and does not. Values are clamped to 0–100, NaN and
    // infinity count as 0, and remaining mode shows 100 minus used.
    const Case cases[] = {
        {"estimate in used mode", 50, 3h, 0.5, ForecastDisplayMode::used, "50%", 0.5, false,
         "hits 100% in ~1h 40m", true},
        {"estimate in remaining mode", 50, 3h, 0.5, ForecastDisplayMode::remaining, "50%", 0.5, false,
         "runs out in ~1h 40m", true},
        {"reset comes first", 50, 90min, 0.5, ForecastDisplayMode::used, "50%", 0.5, false,
         "resets in 1h 30m", false},
        {"rate at the threshold", 50, 100h, 0.001, ForecastDisplayMode::used, "50%", 0.5, false,
         "resets in 4d 4h", false},
        {"used up", 100, 3h, 0.5, ForecastDisplayMode::used, "100%", 1.0, true, "resets in 3h 0m", false},
        {"80 in remaining mode", 80, 3h, std::nullopt, ForecastDisplayMode::remaining, "20%", 0.2, true,
         "resets in 3h 0m", false},
        {"79.9 in used mode", 79.9, 3h, std::nullopt, ForecastDisplayMode::used, "80%", 0.799, false,
         "resets in 3h 0m", false},
        {"over 100 in used mode", 120, 3h, std::nullopt, ForecastDisplayMode::used, "100%", 1.0, true,
         "resets in 3h 0m", false},
        {"over 100 in remaining mode", 120, 3h, std::nullopt, ForecastDisplayMode::remaining, "0%", 0.0, true,
         "resets in 3h 0m", false},
        {"not a number counts as 0", nan, 3h, 0.5, ForecastDisplayMode::used, "0%", 0.0, false,
         "resets in 3h 0m", false},
        {"not a number in remaining mode", nan, 3h, std::nullopt, ForecastDisplayMode::remaining, "100%", 1.0,
         false, "resets in 3h 0m", false},
        {"infinity counts as 0", inf, 3h, std::nullopt, ForecastDisplayMode::used, "0%", 0.0, false,
         "resets in 3h 0m", false},
        {"reset in the past", 10, -5min, std::nullopt, ForecastDisplayMode::used, "10%", 0.1, false,
         "resets in —", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fourth field is the burn rate, filled in below only for rows that have one.
        QuotaProgressRowInput row{"5-hour", c.used, now + c.untilReset, std::nullopt, std::nullopt};
        if (c.rate) {
            row.burn = CodexBurnRate{*c.rate, 3};
        }
        const auto state = QuotaProgressRow::render(row, c.mode, now);
        EXPECT_EQ(state.percentText, c.percent);
        EXPECT_NEAR(state.fraction, c.fraction, 1e-9);
        EXPECT_EQ(state.alert, c.alert);
        EXPECT_EQ(state.trailingText, c.trailing);
        EXPECT_EQ(state.trailingIsEstimate, c.estimate);
    }
}

TEST_F(ForecastModelTest, DurationsInBothLanguages) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Zero, negative, and NaN give an em dash, and whole minutes are truncated (59 s → 0m). From a
    // day upward minutes are dropped: 86,400 + 7,200 + 180 s → 1d 2h.
    const Case cases[] = {
        {0, "—"},        {-3, "—"},        {std::numeric_limits<double>::quiet_NaN(), "—"},
        {45, "0m"},      {59, "0m"},       {3600, "1h 0m"},
        {7500, "2h 5m"}, {86400, "1d 0h"}, {86400 + 7200 + 180, "1d 2h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(QuotaProgressRow::formatRemaining(c.seconds), c.text);
    }
    // Far beyond any real reset, still a text and no overflow.
    EXPECT_FALSE(QuotaProgressRow::formatRemaining(1e300).empty());

    // In Chinese the phrase wraps the duration ("—后重置", "…将达 100%"), while the duration keeps its
    // h and m units.
    ActiveLanguage::set(Language::simplifiedChinese);
    QuotaProgressRowInput row{"5 小时", 10, now - 1min, std::nullopt, std::nullopt};
    EXPECT_EQ(QuotaProgressRow::render(row, ForecastDisplayMode::used, now).trailingText, "—后重置");
    row = {"5 小时", 50, now + 3h, CodexBurnRate{0.5, 2}, std::nullopt};
    EXPECT_EQ(QuotaProgressRow::render(row, ForecastDisplayMode::used, now).trailingText, "~1h 40m将达 100%");
    EXPECT_EQ(ForecastSection::title(), "预测");
}

} // namespace
} // namespace tb
