/*
 * Checks how SettingsStore builds its state from a SettingsDomain. This includes the onboarding
 * gate, which decides from stored keys, the recorded app version and one probe of an app-data
 * SQLite file whether provider onboarding already counts as done. The tests also cover per-key
 * parsing and defaults, setters that write and signal on every call, the rules for the enabled and
 * menu-bar provider sets, the read-only snapshot, enum raw values, version comparison and the data
 * probe itself. The fixture shares one domain per test, and the execute and writeDatabase helpers
 * create the usage_events and rate_limit_samples tables the probe inspects.
 */
#include "services/settings/SettingsStore.h"

#include "core/env/SettingsDomain.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <QVariant>
#include <sqlite3.h>

namespace tb {
namespace {

using json = nlohmann::json;
using ProviderSet = SettingsStore::ProviderSet;

// Version given to stores by default. A store writes it as onboarding.lastVersion when creation or
// markProviderOnboardingDone settles onboarding as done.
constexpr const char* appVersion = "1.4.0";

class SettingsStoreTest : public ::testing::Test {
protected:
    // Adds each top-level entry of stored to the fixture domain and returns that same domain. A
    // store built from it and the stored() helper therefore see the same keys. Keys already
    // present and not named in stored are left in place.
    std::shared_ptr<SettingsDomain> domainWith(const json& stored) {
        for (const auto& [key, value] : stored.items()) {
            domain->set(key, value);
        }
        return domain;
    }

    // The probe always answers false, so only stored keys decide the onboarding gate. The language
    // source returns no language, so language-dependent getters see no chosen language until a
    // test installs another source.
    std::unique_ptr<SettingsStore> makeStore(const json& stored = json::object(),
                                             std::optional<std::string> version = appVersion) {
        auto store =
            std::make_unique<SettingsStore>(domainWith(stored), std::move(version), [] { return false; });
        store->setLanguageSource([] { return std::nullopt; });
        return store;
    }

    // An absent key reads as a null json, so absent and stored values can be compared in one
    // expectation.
    json stored(const std::string& key) const { return domain->object(key).value_or(json()); }

