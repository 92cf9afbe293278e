/*
 * Checks MenuBarContentModel::build, which turns a MenuBarPopoverInputs value and a wall-clock
 * instant into a QVariantMap that the popover reads by key. Each test starts from onboarded()
 * inputs and changes one group of fields. It then reads back top-level keys such as mode,
 * providerArea, errorLine and noticeLine, or the tail of one provider card that tailOf finds by
 * its label. Tests that switch ActiveLanguage set it back to English before they end, because the
 * expected strings in the other tests are English.
 */
#include "features/menubar/MenuBarContentModel.h"

#include "app/AppTestSupport.h"
#include "services/settings/SettingsStore.h"

#include <gtest/gtest.h>
#include <QVariantList>

namespace tb {
namespace {

using namespace std::chrono;
using WallTime = MenuBarContentModel::WallTime;

// A fixed instant passed to every build call, so reset times written as now plus an offset keep
// the same distances on every run.
const WallTime now = WallTime(seconds(1'750'000'000));

// Gives inputs past the onboarding lock: onboarding done, the given provider keys enabled, and a
// present but empty menu-bar snapshot. Tests call reset() on that snapshot to reach the loading
// and failure areas.
MenuBarPopoverInputs onboarded(std::set<std::string> providers = {"codex", "claude"}) {
    MenuBarPopoverInputs inputs;
    inputs.hasCompletedProviderOnboarding = true;
    inputs.enabledProviders = std::move(providers);
    inputs.menuBarSnapshot = MenuBarSnapshot{};
    return inputs;
}

// Returns the tail map of the first card whose label matches, or an empty map when no card has
// that label. A missing card therefore reads as default values in the checks instead of failing
// here.
QVariantMap tailOf(const QVariantMap& content, const QString& label) {
    for (const QVariant& card : content["cards"].toList()) {
        if (card.toMap()["label"] == label) {
            return card.toMap()["tail"].toMap();
        }
    }
    return {};
}

// Collects each row's title in order, so comparing the lists checks both which rows appear and the
// order they come in.
QStringList titles(const QVariantList& rows) {
    QStringList out;
    for (const QVariant& row : rows) {
        out << row.toMap()["title"].toString();
    }
    return out;
}

// Without finished onboarding, build returns lock mode and no cards, while the loading flag still
// turns the spinner on. Once onboarded and idle, the spinner is off and refresh is enabled.
TEST(MenuBarContentModelTest, LockOrContent) {
    MenuBarPopoverInputs inputs;
    inputs.isLoadingMenuBar = true;
    QVariantMap content = MenuBarContentModel::build(inputs, now);
    EXPECT_EQ(content["mode"], "lock");
    EXPECT_EQ(content["lockTitle"], "Setup not finished");
    EXPECT_EQ(content["lockBody"], "Finish the setup wizard so Tallybrook knows which tools to track.");
    EXPECT_EQ(content["openSetupLabel"], "Open setup");
    EXPECT_TRUE(content["showSpinner"].toBool()) << "the header spinner also shows over the lock";
    EXPECT_FALSE(content.contains("cards"));

    content = MenuBarContentModel::build(onboarded(), now);
    EXPECT_EQ(content["mode"], "content");
    EXPECT_FALSE(content["showSpinner"].toBool());
    EXPECT_EQ(content["refreshLabel"], "Refresh");
    EXPECT_TRUE(content["refreshEnabled"].toBool());
    EXPECT_EQ(content["dashboardLabel"], "Open Dashboard");
    EXPECT_EQ(content["settingsLabel"], "Settings…");
}

// Table of how the snapshot, the loading flag and lastError pick the provider area. With no
// snapshot and loading off, an error gives failure; the same inputs with loading on give loading,
// so a reload hides the old failure. Any snapshot gives cards, whatever the error.
TEST(MenuBarContentModelTest, LoadingFailureOrCards) {
    struct Case {
        const char* name;
        bool snapshot;
        bool loading;
        std::optional<std::string> error;
        const char* area;
    };
    const Case cases[] = {
        {"no snapshot yet", false, false, std::nullopt, "loading"},
        {"loading", false, true, std::nullopt, "loading"},
        {"loading again after a failure", false, true, "disk full", "loading"},
        {"the load failed", false, false, "database disk image is malformed", "failure"},
        {"a snapshot wins over an old error", true, false, "old error", "cards"},
        {"figures shown, some files not imported", true, false, "Couldn't import 1 file", "cards"},
    };
    for (const Case& c : cases) {
        MenuBarPopoverInputs inputs = onboarded();
        // onboarded() always sets a snapshot, so only the cases without one reset it.
        if (!c.snapshot) {
            inputs.menuBarSnapshot.reset();
        }
        inputs.isLoadingMenuBar = c.loading;
        inputs.lastError = c.error;
        const QVariantMap content = MenuBarContentModel::build(inputs, now);
        EXPECT_EQ(content["providerArea"].toString().toStdString(), c.area) << c.name;
        // Refresh stays enabled in all three areas, loading included.
        EXPECT_TRUE(content["refreshEnabled"].toBool()) << c.name;
        if (std::string(c.area) == "failure") {
            EXPECT_EQ(content["failureText"], "Couldn't load usage data");
            // Why, in the line itself.
            EXPECT_EQ(content["failureDetail"].toString().toStdString(), *c.error);
        }
        // Cards are built exactly when a snapshot is present.
        EXPECT_EQ(content["cards"].toList().isEmpty(), !c.snapshot) << c.name;
        // Figures shown with an error: the error is still said beside them.
        EXPECT_EQ(content["errorLine"].toString().toStdString(), c.snapshot && c.error ? *c.error : "")
            << c.name;
    }
    // The failure text follows the language active when build runs. The language is set back to
    // English right after so other tests keep comparing English strings.
    ActiveLanguage::set(Language::simplifiedChinese);
    MenuBarPopoverInputs failed = onboarded();
    failed.menuBarSnapshot.reset();
    failed.lastError = "x";
    EXPECT_EQ(MenuBarContentModel::build(failed, now)["failureText"], "无法加载用量数据");
    ActiveLanguage::set(Language::english);
}

// A database notice passes through as noticeLine whether or not cards are on screen. With
// lastError unset, the errorLine key is absent altogether rather than empty.
TEST(MenuBarContentModelTest, ARebuiltDatabaseIsToldWithTheFileKeptAside) {
    const std::string notice =
        "The database was damaged, so Tallybrook built a new one from the agents' logs. "
        "The damaged file was kept as /d/tallybrook.sqlite.corrupt-20260101T000000Z.";
    struct Case {
        const char* name;
        bool snapshot;
        std::optional<std::string> notice;
    };
    const Case cases[] = {
        {"none", true, std::nullopt},
        {"beside the figures", true, notice},
        {"while the figures load", false, notice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuBarPopoverInputs inputs = onboarded();
        if (!c.snapshot) {
            inputs.menuBarSnapshot.reset();
        }
        inputs.databaseNotice = c.notice;
        const QVariantMap content = MenuBarContentModel::build(inputs, now);
        // toString on a missing key gives an empty QString, so value_or("") makes an absent notice
        // and an empty one compare the same.
        EXPECT_EQ(content["noticeLine"].toString().toStdString(), c.notice.value_or(""));
        EXPECT_FALSE(content.contains("errorLine"));
    }
}

// Card order is fixed, Codex before Claude, and does not follow the enabled set. std::set already
// sorts "claude" before "codex", so the first check proves the model reorders them. An empty set
// gives no cards.
TEST(MenuBarContentModelTest, CardsFollowTheEnabledProvidersCodexFirst) {
    auto labels = [](const QVariantMap& content) {
        QStringList out;
        for (const QVariant& card : content["cards"].toList()) {
            out << card.toMap()["label"].toString();
        }
        return out;
    };
    EXPECT_EQ(labels(MenuBarContentModel::build(onboarded({"claude", "codex"}), now)),
              (QStringList{"Codex", "Claude"}));
    EXPECT_EQ(labels(MenuBarContentModel::build(onboarded({"claude"}), now)), QStringList{"Claude"});
    EXPECT_EQ(labels(MenuBarContentModel::build(onboarded({}), now)), QStringList{});
}

TEST(MenuBarContentModelTest, TheSixCodexCases) {
    // The live reading has a weekly secondary (604800 s, 7 × 86400) and an additional "spark"
    // limit with its own 18000-second primary, but no primary of its own. The live case therefore
    // shows only "7-day" and "spark 5-hour".
    RateLimitSnapshot live;
    live.secondary = RateLimitSnapshot::Window{20, 604800, now + days(2)};
    RateLimitSnapshot::Additional spark;
    spark.limitName = "spark";
    spark.primary = RateLimitSnapshot::Window{7, 18000, now + hours(1)};
    live.additional = {spark};
    // The stored quota has one five-hour window at 30%. In the live case no stored "5-hour" row
    // joins the live rows, so a live reading is used as a whole and is not merged with stored
    // windows.
    CodexQuotaSnapshot stored;
    stored.primary = CodexQuotaWindow{};
    stored.primary->usedPercent = 30;
    stored.primary->resetsAt = now + hours(1);
    // Reset credits with countOnly detail; wherever this is set, the tail gains a resetCredits
    // key, with or without rows.
    const CodexResetCreditsSnapshot credits(now, 1, {}, CodexResetCreditsSnapshot::DetailStatus::countOnly);

    struct Case {
        const char* name;
        std::function<void(MenuBarPopoverInputs&)> setUp;
        QStringList rows;
        bool resetCredits;
        bool spinner;
        QString notice;
    };
    const Case cases[] = {
        {"live, a snapshot used as a whole",
         [&](auto& in) {
             in.latestRateLimits = live;
             in.storedCodexQuota = stored;
             in.latestCodexResetCredits = credits;
         },
         {"7-day", "spark 5-hour"},
         true,
         false,
         ""},
        {"stored windows", [&](auto& in) { in.storedCodexQuota = stored; }, {"5-hour"}, false, false, ""},
        {"stored without windows reads as nothing stored, then reset cards alone",
         [&](auto& in) {
             // An empty stored snapshot counts as nothing stored, so no rows appear and the reset
             // credits still show on their own.
             in.storedCodexQuota = CodexQuotaSnapshot{};
             in.latestCodexResetCredits = credits;
         },
         {},
         true,
         false,
         ""},
        {"refreshing", [&](auto& in) { in.isRefreshingRateLimits = true; }, {}, false, true, ""},
        {"local QA",
         [&](auto& in) { in.localQAActive = true; },
         {},
         false,
         false,
         "Live Codex quotas are disabled in local QA"},
        {"nothing at all", [](auto&) {}, {}, false, false, "Sign in via codex CLI to see live quotas"},
    };
    for (const Case& c : cases) {
        MenuBarPopoverInputs inputs = onboarded({"codex"});
        c.setUp(inputs);
        const QVariantMap tail = tailOf(MenuBarContentModel::build(inputs, now), "Codex");
        EXPECT_EQ(tail["kind"], "codex") << c.name;
        EXPECT_EQ(titles(tail["rows"].toList()), c.rows) << c.name;
        EXPECT_EQ(tail.contains("resetCredits"), c.resetCredits) << c.name;
        EXPECT_EQ(tail["spinner"].toBool(), c.spinner) << c.name;
        EXPECT_EQ(tail["notice"].toString(), c.notice) << c.name;
    }

    // Live rows carry a pace label, stored rows none.
    RateLimitSnapshot paced;
    // 80% used with 9000 of the window's 18000 seconds left, halfway through.
    paced.primary = RateLimitSnapshot::Window{80, 18000, now + seconds(9000)};
    MenuBarPopoverInputs inputs = onboarded({"codex"});
    inputs.latestRateLimits = paced;
    EXPECT_TRUE(tailOf(MenuBarContentModel::build(inputs, now), "Codex")["rows"]
                    .toList()[0]
                    .toMap()["trailingIsPace"]
                    .toBool());
    // Dropping the live reading makes the same figures come from the stored quota, so the source
    // is the only thing that differs between the two checks.
    inputs.latestRateLimits.reset();
    CodexQuotaSnapshot storedPaced;
    storedPaced.primary = CodexQuotaWindow{};
    storedPaced.primary->usedPercent = 80;
    storedPaced.primary->resetsAt = now + seconds(9000);
    inputs.storedCodexQuota = storedPaced;
    EXPECT_FALSE(tailOf(MenuBarContentModel::build(inputs, now), "Codex")["rows"]
                     .toList()[0]
                     .toMap()["trailingIsPace"]
                     .toBool());
}

TEST(MenuBarContentModelTest, ClaudeUsageOrFallback) {
    // Each window resets one hour after now and spans 18000 seconds; only the used percent varies
    // between cases.
    const auto window = [](double used) {
        return ClaudeUsageSnapshot::Window{used, now + hours(1), 18000};
    };
    struct Case {
        const char* name;
        std::optional<ClaudeUsageSnapshot> usage;
        bool usable;
        QStringList rows;
        bool idle;
    };
    // Five-hour at 40 beside a stale five-hour at 99, weekly at 0, Opus at 0.5 and Sonnet at 0.51.
    // The expected rows show a 0% weekly window still gets a row. A model row's cut-off lies
    // between 0.5, hidden, and 0.51, shown.
    ClaudeUsageSnapshot full;
    full.fiveHour = window(40);
    full.staleFiveHour = window(99);
    full.sevenDay = window(0);
    full.sevenDayOpus = window(0.5);
    full.sevenDaySonnet = window(0.51);
    ClaudeUsageSnapshot staleOnly;
    staleOnly.staleFiveHour = window(90);
    ClaudeUsageSnapshot weekOnly;
    weekOnly.sevenDay = window(10);
    ClaudeUsageSnapshot modelsOnly;
    modelsOnly.sevenDayOpus = window(30);
    modelsOnly.sevenDaySonnet = window(30);
    // Trace: usage is usable with a five-hour window (fresh or stale) or a weekly one. Per-model
    // windows alone count as no reading and bring the fallback. A weekly window with no five-hour
    // window of either kind adds the idle row.
    const Case cases[] = {
        {"five-hour wins over the stale one; Opus at 0.5 hidden",
         full,
         true,
         {"5-hour", "7-day", "7-day · Sonnet"},
         false},
        {"the stale window as an ordinary row", staleOnly, true, {"5-hour"}, false},
        {"weekly only: the idle line first", weekOnly, true, {"7-day"}, true},
        {"model windows alone are unusable", modelsOnly, false, {}, false},
        {"no reading", std::nullopt, false, {}, false},
    };
    for (const Case& c : cases) {
        MenuBarPopoverInputs inputs = onboarded({"claude"});
        inputs.latestClaudeUsage = c.usage;
        const QVariantMap tail = tailOf(MenuBarContentModel::build(inputs, now), "Claude");
        EXPECT_EQ(tail["usage"].toBool(), c.usable) << c.name;
        EXPECT_EQ(titles(tail["rows"].toList()), c.rows) << c.name;
        EXPECT_EQ(tail.contains("idleRow"), c.idle) << c.name;
        // The fallback key appears exactly when usage is not usable.
        EXPECT_EQ(tail.contains("fallback"), !c.usable) << c.name;
    }
}

TEST(MenuBarContentModelTest, ClaudeHintsAndFallbackLines) {
    ClaudeUsageSnapshot reading;
    reading.fiveHour = ClaudeUsageSnapshot::Window{40, now + hours(1), 18000};
    MenuBarPopoverInputs inputs = onboarded({"claude"});
    inputs.latestClaudeUsage = reading;
    inputs.lastClaudeUsageError = "HTTP 500";
    EXPECT_FALSE(tailOf(MenuBarContentModel::build(inputs, now), "Claude").contains("hint"))
        << "a reading on screen keeps a non-authorisation failure silent";
    // An error marked auth-class brings a hint even with a reading on screen, and the raw error
    // text becomes the hint's help.
    inputs.lastClaudeUsageErrorIsAuthClass = true;
    inputs.lastClaudeUsageError = "Claude token rejected (expired or revoked)";
    QVariantMap hint = tailOf(MenuBarContentModel::build(inputs, now), "Claude")["hint"].toMap();
    EXPECT_EQ(hint["text"].toString().toStdString(), "Claude token rejected — re-run `claude login`");
    EXPECT_EQ(hint["help"].toString().toStdString(), "Claude token rejected (expired or revoked)");

    // Fallback: no events at all.
    inputs = onboarded({"claude"});
    // Fresh inputs drop both the reading and the auth-class flag.
    inputs.lastClaudeUsageError = "HTTP 500";
    QVariantMap tail = tailOf(MenuBarContentModel::build(inputs, now), "Claude");
    QVariantMap fallback = tail["fallback"].toMap();
    EXPECT_EQ(fallback["noDataText"], "Run a Claude Code session to start tracking");
    EXPECT_FALSE(fallback.contains("noBlockText"));
    EXPECT_FALSE(fallback.contains("sevenDay"));
    // With no reading on screen, a non-authorisation error still gets a hint, unlike the first
    // check above.
    EXPECT_EQ(tail["hint"].toMap()["text"], "Live Claude quotas unavailable (hover for details)");

    // Events but no running block; then a block.
    inputs.menuBarSnapshot->claude.eventCount = 3;
    fallback = tailOf(MenuBarContentModel::build(inputs, now), "Claude")["fallback"].toMap();
    EXPECT_EQ(fallback["noBlockText"], "No active 5h block");
    EXPECT_EQ(fallback["sevenDay"].toMap()["label"], "Last 7 days");
    EXPECT_EQ(fallback["sevenDay"].toMap()["tokensText"], "· 0");
    // An active block that started two hours before now; two of five hours is the 40% expected.
    BillingBlocks::Block block;
    block.isActive = true;
    block.startTime = now - hours(2);
    inputs.menuBarSnapshot->anthropicBlocks.currentBlock = block;
    fallback = tailOf(MenuBarContentModel::build(inputs, now), "Claude")["fallback"].toMap();
    EXPECT_EQ(fallback["block"].toMap()["percentText"], "40%");
    EXPECT_FALSE(fallback.contains("noBlockText"));
}

// A failed reset-card fetch is told as the Claude card tells its failures:
// without cards on screen every failure, with cards only one that asks the
// user to sign in; the failure's own text is one hover away.
TEST(MenuBarContentModelTest, ResetCardFailuresAreToldLikeClaudes) {
    struct Case {
        const char* error;
        bool withCards;
        const char* english; // empty: no hint
        const char* chinese;
    };
    // A transport error shows a hint only while no cards are on screen. The missing-credentials
    // and HTTP 403 errors show even with cards present. Each error kind has its own text in both
    // languages.
    const Case cases[] = {
        {"Codex reset credits transport error: Connection refused", false,
         "Reset cards unavailable (hover for details)", "主动重置卡暂不可用（悬停查看详情）"},
        {"Codex reset credits transport error: Connection refused", true, "", ""},
        {"No Codex ChatGPT credentials found (run `codex login`)", true,
         "Reset cards need a signed-in Codex: run `codex login`", "主动重置卡需要登录 Codex：请运行 `codex login`"},
        {"Codex history folder not authorized — choose it in Settings", false,
         "Choose the Codex history folder in Settings to see reset cards", "请在设置中选择 Codex 历史目录以查看主动重置卡"},
        {"Codex reset credits HTTP 403: denied", true,
         "Codex sign-in rejected — re-run `codex login` to see reset cards",
         "Codex 登录已失效，请重新运行 `codex login` 以查看主动重置卡"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        MenuBarPopoverInputs inputs = onboarded({"codex"});
        inputs.lastCodexResetCreditsError = c.error;
        if (c.withCards) {
            // Cards here use complete detail; only the presence of a snapshot matters for the
            // hint.
            inputs.latestCodexResetCredits =
                CodexResetCreditsSnapshot(now, 1, {}, CodexResetCreditsSnapshot::DetailStatus::complete);
        }
        for (const auto language : {Language::english, Language::simplifiedChinese}) {
            ActiveLanguage::set(language);
            const QVariantMap tail = tailOf(MenuBarContentModel::build(inputs, now), "Codex");
            // The language is reset straight after build, so the rest of the loop and later tests
            // run in English whatever the checks find.
            ActiveLanguage::set(Language::english);
            const std::string expected = language == Language::english ? c.english : c.chinese;
            // A missing hint reads as an empty string, which is what the no-hint cases expect.
            EXPECT_EQ(tail["hint"].toMap()["text"].toString().toStdString(), expected);
            if (!expected.empty()) {
                // The raw error is checked as help text only when a hint is expected.
                EXPECT_EQ(tail["hint"].toMap()["help"].toString().toStdString(), c.error);
            }
        }
    }
}

// The scan row is visible only while scanning, and scanning also relabels refresh and disables it.
TEST(MenuBarContentModelTest, ScanRowAndRefreshButton) {
    MenuBarPopoverInputs inputs = onboarded();
    EXPECT_FALSE(MenuBarContentModel::build(inputs, now)["scan"].toMap()["visible"].toBool());
    inputs.isScanning = true;
    inputs.scanProgress = ScanProgress{};
    const QVariantMap content = MenuBarContentModel::build(inputs, now);
    EXPECT_TRUE(content["scan"].toMap()["visible"].toBool());
    EXPECT_EQ(content["refreshLabel"], "Refreshing…");
    EXPECT_FALSE(content["refreshEnabled"].toBool());
}

// Either a primary update action or a known version shows the badge. The check reads the help text
// in the first case and the accessible name in the second.
TEST(MenuBarContentModelTest, UpdateBadgeShowsForAVersionOrAPrimaryAction) {
    MenuBarPopoverInputs inputs = onboarded();
    EXPECT_FALSE(MenuBarContentModel::build(inputs, now)["showBadge"].toBool());
    inputs.updateHasPrimaryAction = true;
    QVariantMap content = MenuBarContentModel::build(inputs, now);
    EXPECT_TRUE(content["showBadge"].toBool());
    EXPECT_EQ(content["badge"].toMap()["help"], "Install the available update");
    // The action is cleared first, so in the second check the version alone brings the badge.
    inputs.updateHasPrimaryAction = false;
    inputs.updateVersion = "1.4.0";
    content = MenuBarContentModel::build(inputs, now);
    EXPECT_TRUE(content["showBadge"].toBool());
    EXPECT_EQ(content["badge"].toMap()["accessibleName"], "Update to 1.4.0");
}

} // namespace
} // namespace tb
