/*
 * Checks the localized strings in both supported languages by setting the active language, which
 * the text functions read, before each call. The table test pins exact wording along with plural,
 * rounding and sign rules. Later tests pin that one helper matches another and that help
 * paragraphs avoid macOS-only terms. The last two pin how the token-unit setting in a settings
 * domain picks the locale for compact token counts. Each test may switch language freely because
 * the fixture restores English afterwards.
 */
#include "core/l10n/L10n.h"

#include "core/env/SettingsDomain.h"
#include "core/l10n/Language.h"
#include "core/l10n/TokenFormatLocale.h"
#include "support/TempDir.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace tb {
namespace {

// Short aliases keep most rows of the case table on one line.
constexpr Language en = Language::english;
constexpr Language zh = Language::simplifiedChinese;

// Every test leaves the process in English, as it starts.
class L10nTest : public ::testing::Test {
protected:
    // Restores English so that a test ending in Chinese cannot change what later tests see,
    // including the one that expects English at start.
    void TearDown() override { ActiveLanguage::set(Language::english); }
};

// One row of the table: name is streamed into the failure message, and text is a deferred call run
// only after the loop has set language.
struct TextCase {
    const char* name;
    Language language;
    // A callable instead of a string, because evaluating the text while building the vector would
    // use whatever language was active then, English, for every row.
    std::function<std::string()> text;
    std::string expected;
};

// Counts are printed without digit grouping, so 1234 stays "1234" in both languages. Money keeps
// two decimals, 3.14159 giving $3.14 and 0.005 rounding up to $0.01. Composition shares round to
// whole percent, 62.4 to 62 and 99.6 to 100, and -5.6pp becomes -6pp.
TEST_F(L10nTest, TextsInBothLanguages) {
    using namespace L10n;
    // litellmUpdated uses the singular only for 1, so 0 reads "0 models". A total of 0 in
    // scanProgressSummary drops the "/total" part. An empty or absent version in the badge texts
    // falls back to generic wording, and the second argument of claudeRateLimitedRetryIn appends
    // an "updated" part. trendsDeltaPriorMonth rounds to a whole percent with an explicit sign:
    // -3.4 gives -3, 12.6 gives +13 and -0.0 gives +0. forecastPaceCodex keeps one decimal, so
    // 2.25 shows as 2.2.
    const std::vector<TextCase> cases = {
        {"litellm 0", en, [] { return litellmUpdated(0); }, "Updated 0 models from LiteLLM."},
        {"disk full", en, [] { return databaseDiskFull("/home/u/.local/share/Tallybrook"); },
         "The disk holding the data folder /home/u/.local/share/Tallybrook is full, so new usage is not "
         "being "
         "saved. Free some space on that disk; the next scan saves what was missed."},
        {"disk full zh", zh, [] { return databaseDiskFull("/home/u/.local/share/Tallybrook"); },
         "数据文件夹 /home/u/.local/share/Tallybrook 所在的磁盘已满，新的用量没有被保存。"
         "请在该磁盘上腾出空间，下次扫描会补上未保存的用量。"},
        {"write failed", en, [] { return databaseWriteFailed("/d", StorageFailureReason::ioError); },
         "Tallybrook can't save to its data folder /d (the disk reported a read or write error), so new "
         "usage "
         "is not being saved. Check that the disk and the folder can be written; the next scan saves what "
         "was "
         "missed."},
        {"write failed zh", zh, [] { return databaseWriteFailed("/d", StorageFailureReason::readOnly); },
         "Tallybrook 无法写入数据文件夹 /d（数据库变成了只读），新的用量没有被保存。"
         "请检查该磁盘和文件夹是否可用、可写，下次扫描会补上未保存的用量。"},
        {"damaged", en,
         [] { return databaseDamaged("/d/t.sqlite", false, "database disk image is malformed"); },
         "The database file /d/t.sqlite is damaged (database disk image is malformed); nothing more is "
         "written "
         "to it. Quit and reopen Tallybrook to set it aside and rebuild it from the session logs."},
        {"damaged zh", zh, [] { return databaseDamaged("/d/t.sqlite", true, "file is not a database"); },
         "数据库文件 /d/t.sqlite 已损坏（它已不是数据库文件），不再向其写入。请退出并重新打开 Tallybrook，"
         "它会把该文件移到一旁并从会话日志重新建立数据库。"},
        {"set aside", en, [] { return databaseSetAside("/d/tallybrook.sqlite.corrupt-20260101T000000Z"); },
         "The database was damaged, so Tallybrook built a new one from the agents' logs. The damaged file "
         "was "
         "kept as /d/tallybrook.sqlite.corrupt-20260101T000000Z."},
        {"set aside zh", zh, [] { return databaseSetAside("/d/x.corrupt"); },
         "数据库已损坏，Tallybrook 已从代理日志重新建立了数据库。损坏的文件保留为 /d/x.corrupt。"},
        {"litellm 1", en, [] { return litellmUpdated(1); }, "Updated 1 model from LiteLLM."},
        {"litellm 2", en, [] { return litellmUpdated(2); }, "Updated 2 models from LiteLLM."},
        {"litellm zh", zh, [] { return litellmUpdated(1); }, "已通过 LiteLLM 更新 1 个模型。"},
        {"scan no total", en, [] { return scanProgressSummary(3, 0); }, "3 files processed"},
        {"scan total", en, [] { return scanProgressSummary(3, 10); }, "3/10 files processed"},
        {"scan no total zh", zh, [] { return scanProgressSummary(3, 0); }, "已处理 3 个文件"},
        {"scan total zh", zh, [] { return scanProgressSummary(3, 10); }, "已处理 3/10 个文件"},
        {"badge empty", en, [] { return updateBadgeTitle(std::string()); }, "Update available"},
        {"badge absent", en, [] { return updateBadgeTitle(std::nullopt); }, "Update available"},
        {"badge version", en, [] { return updateBadgeTitle("1.4.0"); }, "Update to 1.4.0"},
        {"badge empty zh", zh, [] { return updateBadgeTitle(std::string()); }, "有可用更新"},
        {"badge version zh", zh, [] { return updateBadgeTitle("1.4.0"); }, "更新到 1.4.0"},
        {"badge help empty", en, [] { return updateBadgeHelp(std::string()); },
         "Install the available update"},
        {"badge help version", en, [] { return updateBadgeHelp("1.4.0"); }, "Install Tallybrook 1.4.0"},
        {"badge help zh", zh, [] { return updateBadgeHelp("1.4.0"); }, "安装 Tallybrook 1.4.0"},
        {"retry", en, [] { return claudeRateLimitedRetryIn("5m"); },
         "Claude live quota API rate limited, retry in 5m"},
        {"retry updated", en, [] { return claudeRateLimitedRetryIn("5m", "10:42"); },
         "Claude live quota API rate limited, retry in 5m · updated 10:42"},
        {"retry zh", zh, [] { return claudeRateLimitedRetryIn("5分"); },
         "Claude live quota 接口被限速，约 5分后重试"},
        {"retry updated zh", zh, [] { return claudeRateLimitedRetryIn("5分", "10:42"); },
         "Claude live quota 接口被限速，约 5分后重试 · 上次更新 10:42"},
        {"delta 0", en, [] { return trendsDeltaPriorMonth(0); }, "(Δ vs prior 30d +0%)"},
        {"delta -3.4", en, [] { return trendsDeltaPriorMonth(-3.4); }, "(Δ vs prior 30d -3%)"},
        {"delta minus zero", en, [] { return trendsDeltaPriorMonth(-0.0); }, "(Δ vs prior 30d +0%)"},
        {"delta zh", zh, [] { return trendsDeltaPriorMonth(12.6); }, "（环比近 30 天 +13%）"},
        {"codex pace", en, [] { return forecastPaceCodex(2.25); }, "Pace ~+2.2%/hr"},
        {"codex pace negative", en, [] { return forecastPaceCodex(-1.5); }, "Pace ~-1.5%/hr"},
        {"codex pace zh", zh, [] { return forecastPaceCodex(2.25); }, "节奏 ~+2.2%/小时"},
        {"no grouping", en, [] { return activityStreakDays(1234); }, "1234 days"},
        {"no grouping zh", zh, [] { return activityStreakDays(1234); }, "1234 天"},
        {"no grouping events", en, [] { return exportedEventsTo(1234, "codex-events.csv"); },
         "Exported 1234 events to codex-events.csv"},
        {"no grouping events zh", zh, [] { return exportedEventsTo(1234, "codex-events.csv"); },
         "已将 1234 个事件导出至 codex-events.csv"},
        {"cooldown seconds", en, [] { return cooldownSeconds(30); }, "30s"},
        {"cooldown seconds zh", zh, [] { return cooldownSeconds(30); }, "30 秒"},
        {"sessions", en, [] { return providerSessionCount(1); }, "1 sessions"},
        {"subagents zh", zh, [] { return subagentsCount(3); }, "子代理（3）"},
        {"sessions on day", en, [] { return sessionsOnDay(4); }, "Sessions on this day (4)"},
        {"reset cards zh", zh, [] { return codexResetCardsAvailable(2); }, "剩余 2 次"},
        {"reset cards help", en, [] { return codexResetCardsHelp("- a\n- b"); },
         "Available reset-card expirations:\n- a\n- b"},
        {"next expires zh", zh, [] { return codexResetCardsNextExpires("6月1日"); }, "最近 6月1日 过期"},
        {"deficit eta", en, [] { return paceDeficitRunsOut(20, "3h 5m"); },
         "20% in deficit · Runs out in 3h 5m"},
        {"deficit eta zh", zh, [] { return paceDeficitRunsOut(20, "3小时 5分"); },
         "超出节奏 20% · 预计 3小时 5分后耗尽"},
        {"reserve zh", zh, [] { return paceReserve(12); }, "慢于节奏 12%"},
        {"block last", en, [] { return fiveHBlockState(false); }, "5h block · last"},
        {"block active zh", zh, [] { return fiveHBlockState(true); }, "5 小时窗口 · 活跃"},
        {"minutes left zh", zh, [] { return minutesLeft("12分"); }, "· 剩余 12分"},
        {"hits 100", en, [] { return forecastHits100In("2h"); }, "hits 100% in ~2h"},
        {"resets zh", zh, [] { return resetsRelative("明天"); }, "明天重置"},
        {"tokens suffix zh", zh, [] { return headlineTokensSuffix("1.2万"); }, "· 1.2万 Token"},
        {"version available zh", zh, [] { return updateVersionAvailable("1.4.0"); },
         "Tallybrook 1.4.0 可供更新"},
        {"label 7d", en, [] { return headlineWindowLabel(HeadlineWindow::last7d); }, "Last 7 days"},
        {"label 30d zh", zh, [] { return headlineWindowLabel(HeadlineWindow::last30d); }, "近 30 天"},
        {"api equivalent zh", zh, [] { return headlineApiEquivalent(HeadlineWindow::last7d); },
         "近 7 天 · 按 API 计费"},
        {"statline", en,
         [] { return dashboardHeadlineStatline(HeadlineWindow::last30d, "$12.30", "1.2M", 7); },
         "Last 30 days · $12.30 · 1.2M tokens · 7 sessions"},
        {"statline zh", zh,
         [] { return dashboardHeadlineStatline(HeadlineWindow::last30d, "$12.30", "120万", 7); },
         "近 30 天 · $12.30 · 120万 Token · 7 会话"},
        {"statline empty", en, [] { return dashboardHeadlineStatlineEmpty(HeadlineWindow::last7d); },
         "Last 7 days · no usage yet"},
        {"burn", en, [] { return burnPerHour(3.14159); }, "· $3.14/h"},
        {"burn zh", zh, [] { return burnPerHour(0.005); }, "· $0.01/小时"},
        {"insight delta", en, [] { return compositionInsightWithDelta("opus", 62.4, -5.6); },
         "opus = 62% of spend, -6pp vs prior 30d"},
        {"insight delta zh", zh, [] { return compositionInsightWithDelta("opus", 62.4, 4); },
         "opus 占花费 62%，环比 +4pp"},
        {"insight flat", en, [] { return compositionInsightFlat("sonnet", 99.6); },
         "sonnet = 100% of spend over the last 30 days"},
        {"step 3", en, [] { return menuBarHelpStep3(); },
         "Using a panel that tucks tray icons into an overflow area? Set Tallybrook to \"always show\" in "
         "its "
         "settings."},
        {"step 3 zh", zh, [] { return menuBarHelpStep3(); },
         "用了会收起托盘图标的面板？在其设置里把 Tallybrook 设为“始终显示”。"},
        {"login item", en, [] { return launchAtLoginHelp(); },
         "Tallybrook registers as a login item of your desktop session so the tray meter is ready after you "
         "sign in."},
        {"login item zh", zh, [] { return launchAtLoginHelp(); },
         "Tallybrook 会注册为桌面会话的登录项，登录后托盘用量表会自动就绪。"},
        {"switcher", en, [] { return showDockIconHelp(); },
         "When off, Tallybrook stays in the panel's tray only. The Dashboard and Settings windows will not "
         "appear in Alt+Tab."},
        {"setup", en, [] { return setupNotCompleteBody(); },
         "Finish the setup wizard so Tallybrook knows which tools to track."},
    };
    // Language is set per row rather than once, since English and Chinese rows are interleaved.
    for (const auto& c : cases) {
        ActiveLanguage::set(c.language);
        // The row name identifies which row failed, since the callable itself prints nothing
        // useful.
        EXPECT_EQ(c.text(), c.expected) << c.name;
    }
}

// cooldownMinutes must produce the same text as minutesShort for zero, one, a small and a
// four-digit count in each language. The two literal checks afterwards pin what that shared text
// is.
TEST_F(L10nTest, CooldownMinutesIsMinutesShort) {
    for (Language language : {en, zh}) {
        ActiveLanguage::set(language);
        for (std::int64_t n : {0, 1, 5, 1234}) {
            EXPECT_EQ(L10n::cooldownMinutes(n), L10n::minutesShort(n));
        }
    }
    // The loop ends with Chinese active, so English is set again before the English check.
    ActiveLanguage::set(en);
    EXPECT_EQ(L10n::minutesShort(5), "5 min");
    ActiveLanguage::set(zh);
    EXPECT_EQ(L10n::minutesShort(5), "5 分钟");
}

// The help paragraphs name what this program uses on Linux, never a macOS
// facility or a tool that exists only there.
TEST_F(L10nTest, HelpParagraphsNameNoMacFacility) {
    // Every paragraph must name the program, which is checked first, and must contain none of the
    // words below in either language.
    const std::vector<std::function<std::string()>> paragraphs = {
        L10n::menuBarHiddenHintBody, L10n::menuBarHelpStep3,       L10n::launchAtLoginHelp,
        L10n::showDockIconHelp,      L10n::claudeOAuthExplanation, L10n::historyFoldersHelp,
        L10n::setupNotCompleteBody,  L10n::mirrorClaudeCredsHelp,
    };
    // Matching is a plain, case-sensitive byte substring search. "Dock" would also reject
    // "Docker", while a lower-case "cmd" would pass, and the Chinese entries match as their UTF-8
    // bytes.
    const std::vector<std::string> macWords = {
        "macOS", "Keychain",        "Dock",   "Cmd",    "App Store", "menu bar", "menu-bar", "Bartender",
        "notch", "security-scoped", "菜单栏", "钥匙串", "刘海"};
    // Short lines that do not name the program.
    const std::vector<std::function<std::string()>> lines = {L10n::menuBarHiddenHintTitle,
                                                             L10n::dashboardEmptyScanLine};
    for (Language language : {en, zh}) {
        ActiveLanguage::set(language);
        for (const auto& paragraph : paragraphs) {
            EXPECT_NE(paragraph().find("Tallybrook"), std::string::npos) << paragraph();
        }
        // Pointers to the two vectors let one loop scan both without copying them. Each text
        // function is called again for every word.
        for (const auto* texts : {&paragraphs, &lines}) {
            for (const auto& text : *texts) {
                for (const auto& word : macWords) {
                    EXPECT_EQ(text().find(word), std::string::npos) << word << " in " << text();
                }
            }
        }
    }
}

// tokenFormatLocaleNonisolated reads "settings.tokenUnitLanguage". With the key absent, set to
// "followLanguage", or set to "English" with a capital E, it returns the active language's code,
// "en" or "zh-Hans". Only the exact value "english" gives "en_US", whatever the language.
TEST_F(L10nTest, TokenFormatLocaleFollowsSettingAndLanguage) {
    test::TempDir dir;
    // A fresh file in a temporary folder, so no earlier setting can leak into the cases.
    auto domain = SettingsDomain::atPath(dir / "domain.json");
    struct Case {
        std::optional<std::string> setting;
        Language language;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, en, "en"}, {std::nullopt, zh, "zh-Hans"},     {"english", zh, "en_US"},
        {"english", en, "en_US"}, {"followLanguage", zh, "zh-Hans"}, {"English", en, "en"},
    };
    // Rows share one domain and run in order, so a row without a setting must remove the value
    // left by the row before it.
    for (const auto& c : cases) {
        if (c.setting) {
            domain->set("settings.tokenUnitLanguage", *c.setting);
        } else {
            domain->remove("settings.tokenUnitLanguage");
        }
        ActiveLanguage::set(c.language);
        // value_or("-") marks the rows without a setting in failure output.
        EXPECT_EQ(tokenFormatLocaleNonisolated(*domain), c.expected) << c.setting.value_or("-");
    }
    // A number under the key is not one of the string choices and falls back to the language,
    // giving "zh-Hans" with Chinese active.
    domain->set("settings.tokenUnitLanguage", 1);
    ActiveLanguage::set(zh);
    EXPECT_EQ(tokenFormatLocaleNonisolated(*domain), "zh-Hans");
}