    test::TempDir dir;
    std::shared_ptr<SettingsDomain> domain = SettingsDomain::atPath(dir / "settings.json");
};

// Opens the SQLite file at path, creating it when missing, and runs sql, which may hold several
// statements. An ASSERT here returns only from this helper, so a caller keeps running after a
// failed statement.
void execute(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &error);
    // The message is copied first because the next line frees the buffer it points into.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(database);
    // Checked only after closing, so the handle is released even when the statements failed.
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

// noFile writes nothing, emptyTables creates both tables without rows, and the last two also add
// one row to exactly one table.
enum class Data { noFile, emptyTables, usageEvent, rateLimitSampleOnly };

void writeDatabase(const std::filesystem::path& path, Data data) {
    if (data == Data::noFile) {
        return;
    }
    execute(path, "CREATE TABLE usage_events (id INTEGER PRIMARY KEY, model TEXT);"
                  "CREATE TABLE rate_limit_samples (id INTEGER PRIMARY KEY, used_percent REAL);");
    if (data == Data::usageEvent) {
        execute(path, "INSERT INTO usage_events (model) VALUES ('gpt-5');");
    }
    if (data == Data::rateLimitSampleOnly) {
        execute(path, "INSERT INTO rate_limit_samples (used_percent) VALUES (12.5);");
    }
}

// One row of the gate table: keys stored before creation, the data file to write, the version
// handed to the store and the state expected right after construction.
struct GateCase {
    const char* name;
    json stored;
    Data data;
    std::optional<std::string> version;
    bool done;
    json lastVersionAfter; // null: absent
    bool stepStartedKept;
};

// Each case gets its own directory, so keys and database files never carry over. The rows pin
// contrasts that are easy to break. A chosen language completes onboarding, but not when a
// step-started flag or a false providersDone flag is also stored. A poll interval of 0 does not
// count while an empty provider array does. With 0.3.0 recorded and the flag false, usage events
// leave onboarding pending, yet under 0.2.6 the same data completes it and rewrites the version to
// 1.4.0.
TEST_F(SettingsStoreTest, OnboardingGate) {
    const json noVersion;
    const std::vector<GateCase> cases = {
        {"empty domain", {}, Data::noFile, appVersion, false, noVersion, false},
        {"language chosen", {{"app.language", "zh-Hans"}}, Data::noFile, appVersion, true, appVersion, false},
        {"language chosen, step started",
         {{"app.language", "en"}, {"onboarding.providerStepStarted", true}},
         Data::noFile,
         appVersion,
         false,
         noVersion,
         true},
        {"step started read as a Bool",
         {{"app.language", "en"}, {"onboarding.providerStepStarted", "YES"}},
         Data::noFile,
         appVersion,
         false,
         noVersion,
         true},
        {"poll interval without a recorded version",
         {{"settings.pollIntervalSeconds", 45}},
         Data::noFile,
         appVersion,
         true,
         appVersion,
         false},
        {"zero poll interval is no earlier setting",
         {{"settings.pollIntervalSeconds", 0}},
         Data::noFile,
         appVersion,
         false,
         noVersion,
         false},
        {"empty enabled-providers array",
         {{"settings.enabledProviders", json::array()}},
         Data::noFile,
         appVersion,
         true,
         appVersion,
         false},
        {"usage events before any record", {}, Data::usageEvent, appVersion, true, appVersion, false},
        {"rate-limit samples only", {}, Data::rateLimitSampleOnly, appVersion, true, appVersion, false},
        {"tables without rows", {}, Data::emptyTables, appVersion, false, noVersion, false},
        {"0.3.0, flag false, usage events",
         {{"onboarding.lastVersion", "0.3.0"}, {"onboarding.providersDone", false}},
         Data::usageEvent,
         appVersion,
         false,
         "0.3.0",
         false},
        {"0.2.6, flag false, usage events",
         {{"onboarding.lastVersion", "0.2.6"},
          {"onboarding.providersDone", false},
          {"onboarding.providerStepStarted", true}},
         Data::usageEvent,
         appVersion,
         true,
         appVersion,
         false},
        {"older, flag false, language chosen",
         {{"onboarding.providersDone", false}, {"app.language", "en"}},
         Data::noFile,
         appVersion,
         false,
         noVersion,
         false},
        {"older, flag true, step started",
         {{"onboarding.providersDone", true}, {"onboarding.providerStepStarted", true}},
         Data::noFile,
         appVersion,
         true,
         appVersion,
         false},
        {"recorded version not a text",
         {{"onboarding.lastVersion", 7}, {"onboarding.providersDone", false}},
         Data::usageEvent,
         appVersion,
         true,
         appVersion,
         false},
        {"older and done without a known version",
         {{"app.language", "en"}},
         Data::noFile,
         std::nullopt,
         true,
         noVersion,
         false},
        {"0.2.7 without flag or signs",
         {{"onboarding.lastVersion", "0.2.7"}},
         Data::usageEvent,
         appVersion,
         false,
         "0.2.7",
         false},
        {"0.2.7-beta without flag, language chosen",
         {{"onboarding.lastVersion", "0.2.7-beta"}, {"app.language", "en"}},
         Data::noFile,
         appVersion,
         true,
         "0.2.7-beta",
         false},
        {"0.3.0, flag true, step started",
         {{"onboarding.lastVersion", "0.3.0"},
          {"onboarding.providersDone", true},
          {"onboarding.providerStepStarted", true}},
         Data::noFile,
         appVersion,
         true,
         "0.3.0",
         false},
        {"0.3.0, flag not a Bool, poll interval stored",
         {{"onboarding.lastVersion", "0.3.0"},
          {"onboarding.providersDone", "true"},
          {"settings.pollIntervalSeconds", 120}},
         Data::noFile,
         appVersion,
         true,
         "0.3.0",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir caseDir;
        auto caseDomain = SettingsDomain::atPath(caseDir / "settings.json");
        for (const auto& [key, value] : c.stored.items()) {
            caseDomain->set(key, value);
        }
        const auto database = caseDir / "tallybrook.sqlite";
        writeDatabase(database, c.data);
        int probes = 0;
        // The probe counts its calls and inspects the real file written for this case.
        SettingsStore store(caseDomain, c.version, [&] {
            ++probes;
            return SettingsStore::existingAppDataExists(database);
        });
        // The probe is consulted exactly once during construction, even in cases where no data
        // file exists.
        EXPECT_EQ(probes, 1);
        EXPECT_EQ(store.hasCompletedProviderOnboarding(), c.done);
        // Creation stores the decided flag in every case, so the stored Bool matches the getter.
        EXPECT_EQ(caseDomain->storedBool("onboarding.providersDone"), c.done);
        // A recorded 0.2.7-beta or 0.3.0 is kept as it is. When nothing usable is recorded and
        // onboarding is done, the app version is written, unless the store has no version.
        EXPECT_EQ(caseDomain->object("onboarding.lastVersion").value_or(json()), c.lastVersionAfter);
        // The step-started key survives only in the cases where it was stored and onboarding stays
        // pending.
        EXPECT_EQ(caseDomain->contains("onboarding.providerStepStarted"), c.stepStartedKept);
    }
}

TEST_F(SettingsStoreTest, CreationOnEmptyDomain) {
    auto store = makeStore();
    EXPECT_EQ(store->pollIntervalSeconds(), 300);
    EXPECT_EQ(store->keychainPolicy(), SettingsStore::KeychainPolicy::fallback);
    EXPECT_TRUE(store->mirrorClaudeKeychainToFile());
    EXPECT_TRUE(store->launchAtLoginEnabled());
    EXPECT_FALSE(store->showDockIconForWindows());
    EXPECT_EQ(store->menuBarHeadlineWindow(), HeadlineWindow::last7d);
    EXPECT_EQ(store->quotaDisplayMode(), SettingsStore::QuotaDisplayMode::used);
    EXPECT_EQ(store->tokenUnitLanguage(), SettingsStore::TokenUnitLanguage::followLanguage);
    EXPECT_FALSE(store->developerModeEnabled());
    EXPECT_FALSE(store->hasShownFirstRunPresentation());
    EXPECT_FALSE(store->firstRunHintDismissed());
    EXPECT_EQ(store->menuBarLabelStyle(), SettingsStore::MenuBarLabelStyle::emphasis);
    // Without a stored value, both known providers are enabled.
    EXPECT_EQ(store->enabledProviders(), (ProviderSet{"claude", "codex"}));
    EXPECT_EQ(store->menuBarIconProviders(), (ProviderSet{"claude", "codex"}));
    EXPECT_FALSE(store->hasCompletedProviderOnboarding());

    // Exactly the keys that creation settles, nothing else.
    const json expected = {{"settings.mirrorClaudeKeychainToFile", true},
                           {"settings.launchAtLoginEnabled", true},
                           {"settings.menuBarIconProviders", {"claude", "codex"}},
                           {"onboarding.providersDone", false}};
    // Gathers every key the domain holds after creation. Matching the expected object proves
    // creation writes only these four keys, while the other getters return their defaults without
    // storing them.
    json written = json::object();
    for (const auto& key : domain->keys()) {
        written[key] = stored(key);
    }
    EXPECT_EQ(written, expected);
}

TEST_F(SettingsStoreTest, CreationReadsEachKeyByItsRule) {
    auto store = makeStore({{"settings.pollIntervalSeconds", -5},
                            {"settings.keychainPolicy", "Never"},
                            {"settings.mirrorClaudeKeychainToFile", "false"},
                            {"settings.launchAtLoginEnabled", false},
                            {"settings.showDockIconForWindows", "YES"},
                            {"settings.menuBarHeadlineWindow", "last30d"},
                            {"settings.quotaDisplayMode", "Remaining"},
                            {"settings.tokenUnitLanguage", "english"},
                            {"settings.developerModeEnabled", 1},
                            {"discoverability.firstRunPresentationShown", true},
                            {"discoverability.firstRunHintDismissed", true},
                            {"settings.menuBarLabelStyle", "native"}});
    // The -5 interval falls back to 300 but stays stored, "Never" matches no raw value, and
    // "false" is not a Bool, so the mirror flag keeps its default. "YES" and 1 are read as true,
    // while "Remaining" falls back to used.
    EXPECT_EQ(store->pollIntervalSeconds(), 300);
    EXPECT_EQ(store->keychainPolicy(), SettingsStore::KeychainPolicy::fallback);
    EXPECT_TRUE(store->mirrorClaudeKeychainToFile());
    EXPECT_FALSE(store->launchAtLoginEnabled());
    EXPECT_TRUE(store->showDockIconForWindows());
    EXPECT_EQ(store->menuBarHeadlineWindow(), HeadlineWindow::last30d);
    EXPECT_EQ(store->quotaDisplayMode(), SettingsStore::QuotaDisplayMode::used);
    EXPECT_EQ(store->tokenUnitLanguage(), SettingsStore::TokenUnitLanguage::english);
    EXPECT_TRUE(store->developerModeEnabled());
    EXPECT_TRUE(store->hasShownFirstRunPresentation());
    EXPECT_TRUE(store->firstRunHintDismissed());
    EXPECT_EQ(store->menuBarLabelStyle(), SettingsStore::MenuBarLabelStyle::native);

    // A non-Bool mirroring flag is replaced; unknown raw values and bad numbers stay as stored.
    EXPECT_EQ(stored("settings.mirrorClaudeKeychainToFile"), true);
    EXPECT_EQ(stored("settings.launchAtLoginEnabled"), false);
    EXPECT_EQ(stored("settings.keychainPolicy"), "Never");
    EXPECT_EQ(stored("settings.quotaDisplayMode"), "Remaining");
    EXPECT_EQ(stored("settings.pollIntervalSeconds"), -5);
}

TEST(SettingsStoreEnumTest, RawValuesAreExact) {
    using S = SettingsStore;
    // A generic lambda, so one loop serves every enum. decltype(value) selects the enum type that
    // fromRawValue parses into.
    auto roundTrips = [](auto cases) {
        for (auto value : cases) {
            EXPECT_EQ(S::fromRawValue<decltype(value)>(S::rawValue(value)), value) << S::rawValue(value);
        }
    };
    roundTrips(S::allCases<S::KeychainPolicy>());
    roundTrips(S::allCases<S::QuotaDisplayMode>());
    roundTrips(S::allCases<S::TokenUnitLanguage>());
    roundTrips(S::allCases<S::MenuBarLabelStyle>());

    // Matching is exact: a different case, a trailing space or an empty text selects the default
    // enumerator (fallback, used, followLanguage, emphasis) and never a near match.
    EXPECT_STREQ(S::rawValue(S::TokenUnitLanguage::followLanguage), "followLanguage");
    EXPECT_EQ(S::fromRawValue<S::KeychainPolicy>("Never"), S::KeychainPolicy::fallback);
    EXPECT_EQ(S::fromRawValue<S::KeychainPolicy>("never"), S::KeychainPolicy::never);
    EXPECT_EQ(S::fromRawValue<S::QuotaDisplayMode>(""), S::QuotaDisplayMode::used);
    EXPECT_EQ(S::fromRawValue<S::TokenUnitLanguage>("English"), S::TokenUnitLanguage::followLanguage);
    EXPECT_EQ(S::fromRawValue<S::MenuBarLabelStyle>("native "), S::MenuBarLabelStyle::emphasis);
}

// label reads the active language at call time. Both Chinese labels are captured before English is
// restored, so the global is reset before any check runs.
TEST(SettingsStoreEnumTest, LabelStyleInActiveLanguage) {
    using Style = SettingsStore::MenuBarLabelStyle;
    EXPECT_EQ(SettingsStore::label(Style::emphasis), "Emphasis");
    EXPECT_EQ(SettingsStore::label(Style::native), "Native");
    ActiveLanguage::set(Language::simplifiedChinese);
    const auto emphasis = SettingsStore::label(Style::emphasis);
    const auto native = SettingsStore::label(Style::native);
    ActiveLanguage::set(Language::english);
    EXPECT_EQ(emphasis, "强调");
    EXPECT_EQ(native, "原生");
}

struct SetterCase {
    const char* key;
    std::function<void(SettingsStore&)> set;
    json written;
    // Pointer to the change signal, so each case can connect to its own notifier.
    void (SettingsStore::*signal)();
};

// Each key is removed before its setter runs, so the stored value can only come from that call.
// Values equal to the current one, such as 300 or emphasis, must still be written and signalled.
TEST_F(SettingsStoreTest, SettersWriteAtOnceEvenWhenUnchanged) {
    using S = SettingsStore;
    const std::vector<SetterCase> cases = {
        {"settings.pollIntervalSeconds", [](S& s) { s.setPollIntervalSeconds(300); }, 300,
         &S::pollIntervalSecondsChanged},
        {"settings.pollIntervalSeconds", [](S& s) { s.setPollIntervalSeconds(5); }, 5,
         &S::pollIntervalSecondsChanged},
        {"settings.keychainPolicy", [](S& s) { s.setKeychainPolicy(S::KeychainPolicy::never); }, "never",
         &S::keychainPolicyChanged},
        {"settings.mirrorClaudeKeychainToFile", [](S& s) { s.setMirrorClaudeKeychainToFile(true); }, true,
         &S::mirrorClaudeKeychainToFileChanged},
        {"settings.launchAtLoginEnabled", [](S& s) { s.setLaunchAtLoginEnabled(false); }, false,
         &S::launchAtLoginEnabledChanged},
        {"settings.showDockIconForWindows", [](S& s) { s.setShowDockIconForWindows(false); }, false,
         &S::showDockIconForWindowsChanged},
        {"settings.menuBarHeadlineWindow", [](S& s) { s.setMenuBarHeadlineWindow(HeadlineWindow::last30d); },
         "last30d", &S::menuBarHeadlineWindowChanged},
        {"settings.quotaDisplayMode", [](S& s) { s.setQuotaDisplayMode(S::QuotaDisplayMode::remaining); },
         "remaining", &S::quotaDisplayModeChanged},
        {"settings.tokenUnitLanguage",
         [](S& s) { s.setTokenUnitLanguage(S::TokenUnitLanguage::followLanguage); }, "followLanguage",
         &S::tokenUnitLanguageChanged},
        {"settings.developerModeEnabled", [](S& s) { s.setDeveloperModeEnabled(true); }, true,
         &S::developerModeEnabledChanged},
        {"discoverability.firstRunPresentationShown", [](S& s) { s.setHasShownFirstRunPresentation(true); },
         true, &S::hasShownFirstRunPresentationChanged},
        {"discoverability.firstRunHintDismissed", [](S& s) { s.setFirstRunHintDismissed(false); }, false,
         &S::firstRunHintDismissedChanged},
        {"settings.menuBarLabelStyle", [](S& s) { s.setMenuBarLabelStyle(S::MenuBarLabelStyle::emphasis); },
         "emphasis", &S::menuBarLabelStyleChanged},
        {"settings.menuBarIconProviders",
         [](S& s) {
             // Given in reverse order, the set is written sorted, as the expected array shows.
             s.setMenuBarIconProviders({"codex", "claude"});
         },
         {"claude", "codex"},
         &S::menuBarIconProvidersChanged},
        {"settings.enabledProviders",
         [](S& s) { s.setEnabledProviders({"codex"}); },
         {"codex"},
         &S::enabledProvidersChanged},
        {"onboarding.providersDone", [](S& s) { s.setHasCompletedProviderOnboarding(false); }, false,
         &S::hasCompletedProviderOnboardingChanged},
    };
    auto store = makeStore();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        domain->remove(c.key);
        int notified = 0;
        auto connection = QObject::connect(store.get(), c.signal, [&] { ++notified; });
        c.set(*store);
        // Disconnecting is needed because the lambda captures notified, a loop-local that goes out
        // of scope after this iteration.
        QObject::disconnect(connection);
        EXPECT_EQ(stored(c.key), c.written);
        EXPECT_EQ(notified, 1);
    }
    // Later cases overwrite earlier ones, so the getters show the last interval (5) and the last
    // provider set.
    EXPECT_EQ(store->pollIntervalSeconds(), 5);
    EXPECT_EQ(store->enabledProviders(), ProviderSet{"codex"});
}

// setProperty returns true only for a declared Qt property. The stored keys show the values went
// through the setters.
TEST_F(SettingsStoreTest, QtPropertiesReachTheSetters) {
    auto store = makeStore();
    EXPECT_TRUE(store->setProperty("pollIntervalSeconds", QVariant::fromValue<qint64>(90)));
    EXPECT_TRUE(store->setProperty("developerModeEnabled", true));
    EXPECT_EQ(store->property("pollIntervalSeconds").toLongLong(), 90);
    EXPECT_EQ(stored("settings.pollIntervalSeconds"), 90);
    EXPECT_EQ(stored("settings.developerModeEnabled"), true);
}

struct EnabledLoadCase {
    json stored;
    ProviderSet expected;
};

// Unknown names are dropped. When nothing known is left, when any element is not a text, or when
// the value is not an array, both providers are used. So ["codex","gemini"] gives {codex}, but
// ["codex",3] gives both.
TEST_F(SettingsStoreTest, EnabledProvidersLoadKnownOnesOrBoth) {
    const ProviderSet both{"claude", "codex"};
    const std::vector<EnabledLoadCase> cases = {
        {json::array({"gemini"}), both},
        {json::array(), both},
        {json::array({"codex", "gemini"}), {"codex"}},
        {json::array({"codex", 3}), both},
        {"codex", both},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        test::TempDir caseDir;
        auto caseDomain = SettingsDomain::atPath(caseDir / "settings.json");
        caseDomain->set("settings.enabledProviders", c.stored);
        SettingsStore store(caseDomain, appVersion, [] { return false; });
        EXPECT_EQ(store.enabledProviders(), c.expected);
        EXPECT_EQ(caseDomain->object("settings.enabledProviders"), c.stored); // never written at creation
        // The static snapshot applies the same loading rule without a store.
        EXPECT_EQ(SettingsStore::snapshot(*caseDomain).enabledProviders, c.expected);
    }
}

struct IconLoadCase {
    const char* name;
    json stored;
    ProviderSet expected;
    json iconKeyAfter;
};

// A valid current array wins and stays as stored, even with an unknown name in it. An empty
// current array is valid and gives no icons. An invalid current array, or no current array, falls
// back to the earlier single-provider key, and then to the enabled providers when that name is
// unknown. Every fallback rewrites the current key, and the earlier key is never removed.
TEST_F(SettingsStoreTest, IconProvidersLoadFromCurrentOrEarlierKey) {
    const std::vector<IconLoadCase> cases = {
        {"earlier key only",
         {{"settings.menuBarIconProvider", "claude"}},
         {"claude"},
         json::array({"claude"})},
        {"earlier key unknown",
         {{"settings.menuBarIconProvider", "gemini"}, {"settings.enabledProviders", {"codex"}}},
         {"codex"},
         json::array({"codex"})},
        {"empty current array", {{"settings.menuBarIconProviders", json::array()}}, {}, json::array()},
        {"current array kept as stored",
         {{"settings.menuBarIconProviders", {"gemini", "claude"}}, {"settings.menuBarIconProvider", "codex"}},
         {"claude"},
         json::array({"gemini", "claude"})},
        {"current array holding a number",
         {{"settings.menuBarIconProviders", {1, "claude"}}, {"settings.menuBarIconProvider", "codex"}},
         {"codex"},
         json::array({"codex"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir caseDir;
        auto caseDomain = SettingsDomain::atPath(caseDir / "settings.json");
        for (const auto& [key, value] : c.stored.items()) {
            caseDomain->set(key, value);
        }
        SettingsStore store(caseDomain, appVersion, [] { return false; });
        EXPECT_EQ(store.menuBarIconProviders(), c.expected);
        EXPECT_EQ(caseDomain->object("settings.menuBarIconProviders"), c.iconKeyAfter);
        EXPECT_EQ(caseDomain->object("settings.menuBarIconProvider"),
                  c.stored.contains("settings.menuBarIconProvider")
                      ? std::optional(c.stored["settings.menuBarIconProvider"])
                      : std::nullopt);
    }
}

TEST_F(SettingsStoreTest, SetProviderEnabled) {
    // "gemini" in the stored array shows whether the store rewrote it.
    auto store = makeStore({{"settings.enabledProviders", {"codex", "gemini"}},
                            {"settings.menuBarIconProviders", json::array({"codex"})}});
    // In memory the enabled set is {codex}, because "gemini" was dropped on load.
    int notified = 0;
    QObject::connect(store.get(), &SettingsStore::enabledProvidersChanged, [&] { ++notified; });

    EXPECT_FALSE(store->setProviderEnabled("codex", false)); // the last one stays
    EXPECT_FALSE(store->setProviderEnabled("gemini", true));
    EXPECT_TRUE(store->setProviderEnabled("claude", false)); // not enabled: nothing to do
    // All three calls wrote nothing and sent no signal, so the unknown name is still in the stored
    // array.
    EXPECT_EQ(stored("settings.enabledProviders"), json::array({"codex", "gemini"}));
    EXPECT_EQ(notified, 0);

    EXPECT_TRUE(store->setProviderEnabled("claude", true));
    EXPECT_EQ(store->enabledProviders(), (ProviderSet{"claude", "codex"}));
    // The whole in-memory set is written, which drops "gemini" from storage.
    EXPECT_EQ(stored("settings.enabledProviders"), json::array({"claude", "codex"}));
    EXPECT_EQ(notified, 1);

    EXPECT_TRUE(store->setProviderEnabled("codex", false));
    EXPECT_EQ(stored("settings.enabledProviders"), json::array({"claude"}));
    EXPECT_EQ(store->menuBarIconProviders(), ProviderSet{"codex"}); // untouched
}

// Returns false for a provider that is not enabled or not known. Removing the last icon provider
// is allowed, unlike removing the last enabled provider.
TEST_F(SettingsStoreTest, SetMenuBarIconProviderEnabled) {
    auto store = makeStore({{"settings.enabledProviders", {"codex"}}});
    // With no icon key stored, the icons come from the enabled providers.
    ASSERT_EQ(store->menuBarIconProviders(), ProviderSet{"codex"});

    EXPECT_FALSE(store->setMenuBarIconProviderEnabled("claude", true)); // not enabled
    EXPECT_FALSE(store->setMenuBarIconProviderEnabled("gemini", true));
    EXPECT_EQ(store->menuBarIconProviders(), ProviderSet{"codex"});

    // Creation wrote the icon key, so it is removed here to show that a call which changes nothing
    // writes nothing.
    domain->remove("settings.menuBarIconProviders");
    EXPECT_TRUE(store->setMenuBarIconProviderEnabled("codex", true)); // already shown: no write
    EXPECT_FALSE(domain->contains("settings.menuBarIconProviders"));

    EXPECT_TRUE(store->setMenuBarIconProviderEnabled("codex", false));
    EXPECT_TRUE(store->menuBarIconProviders().empty());
    EXPECT_EQ(stored("settings.menuBarIconProviders"), json::array());
}

// Unknown names are filtered out. A list with no known provider is refused and leaves memory and
// storage unchanged.
TEST_F(SettingsStoreTest, ReplaceEnabledProviders) {
    auto store = makeStore({{"settings.enabledProviders", {"codex"}}});

    EXPECT_FALSE(store->replaceEnabledProviders({"gemini"}));
    EXPECT_FALSE(store->replaceEnabledProviders({}));
    EXPECT_EQ(store->enabledProviders(), ProviderSet{"codex"});
    EXPECT_EQ(stored("settings.enabledProviders"), json::array({"codex"}));

    EXPECT_TRUE(store->replaceEnabledProviders({"claude", "gemini"}));
    EXPECT_EQ(store->enabledProviders(), ProviderSet{"claude"});
    EXPECT_EQ(stored("settings.enabledProviders"), json::array({"claude"}));

    domain->remove("settings.enabledProviders");
    EXPECT_TRUE(store->replaceEnabledProviders({"claude"})); // written even when unchanged
    EXPECT_EQ(stored("settings.enabledProviders"), json::array({"claude"}));
}

TEST_F(SettingsStoreTest, MarkProviderOnboardingDone) {
    // Language plus step-started keeps onboarding pending at creation, which the gate cases show.
    auto store = makeStore({{"app.language", "en"}, {"onboarding.providerStepStarted", true}});
    ASSERT_FALSE(store->hasCompletedProviderOnboarding());
    int completedChanges = 0;
    int completions = 0;
    QObject::connect(store.get(), &SettingsStore::hasCompletedProviderOnboardingChanged,
                     [&] { ++completedChanges; });
    QObject::connect(store.get(), &SettingsStore::onboardingCompleted, [&] { ++completions; });

    // Sets and stores the flag, records the app version, removes the step-started key, and signals
    // each change once.
    store->markProviderOnboardingDone();
    EXPECT_TRUE(store->hasCompletedProviderOnboarding());
    EXPECT_EQ(stored("onboarding.providersDone"), true);
    EXPECT_EQ(stored("onboarding.lastVersion"), appVersion);
    EXPECT_FALSE(domain->contains("onboarding.providerStepStarted"));
    EXPECT_EQ(completedChanges, 1);
    EXPECT_EQ(completions, 1);

    // The change signal does not repeat, but onboardingCompleted fires on every call.
    store->markProviderOnboardingDone(); // already done: only the notification again
    EXPECT_EQ(completedChanges, 1);
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(SettingsStore::tallybrookOnboardingCompleted, "io.tallybrook.Tallybrook.onboardingCompleted");
}

TEST_F(SettingsStoreTest, MarkDoneWithoutVersionLeavesRecordedVersion) {
    // With no app version, marking done sets the flag but leaves the recorded version as it was.
    auto store = makeStore({{"onboarding.lastVersion", "0.1.0"}}, std::nullopt);
    store->markProviderOnboardingDone();
    EXPECT_EQ(stored("onboarding.lastVersion"), "0.1.0");
    EXPECT_EQ(stored("onboarding.providersDone"), true);
}

// The store keeps the stored 45, while the snapshot raises positive intervals below 60 to 60.
TEST_F(SettingsStoreTest, StoreKeepsItsIntervalWhileSnapshotRaisesIt) {
    auto store = makeStore({{"settings.pollIntervalSeconds", 45}});
    EXPECT_EQ(store->pollIntervalSeconds(), 45);
    EXPECT_EQ(SettingsStore::snapshot(*domain).pollIntervalSeconds, 60);
}

TEST_F(SettingsStoreTest, SnapshotReadsWithoutWriting) {
    struct PollCase {
        json stored;
        std::int64_t expected;
    };
    for (const auto& c :
         std::vector<PollCase>{{30, 60}, {0, 300}, {61, 61}, {59, 60}, {-1, 300}, {json(), 300}}) {
        SCOPED_TRACE(c.stored.dump());
        domain->set("settings.pollIntervalSeconds", c.stored);
        EXPECT_EQ(SettingsStore::snapshot(*domain).pollIntervalSeconds, c.expected);
    }

    domain->remove("settings.pollIntervalSeconds");
    // Positional: interval, keychain policy, mirror flag, launch at login, enabled providers, and
    // two further flags.
    const SettingsStore::Snapshot defaults{300,  SettingsStore::KeychainPolicy::fallback, true,
                                           true, ProviderSet{"claude", "codex"},          false,
                                           false};
    EXPECT_EQ(SettingsStore::snapshot(*domain), defaults);
    // The snapshot wrote no keys, unlike creating a store.
    EXPECT_TRUE(domain->keys().empty());

    domainWith({{"settings.keychainPolicy", "never"},
                {"settings.mirrorClaudeKeychainToFile", "no"},
                {"settings.launchAtLoginEnabled", false},
                {"settings.enabledProviders", {"claude"}},
                {"settings.developerModeEnabled", "YES"},
                {"onboarding.providersDone", 1}});
    const SettingsStore::Snapshot read{
        300, SettingsStore::KeychainPolicy::never, true, false, ProviderSet{"claude"}, true, true};
    EXPECT_EQ(SettingsStore::snapshot(*domain), read);
    // Unlike store creation, the snapshot does not replace the non-Bool mirror value.
    EXPECT_EQ(stored("settings.mirrorClaudeKeychainToFile"), "no");
}

TEST_F(SettingsStoreTest, TokenFormatLocale) {
    struct Case {
        SettingsStore::TokenUnitLanguage unit;
        std::optional<Language> language;
        const char* expected;
    };
    using Unit = SettingsStore::TokenUnitLanguage;
    // The english unit always gives "en_US". followLanguage gives the language's code, and "en"
    // when no language is chosen.
    const std::vector<Case> cases = {
        {Unit::english, Language::simplifiedChinese, "en_US"},
        {Unit::followLanguage, Language::simplifiedChinese, "zh-Hans"},
        {Unit::followLanguage, Language::english, "en"},
        {Unit::followLanguage, std::nullopt, "en"},
    };
    auto store = makeStore();
    for (const auto& c : cases) {
        store->setTokenUnitLanguage(c.unit);
        // The source captures c by reference, which is valid because it is only called within this
        // iteration.
        store->setLanguageSource([&] { return c.language; });
        EXPECT_EQ(store->tokenFormatLocale(), c.expected);
    }
}

TEST(SettingsStoreSemverTest, Compare) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // The table fixes: missing trailing parts equal zero, and a non-numeric part or trailing text
    // compares as zero, so "0.2.7beta" equals "0.2.0". Text after a dash is ignored, as are empty
    // parts and a leading sign, and an overflowing part equals the largest int64.
    const std::vector<Case> cases = {
        {"0.2.7", "0.2.7", 0},
        {"0.2", "0.2.7", -1},
        {"1.0.0-rc1", "0.2.7", 1},
        {"abc", "0.2.7", -1},
        {"0.2.10", "0.2.9", 1},
        {"0.2.7.0", "0.2.7", 0},
        {"0.2.7-beta", "0.2.7", 0},
        {"-0.3.0", "0.3", 0},
        {"0..3", "0.3", 0},
        {"+1.0", "1", 0},
        {"v1.0", "0.2.7", -1},
        {"0.2.7beta", "0.2.0", 0},
        {"", "0", 0},
        {"99999999999999999999999", "9223372036854775807", 0},
        {"0.99999999999999999999999", "0.1", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsStore::compareSemver(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must negate the result, so each row also checks that the
        // comparison is antisymmetric.
        EXPECT_EQ(SettingsStore::compareSemver(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

// The probe reports true only for a SQLite file with at least one row in usage_events or
// rate_limit_samples. Missing, empty, non-database files, folders and databases without those rows
// all give false.
TEST(SettingsStoreProbeTest, ExistingAppData) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"missing file", [](const auto&) {}, false},
        {"empty file", [](const auto& path) { std::ofstream(path).flush(); }, false},
        {"no tables", [](const auto& path) { execute(path, "CREATE TABLE other (x);"); }, false},
        {"tables without rows", [](const auto& path) { writeDatabase(path, Data::emptyTables); }, false},
        {"usage event", [](const auto& path) { writeDatabase(path, Data::usageEvent); }, true},
        {"rate-limit sample only", [](const auto& path) { writeDatabase(path, Data::rateLimitSampleOnly); },
         true},
        {"write-ahead log",
         [](const auto& path) {
             // Switching to write-ahead logging first shows that rows written in that mode are
             // still found.
             execute(path, "PRAGMA journal_mode=WAL;");
             writeDatabase(path, Data::usageEvent);
         },
         true},
        {"not a database", [](const auto& path) { std::ofstream(path) << "usage_events are not here\n"; },
         false},
        {"a folder", [](const auto& path) { std::filesystem::create_directory(path); }, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases share one directory, so each gets its own file, and the missing-file case is db0.
        const auto path = dir / ("db" + std::to_string(index++) + ".sqlite");
        c.make(path);
        EXPECT_EQ(SettingsStore::existingAppDataExists(path), c.expected);
    }
    // The probe must not create the file it is asked about.
    EXPECT_FALSE(std::filesystem::exists(dir / "db0.sqlite")); // a missing file is not created
}

} // namespace
} // namespace tb
