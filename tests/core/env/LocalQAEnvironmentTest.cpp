/*
 * Tests the static queries of LocalQAEnvironment, which work out the home, data folder, Codex
 * home, settings domain and HOME/CODEX_HOME overrides from an explicit environment map and
 * argument list, so most cases never touch the real process. A fixture builds each environment
 * around a temporary user home and config home. A table of cases is then run through every query
 * in turn. Later tests cover refused suite names and check that the answers hold once the
 * overrides are written back. A single subclass checks that the overrides really reach the process
 * variables, and it restores them afterwards.
 */
#include "core/env/LocalQAEnvironment.h"

#include "core/env/SettingsDomain.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace tb {
namespace {

namespace fs = std::filesystem;
using Overrides = std::map<std::string, std::string>;

// Used as the first argument; each case's flags are appended after it, so the queries see an
// argument list shaped like a real launch.
const std::string program = "/usr/bin/tallybrook";
// The suite expected when QA is on without a usable suite, and also when a suite outside the
// application's namespace is named, even with QA off.
const std::string invalidSuite = "io.tallybrook.Tallybrook.InvalidQA";

// {"steps": ["wait"]}: a launch document without a home.
const std::string documentWithoutHome = "--tallybrook-qa-config-base64=eyJzdGVwcyI6IFsid2FpdCJdfQ==";

class LocalQAEnvironmentTest : public ::testing::Test {
protected:
    // Starts from HOME and XDG_CONFIG_HOME pointing into the temporary folder, then lets each
    // entry of extra add or replace a variable, so a case can override HOME itself.
    Environment environment(const Environment& extra) const {
        Environment result = {{"HOME", userHome.string()}, {"XDG_CONFIG_HOME", configHome.string()}};
        for (const auto& [name, value] : extra) {
            result[name] = value;
        }
        return result;
    }

