/*
 * Tests the menu bar's pure formatting helpers. Each test feeds fixed inputs to a MenuBarSections
 * or CodexAdditionalQuotaRows function and compares the returned strings, colour names or
 * QVariantMap fields. Times are anchored to the constant `now`. Tests that print clock times pin
 * the zone to UTC with ScopedTimeZone, so results do not depend on the machine. The language is
 * global state set through ActiveLanguage. InLanguage switches it until the end of its scope, so
 * English checks in a test come before the guard is declared.
 */
#include "features/menubar/MenuBarSections.h"

#include "core/l10n/Language.h"
#include "features/menubar/CodexAdditionalQuotaRows.h"
#include "features/shared/Formatters.h"
#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>
#include <limits>

namespace tb {
namespace {

using namespace std::chrono;
using MenuBarSections::WallTime;

// 1'750'000'000 seconds after the epoch. The expectations below read it as 15 Jun 2025, 15:06:40
// UTC: now minus 10 minutes prints 14:56, and now plus a day prints Jun 16, 3:06:40 PM.
const WallTime now = WallTime(seconds(1'750'000'000));

// Runs a test body in a language and restores English.
class InLanguage {
public:
    // The guard is a plain RAII scope. Declared inside a loop body, it restores English at the end
    // of each iteration.
    explicit InLanguage(Language language) { ActiveLanguage::set(language); }
    ~InLanguage() { ActiveLanguage::set(Language::english); }
};

// The primary window is a 5-hour window (18000 s) resetting one hour after `now`. The secondary is
// a 7-day window (604800 s) resetting a day after. An empty optional leaves that window out
// entirely.
RateLimitSnapshot::Additional limit(std::string name, std::optional<double> primary,
                                    std::optional<double> secondary) {
    RateLimitSnapshot::Additional additional;
    additional.limitName = std::move(name);
    if (primary) {
        additional.primary = RateLimitSnapshot::Window{*primary, 18000, now + hours(1)};
    }
    if (secondary) {
        additional.secondary = RateLimitSnapshot::Window{*secondary, 604800, now + days(1)};
    }
    return additional;
}

// Each row becomes "id=title", for example "A|primary=A 5-hour", so a whole row list can be
// compared in one EXPECT_EQ.
std::vector<std::string> ids(const std::vector<CodexAdditionalQuotaRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        out.push_back(row.id + "=" + row.title);
    }
    return out;
}

TEST(MenuBarSectionsTest, VisibleAdditionalRows) {
    using V = std::vector<std::string>;
    // Usage of 0.5 and 0.3 shows nothing, while 0.51 with 0 shows both rows. Once either window is
    // above 0.5, every window the limit has becomes a row, even one at 0.
    EXPECT_EQ(ids(CodexAdditionalQuotaRows::visibleRows({limit("A", 0.5, 0.3)})), V{});
    EXPECT_EQ(ids(CodexAdditionalQuotaRows::visibleRows({limit("A", 0.51, 0)})),
              (V{"A|primary=A 5-hour", "A|secondary=A 7-day"}));
    // With no primary window there is no primary row, only the secondary one.
    EXPECT_EQ(ids(CodexAdditionalQuotaRows::visibleRows({limit("S", std::nullopt, 10)})),
              V{"S|secondary=S 7-day"});
    // Limits are kept in input order. "x", with both windows at 0, drops out without disturbing
    // its neighbours.
    EXPECT_EQ(
        ids(CodexAdditionalQuotaRows::visibleRows({limit("A", 5, 5), limit("x", 0, 0), limit("B", 0, 9)})),
        (V{"A|primary=A 5-hour", "A|secondary=A 7-day", "B|primary=B 5-hour", "B|secondary=B 7-day"}));
    EXPECT_EQ(ids(CodexAdditionalQuotaRows::visibleRows(
                  {limit("A", 5, std::nullopt), limit("A", 5, std::nullopt)})),
              (V{"A|primary=A 5-hour", "A|primary=A 5-hour"}))
        << "duplicates are not merged";
    // Only the unit words of the titles change. The limit name and the row ids stay as given.
    InLanguage chinese(Language::simplifiedChinese);
    EXPECT_EQ(ids(CodexAdditionalQuotaRows::visibleRows({limit("A", 5, 5)})),
              (V{"A|primary=A 5 小时", "A|secondary=A 7 天"}));
}

// The cases fit the ratio used/100 divided by the elapsed share of the window, where the elapsed
// share is (duration - untilReset) / duration. For example, 50 used with 9000 of 18000 s left
// gives 0.5 / 0.5 = 1.0.
TEST(MenuBarSectionsTest, PaceRatio) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double used, duration, untilReset;
        std::optional<double> expected;
    };
    // A reset 9000 s in the past means an elapsed share of 27000/18000 = 1.5, so the ratio is 0.5
    // / 1.5, about 0.333. A reset further away than one window, a zero length, zero elapsed or any
    // NaN gives no ratio.
    const Case cases[] = {
        {50, 18000, 9000, 1.0},               // exactly on pace
        {25, 18000, 9000, 0.5},               //
        {50, 18000, 19000, std::nullopt},     // reset more than a window ahead
        {50, 0, 9000, std::nullopt},          // no window length
        {50, 18000, 18000, std::nullopt},     // nothing elapsed
        {50, 18000, -9000, 50.0 / 100 / 1.5}, // reset passed: the fraction exceeds 1
        {50, nan, 9000, std::nullopt},
        {50, 18000, nan, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto ratio = MenuBarSections::paceRatio(c.used, c.duration, c.untilReset);
        // ASSERT ends the loop at the first case whose presence differs. That way *c.expected is
        // only read when both sides hold a value.
        ASSERT_EQ(ratio.has_value(), c.expected.has_value())
            << c.used << " " << c.duration << " " << c.untilReset;
        if (ratio) {
            EXPECT_DOUBLE_EQ(*ratio, *c.expected);
        }
    }
    // A passed reset is labelled with no time left; on pace reads neutral.
    const auto onPace = MenuBarSections::paceLabel(50, 18000, now + seconds(9000), now);
    ASSERT_TRUE(onPace);
    EXPECT_EQ(onPace->severity, QuotaPaceLabel::Severity::neutral);
}

TEST(MenuBarSectionsTest, ClaudeErrorHints) {
    struct Case {
        const char* error;
        const char* hint;
    };
    // Each hint is reached both from a full error message and from a bare case name such as
    // "noCredentials". The last two cases fall back to the generic hint.
    const Case cases[] = {
        {"No Claude Code credentials found (run `claude login`)",
         "Sign in with `claude login`, or disable live quotas in Settings"},
        {"noCredentials", "Sign in with `claude login`, or disable live quotas in Settings"},
        {"Claude token lacks the user:profile scope",
         "Claude token missing `user:profile` scope — re-run `claude login`"},
        {"insufficientScope", "Claude token missing `user:profile` scope — re-run `claude login`"},
        {"Claude token rejected (expired or revoked)", "Claude token rejected — re-run `claude login`"},
        {"unauthorized", "Claude token rejected — re-run `claude login`"},
        {"Anthropic /usage rate-limited (HTTP 429); retry in ~120s",
         "Anthropic rate-limited the /usage endpoint — backing off, will retry automatically"},
        {"rateLimited", "Anthropic rate-limited the /usage endpoint — backing off, will retry automatically"},
        {"user:profile and HTTP 429", "Claude token missing `user:profile` scope — re-run `claude login`"},
        {"RATELIMITED", "Live Claude quotas unavailable (hover for details)"},
        {"HTTP 500: <html>oops</html>", "Live Claude quotas unavailable (hover for details)"},
    };
    // "user:profile and HTTP 429" gets the scope hint, so the scope match is tried before the
    // rate-limit match. "RATELIMITED" gets the generic hint while "rateLimited" does not, so the
    // match depends on letter case.
    for (const Case& c : cases) {
        EXPECT_EQ(MenuBarSections::claudeErrorHint(c.error), c.hint) << c.error;
    }
    // In Chinese, "HTTP 429" on its own is enough to select the rate-limit hint.
    InLanguage chinese(Language::simplifiedChinese);
    EXPECT_EQ(MenuBarSections::claudeErrorHint("HTTP 429"),
              "Anthropic 对 /usage 接口限速了，已自动延迟下次轮询");
}

TEST(MenuBarSectionsTest, CooldownDurations) {
    struct Case {
        double seconds;
        const char* en;
        const char* zh;
    };
    // Seconds are rounded up first: 59.2 becomes 60, so "1 min", and 0.4 becomes "1s". A rounded
    // value of 60 or more is shown in minutes, also rounded up, so 61 and 90.5 both read "2 min".
    // Negative values and NaN read "0s".
    const Case cases[] = {
        {90.5, "2 min", "2 分钟"},
        {61, "2 min", "2 分钟"},
        {60, "1 min", "1 分钟"},
        {59.2, "1 min", "1 分钟"},
        {59, "59s", "59 秒"},
        {1, "1s", "1 秒"},
        {0.4, "1s", "1 秒"},
        {-3, "0s", "0 秒"},
        {std::numeric_limits<double>::quiet_NaN(), "0s", "0 秒"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MenuBarSections::cooldownDurationLabel(c.seconds), c.en) << c.seconds;
        // The guard is scoped to one iteration, so the English check of the next case runs in
        // English again.
        InLanguage chinese(Language::simplifiedChinese);
        EXPECT_EQ(MenuBarSections::cooldownDurationLabel(c.seconds), c.zh) << c.seconds;
    }
}

TEST(MenuBarSectionsTest, BackOffNotice) {
    test::ScopedTimeZone zone("UTC");
    const WallTime reading = now - minutes(10); // 14:56:40 UTC
    EXPECT_EQ(MenuBarSections::claudeRateLimitNotice(now + seconds(90) + milliseconds(500), reading, now),
              "Claude live quota API rate limited, retry in 2 min · updated 2:56\u202fPM");
    // With no reading time, the "· updated" part is left off.
    EXPECT_EQ(MenuBarSections::claudeRateLimitNotice(now + seconds(59), std::nullopt, now),
              "Claude live quota API rate limited, retry in 59s");
    // No notice is given once the retry time is not after `now`.
    EXPECT_EQ(MenuBarSections::claudeRateLimitNotice(now, reading, now), std::nullopt);
    InLanguage chinese(Language::simplifiedChinese);
    // The Chinese form uses seconds for 30 s and a 24-hour clock for the same reading, 14:56.
    EXPECT_EQ(MenuBarSections::claudeRateLimitNotice(now + seconds(30), reading, now),
              "Claude live quota 接口被限速，约 30 秒后重试 · 上次更新 14:56");
}

TEST(MenuBarSectionsTest, ResetCardsLabels) {
    test::ScopedTimeZone zone("UTC");
    const auto tomorrow = now + days(1);
    const auto nextWeek = now + days(7);
    using Detail = CodexResetCreditsSnapshot::DetailStatus;
    struct Case {
        CodexResetCreditsSnapshot snapshot;
        const char* count;
        const char* color;
        const char* detail;
        const char* help;
    };
    // Each snapshot is {captured at, card count, expirations, detail status}. A zero or negative
    // count reads as no active cards in secondary colour. countOnly shows the count but no expiry
    // detail.
    const Case cases[] = {
        {{now, 0, {}, Detail::complete},
         "No active cards",
         "secondary",
         "No active cards",
         "No active cards"},
        {{now, -2, {}, Detail::complete},
         "No active cards",
         "secondary",
         "No active cards",
         "No active cards"},
        {{now, 3, {}, Detail::countOnly},
         "3 available",
         "blue",
         "Expiration times unavailable",
         "Expiration times unavailable"},
        {{now, 2, {{std::nullopt, nextWeek}, {std::nullopt, tomorrow}}, Detail::complete},
         "2 available",
         "blue",
         "Next expires Jun 16, 2025, 3:06\u202fPM",
         "Available reset-card expirations:\n- Jun 16, 2025, 3:06:40\u202fPM\n- Jun 22, 2025, "
         "3:06:40\u202fPM"},
        {{now, 0, {{std::nullopt, tomorrow}}, Detail::complete},
         "No active cards",
         "secondary",
         "Next expires Jun 16, 2025, 3:06\u202fPM",
         "Available reset-card expirations:\n- Jun 16, 2025, 3:06:40\u202fPM"},
    };
    // The two expirations are listed as next week, then tomorrow. The detail still names tomorrow,
    // with minutes only, and the help lists both in date order with seconds. So the list is sorted
    // before use.
    for (const Case& c : cases) {
        const QVariantMap row = MenuBarSections::resetCreditsRow(c.snapshot);
        EXPECT_EQ(row["countText"].toString().toStdString(), c.count);
        EXPECT_EQ(row["countColor"].toString().toStdString(), c.color);
        EXPECT_EQ(row["detailText"].toString().toStdString(), c.detail);
        EXPECT_EQ(row["help"].toString().toStdString(), c.help);
    }
    // The last English case shows that count and detail are derived separately: a count of 0 still
    // reports an expiry. The Chinese form prints the date with a 24-hour time.
    InLanguage chinese(Language::simplifiedChinese);
    const QVariantMap row =
        MenuBarSections::resetCreditsRow({now, 2, {{std::nullopt, tomorrow}}, Detail::complete});
    EXPECT_EQ(row["countText"].toString().toStdString(), "剩余 2 次");
    EXPECT_EQ(row["detailText"].toString().toStdString(), "最近 2025年6月16日 15:06 过期");
}

TEST(MenuBarSectionsTest, BlockRowFormatsAndColours) {
    struct MinutesCase {
        std::int64_t minutes;
        const char* text;
    };
    // Zero minutes after a whole hour are dropped ("2h"), and under an hour only minutes show.
    // Zero reads "0m", not an empty string.
    for (const MinutesCase& c :
         {MinutesCase{95, "1h 35m"}, {60, "1h"}, {59, "59m"}, {0, "0m"}, {120, "2h"}, {90, "1h 30m"}}) {
        EXPECT_EQ(MenuBarSections::formatMinutes(c.minutes), c.text);
    }
    struct ColourCase {
        double value;
        const char* colour;
    };
    // The thresholds are: below 0.6 green, from 0.6 up to but not including 0.85 orange, and 0.85
    // and above red.
    for (const ColourCase& c : {ColourCase{0.599, "green"},
                                {0.6, "orange"},
                                {0.849, "orange"},
                                {0.85, "red"},
                                {1.0, "red"},
                                {0, "green"}}) {
        EXPECT_EQ(MenuBarSections::progressColor(c.value), c.colour) << c.value;
    }
    struct ProjectionCase {
        double cost, projected;
        const char* colour;
    };
    // Against a cost of 2, a projection of 2.99 (1.495 times) is green, 3.00 (1.5 times) is orange
    // and 6.00 (3 times) is red. A cost of 0 or less gives green whatever the projection. The tiny
    // 0.00005 against 0.0002 reads orange, not red.
    for (const ProjectionCase& c : {ProjectionCase{2.00, 2.99, "green"},
                                    {2.00, 3.00, "orange"},
                                    {2.00, 6.00, "red"},
                                    {0, 1000, "green"},
                                    {-1, 5, "green"},
                                    {0.00005, 0.0002, "orange"}}) {
        EXPECT_EQ(MenuBarSections::projectionColor(c.cost, c.projected), c.colour)
            << c.cost << " " << c.projected;
    }
}

TEST(MenuBarSectionsTest, BlockRowProgressAndLines) {
    BillingBlocks::Block block;
    block.isActive = true;
    struct Case {
        seconds ago;
        const char* percent;
        const char* colour;
    };
    // The percentage is the elapsed share of the 5-hour block: 2 h is 40%, 3 h is 60%, 4 h 15 min
    // is 85%, 6 h is capped at 100%, and a start one minute in the future reads 0%. The colour
    // follows progressColor for that share.
    const Case cases[] = {
        {hours(2), "40%", "green"}, {hours(3), "60%", "orange"},  {hours(4) + minutes(15), "85%", "red"},
        {hours(6), "100%", "red"},  {-minutes(1), "0%", "green"},
    };
    for (const Case& c : cases) {
        block.startTime = now - c.ago;
        const QVariantMap row = MenuBarSections::claude5hRow(block, std::nullopt, std::nullopt, "en", now);
        EXPECT_EQ(row["percentText"].toString().toStdString(), c.percent) << c.ago.count();
        EXPECT_EQ(row["progressColor"].toString().toStdString(), c.colour) << c.ago.count();
    }

    // An ended block has a hollow circle, a secondary colour and the "last" state. It reads 100%
    // even though it started only 30 minutes ago.
    BillingBlocks::Block ended;
    ended.isActive = false;
    ended.startTime = now - minutes(30);
    ended.costUSD = 2;
    // The four counts add up to 4,250,000 tokens, shown as "4.2M".
    ended.tokenCounts = {1'000'000, 200'000, 50'000, 3'000'000};
    // With no projection, the burn text shows the rate 1.234 as "$1.23/h" and the projection text
    // stays empty.
    QVariantMap row =
        MenuBarSections::claude5hRow(ended, BillingBlocks::BurnRate{0, 0, 1.234}, std::nullopt, "en", now);
    EXPECT_EQ(row["symbol"].toString(), "circle");
    EXPECT_EQ(row["symbolColor"].toString(), "secondary");
    EXPECT_EQ(row["stateText"].toString().toStdString(), "5h block · last");
    EXPECT_EQ(row["percentText"].toString(), "100%");
    EXPECT_EQ(row["progressColor"].toString(), "red");
    EXPECT_EQ(row["burnText"].toString().toStdString(), "· $1.23/h");
    EXPECT_EQ(row["projectionText"].toString(), "");
    EXPECT_EQ(row["tokensText"].toString().toStdString(), "4.2M");

    // The "1h 35m left" comes from the projection's 95, not from the block start one hour ago. A
    // projected 6 against a cost of 2 is three times, so red.
    block.startTime = now - hours(1);
    block.costUSD = 2;
    row = MenuBarSections::claude5hRow(block, BillingBlocks::BurnRate{0, 0, 1.5},
                                       BillingBlocks::Projection{0, 6, 95}, "en", now);
    EXPECT_EQ(row["symbol"].toString(), "circle.fill");
    EXPECT_EQ(row["stateText"].toString().toStdString(), "5h block · active");
    EXPECT_EQ(row["projectionText"].toString().toStdString(), "→ " + Formatters::currencyUSD(6));
    EXPECT_EQ(row["projectionColor"].toString(), "red");
    EXPECT_EQ(row["timeLeftText"].toString().toStdString(), "· 1h 35m left");
    EXPECT_EQ(row["burnText"].toString(), "") << "the burn rate gives way to the projection";
}

TEST(MenuBarSectionsTest, ScanStatusBar) {
    struct Case {
        std::int64_t completed, total;
        double value;
        const char* count;
    };
    // Progress is completed over total, clamped to 0..1: 12/10 gives 1 and -1/10 gives 0. The
    // count text prints the raw numbers. A total of 0 gives progress 0 and drops the "/total"
    // part.
    const Case cases[] = {
        {0, 0, 0, "0 files processed"},
        {3, 10, 0.3, "3/10 files processed"},
        {12, 10, 1, "12/10 files processed"},
        {-1, 10, 0, "-1/10 files processed"},
    };
    for (const Case& c : cases) {
        ScanProgress progress;
        progress.completedFiles = c.completed;
        progress.totalFiles = c.total;
        const QVariantMap scan = MenuBarSections::scanStatus(progress);
        EXPECT_DOUBLE_EQ(scan["progress"].toDouble(), c.value) << c.completed << "/" << c.total;
        EXPECT_EQ(scan["countText"].toString().toStdString(), c.count);
        EXPECT_EQ(scan["fileText"].toString(), "");
    }
    // No progress at all hides the row.
    EXPECT_FALSE(MenuBarSections::scanStatus(std::nullopt)["visible"].toBool());
    ScanProgress withFile;
    // The file name is shown as given, behind a localized label.
    withFile.currentFile = "rollout-2025-06-15.jsonl";
    EXPECT_EQ(MenuBarSections::scanStatus(withFile)["fileText"].toString().toStdString(),
              "Current file: rollout-2025-06-15.jsonl");
    InLanguage chinese(Language::simplifiedChinese);
    EXPECT_EQ(MenuBarSections::scanStatus(withFile)["fileText"].toString().toStdString(),
              "当前文件：rollout-2025-06-15.jsonl");
    EXPECT_EQ(MenuBarSections::scanStatus(withFile)["title"].toString().toStdString(), "正在扫描本地记录");
}

TEST(MenuBarSectionsTest, ProviderCardHeadline) {
    ProviderStats stats;
    stats.eventCount = 3;
    stats.last7dValueUSD = 12.5;
    stats.last7dTokens = 4'250'000;
    stats.last7dSessionCount = 1;
    stats.last30dValueUSD = 40;
    stats.last30dTokens = 12'000;
    stats.last30dSessionCount = 9;
    // The window picks which stats are shown: 7 days here, 30 days below. The session text does
    // not switch to a singular form for 1.
    QVariantMap card = MenuBarSections::providerCard("Codex", "blue", stats, HeadlineWindow::last7d, "en");
    // 4,250,000 tokens read "4.2M" and 12,000 read "12K".
    EXPECT_EQ(card["sessionText"].toString(), "1 sessions");
    EXPECT_EQ(card["windowLabel"].toString().toStdString(), "Last 7 days · API equivalent");
    EXPECT_EQ(card["valueText"].toString().toStdString(), Formatters::currencyUSD(12.5));
    EXPECT_EQ(card["tokenText"].toString().toStdString(), "· 4.2M tokens");
    EXPECT_EQ(card["valueColor"].toString(), "primary");

    card = MenuBarSections::providerCard("Codex", "blue", stats, HeadlineWindow::last30d, "en");
    EXPECT_EQ(card["sessionText"].toString(), "9 sessions");
    EXPECT_EQ(card["windowLabel"].toString().toStdString(), "Last 30 days · API equivalent");
    EXPECT_EQ(card["tokenText"].toString().toStdString(), "· 12K tokens");

    {
        // English token units under a Chinese interface.
        InLanguage chinese(Language::simplifiedChinese);
        // The interface is Chinese while the locale argument is "en_US". The unit word comes from
        // the Chinese strings, "Token", and the abbreviated number keeps its "M".
        card = MenuBarSections::providerCard("Claude", "orange", stats, HeadlineWindow::last7d, "en_US");
        EXPECT_EQ(card["tokenText"].toString().toStdString(), "· 4.2M Token");
        EXPECT_EQ(card["windowLabel"].toString().toStdString(), "近 7 天 · 按 API 计费");
    }

    // An event count of 0 switches the card to its empty look, even though the window fields still
    // hold values.
    stats.eventCount = 0;
    card = MenuBarSections::providerCard("Claude", "orange", stats, HeadlineWindow::last7d, "en");
    EXPECT_EQ(card["sessionText"].toString(), "no data yet");
    EXPECT_EQ(card["sessionColor"].toString(), "tertiary");
    EXPECT_EQ(card["sessionHelp"].toString(), "");
    EXPECT_EQ(card["valueColor"].toString(), "secondary");
    EXPECT_EQ(card["tokenText"].toString(), "");
}

TEST(MenuBarSectionsTest, UpdateBadgeTexts) {
    QVariantMap badge = MenuBarSections::updateBadge(std::string("1.4.0"));
    EXPECT_EQ(badge["help"].toString(), "Install Tallybrook 1.4.0");
    EXPECT_EQ(badge["accessibleName"].toString(), "Update to 1.4.0");
    // A missing version and an empty one both give the generic texts.
    for (const auto& none : {std::optional<std::string>(), std::optional<std::string>("")}) {
        badge = MenuBarSections::updateBadge(none);
        EXPECT_EQ(badge["help"].toString(), "Install the available update");
        EXPECT_EQ(badge["accessibleName"].toString(), "Update available");
    }
}

} // namespace
} // namespace tb