// forecastPaceClaude writes cost per hour with two decimals and tokens per minute in compact
// units. The units follow the domain's token locale, not the wording language alone.
TEST_F(L10nTest, CompactTokensUseTheTokenFormatLocale) {
    test::TempDir dir;
    auto domain = SettingsDomain::atPath(dir / "domain.json");

    // With no setting and English active, 12345 shows as 12K and 1500000 as 1.5M.
    EXPECT_EQ(L10n::forecastPaceClaude(1.5, 12345, *domain), "Pace ~$1.50/hr · ~12K tok/min");
    EXPECT_EQ(L10n::forecastPaceClaude(0.25, 1500000, *domain), "Pace ~$0.25/hr · ~1.5M tok/min");

    ActiveLanguage::set(zh);
    // Chinese units group by ten thousand, so 12345 becomes 1.2万.
    EXPECT_EQ(L10n::forecastPaceClaude(1.5, 12345, *domain), "节奏 ~$1.50/小时 · ~1.2万 Token/分");

    domain->set("settings.tokenUnitLanguage", "english");
    // Forcing "english" keeps the Chinese wording around the number but switches the unit back to
    // 12K, so wording and units are chosen independently.
    EXPECT_EQ(L10n::forecastPaceClaude(1.5, 12345, *domain), "节奏 ~$1.50/小时 · ~12K Token/分");
}

} // namespace
} // namespace tb