    test::TempDir dir;
    // The queries only compute paths from these; the test never creates the folders themselves.
    fs::path userHome = dir / "user";
    fs::path configHome = dir / "config";
    // The folder cases pass as TALLYBROOK_QA_HOME; it differs from userHome so each case shows
    // which home won.
    fs::path qaHome = dir / "qa";
};

TEST_F(LocalQAEnvironmentTest, FolderAndSuiteAnswers) {
    // The data folder expected when XDG_DATA_HOME is unset or not absolute: .local/share under
    // whichever home was chosen.
    const fs::path userData = userHome / ".local/share";
    const fs::path qaData = qaHome / ".local/share";
    // One row per input combination, with the expected answer of each query; an absent codexHome
    // means none is reported, and empty overrides mean nothing is to be written into the process.
    struct Case {
        const char* name;
        Environment extra;
        std::vector<std::string> flags;
        fs::path home;
        fs::path applicationSupport;
        std::optional<std::string> suite; // absent: the standard domain applies
        std::optional<fs::path> codexHome;
        Overrides overrides;
    };
    // Notable rows: a relative XDG_DATA_HOME is ignored; the QA home alone moves home and data but
    // gives no Codex home or overrides; a trailing slash on CODEX_HOME is dropped; a launch
    // document naming a home gives overrides even without TALLYBROOK_QA_MODE, and one with mode
    // false switches QA off; a mode text other than 1 leaves QA off.
    const std::vector<Case> cases = {
        {"no QA input", {}, {}, userHome, userData, std::nullopt, std::nullopt, {}},
        {"XDG data home",
         {{"XDG_DATA_HOME", "/data"}},
         {},
         userHome,
         "/data",
         std::nullopt,
         std::nullopt,
         {}},
        {"relative XDG data home",
         {{"XDG_DATA_HOME", "data"}},
         {},
         userHome,
         userData,
         std::nullopt,
         std::nullopt,
         {}},
        {"QA home alone, QA off",
         {{"TALLYBROOK_QA_HOME", qaHome.string()}, {"CODEX_HOME", "/codex"}},
         {},
         qaHome,
         qaData,
         std::nullopt,
         std::nullopt,
         {}},
        {"suite in our namespace, QA off",
         {{"TALLYBROOK_QA_DEFAULTS_SUITE", "io.tallybrook.Tallybrook.Review"}},
         {},
         userHome,
         userData,
         "io.tallybrook.Tallybrook.Review",
         std::nullopt,
         {}},
        {"suite of another application, QA off",
         {{"TALLYBROOK_QA_DEFAULTS_SUITE", "com.example.Other"}},
         {},
         userHome,
         userData,
         invalidSuite,
         std::nullopt,
         {}},
        {"QA on with a home and no Codex home",
         {{"TALLYBROOK_QA_MODE", "1"}, {"TALLYBROOK_QA_HOME", qaHome.string()}},
         {},
         qaHome,
         qaData,
         invalidSuite,
         qaHome / ".codex",
         {{"HOME", qaHome.string()}, {"CODEX_HOME", (qaHome / ".codex").string()}}},
        {"QA on with a Codex home",
         {{"TALLYBROOK_QA_MODE", "1"}, {"TALLYBROOK_QA_HOME", qaHome.string()}, {"CODEX_HOME", "/codex/"}},
         {},
         qaHome,
         qaData,
         invalidSuite,
         fs::path("/codex"),
         {{"HOME", qaHome.string()}, {"CODEX_HOME", "/codex"}}},
        {"QA on with neither home nor suite",
         {{"TALLYBROOK_QA_MODE", "1"}, {"XDG_DATA_HOME", "/data"}},
         {},
         userHome,
         "/data",
         invalidSuite,
         std::nullopt,
         {}},
        {"QA on, Codex home without a home",
         {{"TALLYBROOK_QA_MODE", "1"}, {"CODEX_HOME", "/codex"}},
         {},
         userHome,
         userData,
         invalidSuite,
         fs::path("/codex"),
         {{"CODEX_HOME", "/codex"}}},
        {"document without home while the QA home is set",
         {{"TALLYBROOK_QA_HOME", qaHome.string()},
          {"TALLYBROOK_QA_DEFAULTS_SUITE", "io.tallybrook.Tallybrook.Env"}},
         {documentWithoutHome},
         qaHome,
         qaData,
         "io.tallybrook.Tallybrook.Env",
         std::nullopt,
         {}},
        {"document home and suite win",
         {{"TALLYBROOK_QA_HOME", "/env/home"},
          {"TALLYBROOK_QA_DEFAULTS_SUITE", "io.tallybrook.Tallybrook.Env"}},
         {"--tallybrook-qa-config-base64",
          // {"home": "/doc/home", "defaultsSuite": "io.tallybrook.Tallybrook.Doc"}
          "eyJob21lIjogIi9kb2MvaG9tZSIsICJkZWZhdWx0c1N1aXRlIjogImlvLnRhbGx5YnJvb2suVGFsbHlicm9vay5Eb2MifQ=="},
         "/doc/home",
         "/doc/home/.local/share",
         "io.tallybrook.Tallybrook.Doc",
         fs::path("/doc/home/.codex"),
         {{"HOME", "/doc/home"}, {"CODEX_HOME", "/doc/home/.codex"}}},
        {"document turning QA off",
         {{"TALLYBROOK_QA_MODE", "1"}, {"TALLYBROOK_QA_HOME", qaHome.string()}},
         {"--tallybrook-qa-config-base64=eyJtb2RlIjogZmFsc2V9"}, // {"mode": false}
         qaHome,
         qaData,
         std::nullopt,
         std::nullopt,
         {}},
        {"bad mode text",
         {{"TALLYBROOK_QA_MODE", "yes"}},
         {},
         userHome,
         userData,
         std::nullopt,
         std::nullopt,
         {}},
    };
    // Every query gets the same environment and arguments; SCOPED_TRACE tags each failure with the
    // row's name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Environment env = environment(c.extra);
        // The flags include the split form, where the document follows its flag as a separate
        // argument instead of after an equals sign.
        Arguments args = {program};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        EXPECT_EQ(LocalQAEnvironment::homeDirectory(env, args), c.home);
        EXPECT_EQ(LocalQAEnvironment::applicationSupportDirectory(env, args), c.applicationSupport);
        const auto domain = LocalQAEnvironment::userDefaults(env, args);
        // A suite yields a domain file named after it under configHome/Tallybrook; no suite means
        // the query returns null, so the standard domain applies.
        if (c.suite) {
            ASSERT_NE(domain, nullptr);
            EXPECT_EQ(domain->path(), configHome / "Tallybrook" / (*c.suite + ".json"));
        } else {
            EXPECT_EQ(domain, nullptr);
        }
        EXPECT_EQ(LocalQAEnvironment::codexHomeDirectory(env, args), c.codexHome);
        EXPECT_EQ(LocalQAEnvironment::processEnvironmentOverrides(env, args), c.overrides);
    }
}

