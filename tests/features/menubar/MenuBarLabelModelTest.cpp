/*
 * Checks MenuBarLabelModel, which turns quota readings into the short tray label: one Row per
 * shown provider, holding its tag, the primary or five-hour figure, then the secondary or weekly
 * one. format turns one used percent into rounded, clamped text in used or remaining mode. rows
 * picks each provider's source and shows dashes for missing windows and for windows whose reset
 * has passed. nextExpiry gives the earliest reset still ahead among shown windows, the next moment
 * the label's figures change.
 */
#include "features/menubar/MenuBarLabelModel.h"

#include <gtest/gtest.h>
#include <limits>

namespace tb {
namespace {

using namespace std::chrono;
using Mode = SettingsStore::QuotaDisplayMode;
using Row = MenuBarLabelModel::Row;

// later is three hours after now and earlier one minute before it, so windows reset in the future
// by default and earlier marks a reset already passed.
const MenuBarLabelModel::WallTime now = MenuBarLabelModel::WallTime(seconds(1'750'000'000));
const auto later = now + hours(3);
const auto earlier = now - minutes(1);

// Each helper builds one window with an 18000-second span; the field order differs per type, and
// the helpers hide that in the cases.
RateLimitSnapshot::Window live(double used, MenuBarLabelModel::WallTime resetAt = later) {
    return {used, 18000, resetAt};
}
ClaudeUsageSnapshot::Window claude(double used, MenuBarLabelModel::WallTime resetAt = later) {
    return {used, resetAt, 18000};
}
CodexQuotaWindow stored(double used, MenuBarLabelModel::WallTime resetAt = later) {
    CodexQuotaWindow window;
    window.usedPercent = used;
    window.resetsAt = resetAt;
    return window;
}

// Used values round .5 upward and clamp to 0–100. Remaining mode rounds 100 minus the raw value,
// so 42.5 gives 43% used and 58% remaining, and 99.5 gives 100% and 1%. NaN and infinity count as
// 0% used, not 100%.
TEST(MenuBarLabelModelTest, FormatsOneUsedPercent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double used;
        Mode mode;
        const char* expected;
    };
    const Case cases[] = {
        {42, Mode::used, "42%"},       {99.5, Mode::used, "100%"},     {99.5, Mode::remaining, "1%"},
        {42.5, Mode::used, "43%"},     {42.5, Mode::remaining, "58%"}, {-3, Mode::used, "0%"},
        {-3, Mode::remaining, "100%"}, {250, Mode::used, "100%"},      {nan, Mode::used, "0%"},
        {inf, Mode::used, "0%"},       {nan, Mode::remaining, "100%"}, {0.4, Mode::used, "0%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MenuBarLabelModel::format(c.used, c.mode), c.expected) << c.used;
    }
}

// Inputs fields in order: providers shown in the panel, tracked providers, live Codex reading,
// Claude usage, stored Codex quota, and an optional display mode. A provider gets a row only when
// it is in both sets.
TEST(MenuBarLabelModelTest, RowsAndTheirSources) {
    RateLimitSnapshot liveBoth;
    liveBoth.primary = live(12);
    liveBoth.secondary = live(34);
    RateLimitSnapshot livePrimaryOnly;
    livePrimaryOnly.primary = live(12);
    CodexQuotaSnapshot storedBoth;
    storedBoth.primary = stored(56);
    storedBoth.secondary = stored(78);
    CodexQuotaSnapshot storedSecondaryOnly;
    storedSecondaryOnly.secondary = stored(78);
    ClaudeUsageSnapshot claudeBoth;
    claudeBoth.fiveHour = claude(20);
    claudeBoth.sevenDay = claude(30);
    ClaudeUsageSnapshot claudeStaleOnly;
    claudeStaleOnly.staleFiveHour = claude(90, earlier);
    claudeStaleOnly.sevenDay = claude(30);

    const std::set<std::string> both{"codex", "claude"};
    struct Case {
        const char* name;
        MenuBarLabelModel::Inputs inputs;
        std::vector<Row> expected;
    };
    // A live Codex reading is used as a whole, so a live primary is never paired with a stored
    // weekly figure; the stored quota is used only when there is no live reading. Claude's stale
    // five-hour window is skipped here. A known provider with no source still gets dashes, and
    // unknown keys such as gemini get no row. In remaining mode 12 becomes 88 and 34 becomes 66.
    const Case cases[] = {
        {"both shown",
         {both, both, liveBoth, claudeBoth, storedBoth},
         {{"CX", "12%", "34%"}, {"CC", "20%", "30%"}}},
        {"codex enabled but not in the panel",
         {{"claude"}, both, liveBoth, claudeBoth, {}},
         {{"CC", "20%", "30%"}}},
        {"claude in the panel but not tracked",
         {both, {"codex"}, liveBoth, claudeBoth, {}},
         {{"CX", "12%", "34%"}}},
        {"neither", {{}, both, liveBoth, claudeBoth, {}}, {}},
        {"unknown providers are ignored",
         {{"codex", "gemini"}, {"codex", "gemini"}, {}, {}, {}},
         {{"CX", "--", "--"}}},
        {"live without its weekly window is not mixed with the stored one",
         {{"codex"}, {"codex"}, livePrimaryOnly, {}, storedBoth},
         {{"CX", "12%", "--"}}},
        {"stored quota only without a live reading",
         {{"codex"}, {"codex"}, {}, {}, storedSecondaryOnly},
         {{"CX", "--", "78%"}}},
        {"no codex source", {{"codex"}, {"codex"}, {}, {}, {}}, {{"CX", "--", "--"}}},
        {"claude's stale five-hour window is not used",
         {{"claude"}, {"claude"}, {}, claudeStaleOnly, {}},
         {{"CC", "--", "30%"}}},
        {"no claude reading", {{"claude"}, {"claude"}, {}, {}, {}}, {{"CC", "--", "--"}}},
        {"remaining mode",
         {both, both, liveBoth, claudeBoth, {}, Mode::remaining},
         {{"CX", "88%", "66%"}, {"CC", "80%", "70%"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MenuBarLabelModel::rows(c.inputs, now), c.expected) << c.name;
    }
    // The positional form is the same function.
    EXPECT_EQ(MenuBarLabelModel::rows(both, both, liveBoth, claudeBoth, storedBoth, Mode::used, now),
              (std::vector<Row>{{"CX", "12%", "34%"}, {"CC", "20%", "30%"}}));
}

// A window whose reset has passed no longer holds its percentage: after the
// reset the tray showed the old "98%" until a new reading came, through a
// back-off or from a week-old stored quota.
TEST(MenuBarLabelModelTest, WindowsWhoseResetPassedShowDashes) {
    // The live primary reset a minute ago, the stored windows a week and a day ago, and Claude's
    // five-hour window a minute ago.
    RateLimitSnapshot liveExpired;
    liveExpired.primary = live(98, earlier);
    liveExpired.secondary = live(40);
    CodexQuotaSnapshot storedExpired;
    storedExpired.primary = stored(98, now - days(7));
    storedExpired.secondary = stored(60, now - days(1));
    ClaudeUsageSnapshot claudeExpired;
    claudeExpired.fiveHour = claude(97, earlier);
    claudeExpired.sevenDay = claude(50);
    RateLimitSnapshot liveAtReset;
    liveAtReset.primary = live(98, now);

    const std::set<std::string> codex{"codex"}, claudeOnly{"claude"};
    EXPECT_EQ(MenuBarLabelModel::rows({codex, codex, liveExpired, {}, {}}, now),
              (std::vector<Row>{{"CX", "--", "40%"}}));
    // Both stored windows have passed, so the stored quota gives only dashes.
    EXPECT_EQ(MenuBarLabelModel::rows({codex, codex, {}, {}, storedExpired}, now),
              (std::vector<Row>{{"CX", "--", "--"}}));
    EXPECT_EQ(MenuBarLabelModel::rows({claudeOnly, claudeOnly, {}, claudeExpired, {}}, now),
              (std::vector<Row>{{"CC", "--", "50%"}}));
    // The reset instant itself has not passed.
    EXPECT_EQ(MenuBarLabelModel::rows({codex, codex, liveAtReset, {}, {}}, now),
              (std::vector<Row>{{"CX", "98%", "--"}}));
}

// Only shown windows still ahead count. Claude's weekly reset has already passed, so with both
// providers shown the answer is Claude's five-hour reset in 30 minutes. Without Claude it is the
// Codex primary at two hours; the three-day weekly reset is later than both.
TEST(MenuBarLabelModelTest, NextExpiryIsTheEarliestShownResetAhead) {
    RateLimitSnapshot codexLive;
    codexLive.primary = live(10, now + hours(2));
    codexLive.secondary = live(10, now + days(3));
    ClaudeUsageSnapshot claudeUsage;
    claudeUsage.fiveHour = claude(10, now + minutes(30));
    claudeUsage.sevenDay = claude(10, earlier);
    const std::set<std::string> both{"codex", "claude"};

    EXPECT_EQ(MenuBarLabelModel::nextExpiry({both, both, codexLive, claudeUsage, {}}, now),
              now + minutes(30));
    // Claude not shown: only Codex's windows count.
    EXPECT_EQ(MenuBarLabelModel::nextExpiry({{"codex"}, both, codexLive, claudeUsage, {}}, now),
              now + hours(2));
    // An empty Claude reading has no reset to offer, giving nullopt.
    EXPECT_EQ(MenuBarLabelModel::nextExpiry({{"claude"}, {"claude"}, {}, ClaudeUsageSnapshot{}, {}}, now),
              std::nullopt);
}

} // namespace
} // namespace tb
