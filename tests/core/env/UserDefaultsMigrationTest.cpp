/*
 * Tests UserDefaultsMigration::runIfNeeded, which runs two one-time steps on a settings domain.
 * The first copies keys the domain lacks from an earlier product's settings file. The second
 * rewrites a stored update-feed URL of the earlier publication. Each step sets its own done
 * marker, so later runs skip it, and nothing runs while QA is active. The fixture passes the
 * domain, earlier file, build information and a captured error stream explicitly; the last test
 * uses the environment-based overload instead.
 */
#include "core/env/UserDefaultsMigration.h"

#include "core/env/BuildInfo.h"
#include "core/env/SettingsDomain.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

namespace tb {
namespace {

namespace fs = std::filesystem;
using Migration = UserDefaultsMigration;

// Pins the lengths of the URL constants, and that the owner segment occurs in the earlier feed but
// not in the current one, which the feed rows below depend on.
static_assert(Migration::legacyFeedURL.size() == 84);
static_assert(Migration::currentFeedURL.size() == 77);
static_assert(Migration::legacyFeedOwnerSegment.size() == 19);
static_assert(Migration::legacyFeedURL.find(Migration::legacyFeedOwnerSegment) != std::string_view::npos);
static_assert(Migration::currentFeedURL.find(Migration::legacyFeedOwnerSegment) == std::string_view::npos);

// The feed URL's key both in the settings domain and in the build information object.
const char* const feedKey = BuildInfo::feedURLKey;

void writeFile(const fs::path& file, const std::string& text) {
    // Parent folders are created here, so the earlier product's folder exists only when a test
    // writes into it.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// nullopt when the file cannot be opened, so a missing file differs from an empty one.
std::optional<std::string> readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// A settings domain and an earlier product's domain as real files, plus the
// captured standard-error stream.
class UserDefaultsMigrationTest : public ::testing::Test {
protected:
    void writeLegacy(const std::string& text) { writeFile(legacyFile, text); }

    // A null info is replaced by a build already carrying the current feed, so this helper never
    // passes null.
    void run(bool qaActive = false, const nlohmann::json* info = nullptr) {
        Migration::runIfNeeded(qaActive, info ? info : &developerBuild, *defaults, legacyFile, standardError);
    }

    std::optional<bool> legacyMarker() const {
        return defaults->storedBool(Migration::legacyMigrationDoneKey);
    }
    std::optional<bool> feedMarker() const {
        return defaults->storedBool(Migration::updateFeedURLMigrationDoneKey);
    }

    test::TempDir dir;
    fs::path legacyFile = dir / "Lanternfen" / "io.lanternfen.Lanternfen.json";
    // The domain is opened by path, not by the standard name, and handed straight to runIfNeeded.
    std::shared_ptr<SettingsDomain> defaults = SettingsDomain::atPath(dir / "Tallybrook" / "store.json");
    nlohmann::json developerBuild = {{feedKey, std::string(Migration::currentFeedURL)}};
    std::ostringstream standardError;
};

TEST_F(UserDefaultsMigrationTest, QAModeTouchesNothingAndTheNextNormalLaunchRunsBothSteps) {
    writeLegacy(R"({"settings.refreshInterval": 60})");
    // A stored earlier feed gives the feed step something to rewrite once QA is off.
    defaults->set(feedKey, std::string(Migration::legacyFeedURL));

    // While QA is active neither step runs or sets its marker, nothing is copied and nothing is
    // logged.
    run(/*qaActive=*/true);
    EXPECT_EQ(legacyMarker(), std::nullopt);
    EXPECT_EQ(feedMarker(), std::nullopt);
    EXPECT_FALSE(defaults->contains("settings.refreshInterval"));
    EXPECT_EQ(defaults->stringValue(feedKey), Migration::legacyFeedURL);
    EXPECT_EQ(standardError.str(), "");

    // The first normal run does both steps, copying the key and rewriting the feed.
    run();
    EXPECT_EQ(legacyMarker(), true);
    EXPECT_EQ(feedMarker(), true);
    EXPECT_EQ(defaults->object("settings.refreshInterval"), nlohmann::json(60));
    EXPECT_EQ(defaults->stringValue(feedKey), Migration::currentFeedURL);
}

TEST_F(UserDefaultsMigrationTest, NoEarlierDomainSetsTheMarkerQuietlyAndCreatesNothing) {
    // With no earlier file the marker is still set, nothing is logged, and no earlier folder is
    // created.
    run();
    EXPECT_EQ(legacyMarker(), true);
    EXPECT_EQ(standardError.str(), "");
    EXPECT_FALSE(fs::exists(legacyFile.parent_path()));
}

TEST_F(UserDefaultsMigrationTest, UnreadableEarlierDomainCountsAsEmptyAndIsLeftAsItIs) {
    // Truncated JSON counts as an empty earlier domain: the marker is set, nothing is copied or
    // logged, and the file is left with no aside copy beside it.
    const std::string damaged = "{\"settings.a\": tru";
    writeLegacy(damaged);
    run();
    EXPECT_EQ(legacyMarker(), true);
    EXPECT_FALSE(defaults->contains("settings.a"));
    EXPECT_EQ(standardError.str(), "");
    EXPECT_EQ(readFile(legacyFile), damaged);
    EXPECT_EQ(std::distance(fs::directory_iterator(legacyFile.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(UserDefaultsMigrationTest, CopiesOnlyMissingKeysAndReportsTheCount) {
    const std::string legacyText = R"({"migration.fromLanternfen.done": false,
        "settings.language": "zh-Hans", "settings.menuBarMode": "cost"})";
    writeLegacy(legacyText);
    // Of the three earlier keys, one already exists here and one is the marker, so only one is
    // copied and the log line counts 1.
    defaults->set("settings.language", "en");

    run();
    EXPECT_EQ(defaults->stringValue("settings.language"), "en");
    EXPECT_EQ(defaults->stringValue("settings.menuBarMode"), "cost");
    // The earlier domain's own marker is never carried over.
    EXPECT_EQ(legacyMarker(), true);
    // One line for the copy step, naming the earlier domain and the number of keys copied.
    EXPECT_EQ(standardError.str(), "[UserDefaultsMigration] copied 1 keys from io.lanternfen.Lanternfen\n");
    EXPECT_EQ(readFile(legacyFile), legacyText);
    EXPECT_EQ(std::distance(fs::directory_iterator(legacyFile.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(UserDefaultsMigrationTest, CopiedValuesKeepTheirTypesOnDisk) {
    // Seven keys, but a null value is not copied, so the count is 6 and that key stays absent
    // after rereading.
    const nlohmann::json legacy = {
        {"flag", false},      {"count", 7},           {"ratio", 0.25},     {"name", "codex"},
        {"list", {"a", "b"}}, {"nested", {{"x", 1}}}, {"absent", nullptr},
    };
    writeLegacy(legacy.dump());
    run();
    EXPECT_EQ(standardError.str(), "[UserDefaultsMigration] copied 6 keys from io.lanternfen.Lanternfen\n");

    const SettingsDomain reread(defaults->path());
    for (const auto& [key, value] : legacy.items()) {
        if (value.is_null()) {
            EXPECT_FALSE(reread.contains(key));
        } else {
            EXPECT_EQ(reread.object(key), value) << key;
        }
    }
    // The false flag is still a JSON boolean on disk, not a number or text.
    EXPECT_EQ(reread.storedBool("flag"), false);
}

TEST_F(UserDefaultsMigrationTest, SecondLaunchChangesNothing) {
    // The first run, with no earlier file and the default build, only sets both markers.
    run();
    ASSERT_EQ(legacyMarker(), true);
    ASSERT_EQ(feedMarker(), true);

    // With both markers set, a new earlier file and an earlier feed are left alone and nothing is
    // logged.
    writeLegacy(R"({"settings.language": "zh-Hans"})");
    defaults->set(feedKey, std::string(Migration::legacyFeedURL));
    run();
    EXPECT_FALSE(defaults->contains("settings.language"));
    EXPECT_EQ(defaults->stringValue(feedKey), Migration::legacyFeedURL);
    EXPECT_EQ(standardError.str(), "");
}

TEST(UserDefaultsMigrationFeedTest, RewritesOnlyFeedsOfTheEarlierPublication) {
    const std::string legacyFeed(Migration::legacyFeedURL);
    const std::string currentFeed(Migration::currentFeedURL);
    // stored is the domain's feed before the run, info the build information, and expected the
    // feed afterwards.
    struct Case {
        const char* name;
        std::optional<nlohmann::json> stored;
        nlohmann::json info;
        std::optional<nlohmann::json> expected; // nothing: no feed stored afterwards
    };
    // Traced rows: an unrelated feed stays, while any URL holding the owner segment becomes the
    // current feed. With nothing stored, a feed is written only if the build carries the earlier
    // one. A non-text stored value is also replaced when the build has the earlier feed. A
    // TBDistributionChannel of app-store keeps the earlier feed; a non-text or developer-id
    // channel does not.
    const std::vector<Case> cases = {
        {"unrelated stored feed",
         "https://example.org/feed.xml",
         {{feedKey, currentFeed}},
         "https://example.org/feed.xml"},
        {"stored earlier feed", legacyFeed, {{feedKey, currentFeed}}, currentFeed},
        {"owner segment on another path",
         "https://github.com/lanternfen-releases/other/appcast.xml",
         {{feedKey, currentFeed}},
         currentFeed},
        {"nothing stored, bundle has earlier feed", std::nullopt, {{feedKey, legacyFeed}}, currentFeed},
        {"nothing stored, bundle has current feed", std::nullopt, {{feedKey, currentFeed}}, std::nullopt},
        {"nothing stored, no bundle feed", std::nullopt, nlohmann::json::object(), std::nullopt},
        {"stored feed that is not a text, bundle has earlier feed", 5, {{feedKey, legacyFeed}}, currentFeed},
        {"store build leaves the earlier feed",
         legacyFeed,
         {{feedKey, legacyFeed}, {"TBDistributionChannel", "app-store"}},
         legacyFeed},
        {"channel that is not a text counts as absent",
         legacyFeed,
         {{feedKey, currentFeed}, {"TBDistributionChannel", 1}},
         currentFeed},
        {"developer build",
         legacyFeed,
         {{feedKey, currentFeed}, {"TBDistributionChannel", "developer-id"}},
         currentFeed},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        auto defaults = SettingsDomain::atPath(dir / "store.json");
        // The copy step is marked done up front so only the feed step acts; the earlier path does
        // not exist anyway.
        defaults->set(Migration::legacyMigrationDoneKey, true);
        if (c.stored) {
            defaults->set(feedKey, *c.stored);
        }
        std::ostringstream standardError;
        Migration::runIfNeeded(false, &c.info, *defaults, dir / "absent.json", standardError);
        EXPECT_EQ(defaults->object(feedKey), c.expected) << c.name;
        // The feed marker is set whether or not anything was rewritten.
        EXPECT_EQ(defaults->storedBool(Migration::updateFeedURLMigrationDoneKey), true) << c.name;
        // What the store holds is what a fresh reader finds on disk.
        EXPECT_EQ(SettingsDomain(defaults->path()).object(feedKey), c.expected) << c.name;
    }
}

TEST(UserDefaultsMigrationFeedTest, WithoutBuildInformationAStoredEarlierFeedIsRewritten) {
    test::TempDir dir;
    auto defaults = SettingsDomain::atPath(dir / "store.json");
    defaults->set(feedKey, std::string(Migration::legacyFeedURL));
    std::ostringstream standardError;
    // Unlike the fixture's helper, this passes null build information straight through.
    Migration::runIfNeeded(false, nullptr, *defaults, dir / "absent.json", standardError);
    EXPECT_EQ(defaults->stringValue(feedKey), Migration::currentFeedURL);
}

// The application's own wiring: the standard domain and the earlier
// product's file, both under the XDG configuration folder.
TEST(UserDefaultsMigrationLaunchTest, MigratesTheEarlierProductsFileIntoTheStandardDomain) {
    test::TempDir dir;
    // HOME and XDG_CONFIG_HOME both point at the temporary folder, so the earlier file and the
    // standard domain both land under it.
    const Environment environment = {{"HOME", dir.path().string()}, {"XDG_CONFIG_HOME", dir.path().string()}};
    const fs::path legacyFile = dir / "Lanternfen" / "io.lanternfen.Lanternfen.json";
    EXPECT_EQ(Migration::legacyDomainPath(environment), legacyFile);
    const std::string legacyText = nlohmann::json{{"settings.developerModeEnabled", true},
                                                  {feedKey, std::string(Migration::legacyFeedURL)}}
                                       .dump(2);
    writeFile(legacyFile, legacyText);
    const nlohmann::json info = {{feedKey, std::string(Migration::currentFeedURL)}};

    std::ostringstream standardError;
    // The environment overload finds both files itself; with only a program name as argument the
    // migration runs, so this launch is not treated as QA.
    Migration::runIfNeeded(environment, {"tallybrook"}, &info, standardError);

    // The standard domain's file, read fresh from disk.
    const SettingsDomain stored(dir / "Tallybrook" / "io.tallybrook.Tallybrook.json");
    EXPECT_EQ(stored.storedBool("settings.developerModeEnabled"), true);
    // The copied earlier feed is then pointed at this product's feed.
    EXPECT_EQ(stored.stringValue(feedKey), Migration::currentFeedURL);
    EXPECT_EQ(stored.storedBool(Migration::legacyMigrationDoneKey), true);
    EXPECT_EQ(stored.storedBool(Migration::updateFeedURLMigrationDoneKey), true);
    // Both earlier keys are missing from the fresh domain, so the count is 2.
    EXPECT_EQ(standardError.str(), "[UserDefaultsMigration] copied 2 keys from io.lanternfen.Lanternfen\n");
    // The earlier file is only read, never rewritten.
    EXPECT_EQ(readFile(legacyFile), legacyText);
}

} // namespace
} // namespace tb