TEST_F(LocalQAEnvironmentTest, RefusedSuiteNameLeavesTheStandardDomain) {
    // The name sits in the namespace but holds path separators and "..", so it is refused; outside
    // QA mode the result is null, the same as giving no suite.
    const Environment env =
        environment({{"TALLYBROOK_QA_DEFAULTS_SUITE", "io.tallybrook.Tallybrook.a/../../x"}});
    EXPECT_EQ(LocalQAEnvironment::userDefaults(env, {program}), nullptr);
}

// A QA run must never fall through to the user's own settings.
TEST_F(LocalQAEnvironmentTest, RefusedSuiteNameUnderQAModeUsesTheInvalidSuite) {
    // The same refused name under QA mode maps to the invalid suite instead of null.
    const Environment env = environment(
        {{"TALLYBROOK_QA_MODE", "1"}, {"TALLYBROOK_QA_DEFAULTS_SUITE", "io.tallybrook.Tallybrook.a/../../x"}});
    const auto domain = LocalQAEnvironment::userDefaults(env, {program});
    ASSERT_NE(domain, nullptr);
    EXPECT_EQ(domain->path().filename(), "io.tallybrook.Tallybrook.InvalidQA.json");
}

// After start-up HOME is the QA home; a "~" QA home must still name the same folder.
TEST_F(LocalQAEnvironmentTest, AnswersHoldAfterTheOverridesAreApplied) {
    // The leading ~ is expanded against the account home from ProcessEnvironment, not against the
    // HOME variable here, which points into the temporary folder.
    Environment env = environment({{"TALLYBROOK_QA_MODE", "1"}, {"TALLYBROOK_QA_HOME", "~/qa-home"}});
    const Arguments args = {program};
    const auto overrides = LocalQAEnvironment::processEnvironmentOverrides(env, args);
    const fs::path expectedHome = ProcessEnvironment::accountHomeDirectory() / "qa-home";
    EXPECT_EQ(overrides, (Overrides{{"HOME", expectedHome.string()},
                                    {"CODEX_HOME", (expectedHome / ".codex").string()}}));
    // Simulates start-up writing the overrides into the environment; afterwards every query must
    // give the same answers, so applying them a second time changes nothing.
    for (const auto& [name, value] : overrides) {
        env[name] = value;
    }
    EXPECT_EQ(LocalQAEnvironment::homeDirectory(env, args), expectedHome);
    EXPECT_EQ(LocalQAEnvironment::codexHomeDirectory(env, args), expectedHome / ".codex");
    EXPECT_EQ(LocalQAEnvironment::processEnvironmentOverrides(env, args), overrides);
}

// The one test that touches the real process environment; it restores what it changes.
class ProcessVariablesTest : public LocalQAEnvironmentTest {
protected:
    // Records HOME and CODEX_HOME, or their absence, before each test so that TearDown can put the
    // process back.
    void SetUp() override {
        for (const char* name : {"HOME", "CODEX_HOME"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    // Unsets the variables that were absent; the final argument 1 lets setenv overwrite a value
    // set during the test.
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        }
    }
    // Gives nullopt when the variable is unset, so comparisons can tell unset from empty.
    static std::optional<std::string> variable(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ProcessVariablesTest, AppliesOverridesOnlyUnderQAMode) {
    ::setenv("HOME", "/before/home", 1);
    ::setenv("CODEX_HOME", "/before/codex", 1);

    // Without QA mode the call returns no overrides and leaves both process variables as set just
    // above.
    const auto off = LocalQAEnvironment::applyProcessEnvironmentOverridesIfNeeded(
        environment({{"TALLYBROOK_QA_HOME", qaHome.string()}}), {program});
    EXPECT_TRUE(off.empty());
    EXPECT_EQ(variable("HOME"), "/before/home");
    EXPECT_EQ(variable("CODEX_HOME"), "/before/codex");

    // With QA mode the returned map is also written into the process, so getenv then sees the QA
    // home and its .codex folder.
    const auto on = LocalQAEnvironment::applyProcessEnvironmentOverridesIfNeeded(
        environment({{"TALLYBROOK_QA_MODE", "1"}, {"TALLYBROOK_QA_HOME", qaHome.string()}}), {program});
    EXPECT_EQ(on, (Overrides{{"HOME", qaHome.string()}, {"CODEX_HOME", (qaHome / ".codex").string()}}));
    EXPECT_EQ(variable("HOME"), qaHome.string());
    EXPECT_EQ(variable("CODEX_HOME"), (qaHome / ".codex").string());
}

} // namespace
} // namespace tb
