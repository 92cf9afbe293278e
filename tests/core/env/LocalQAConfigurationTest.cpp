/*
 * Checks how a QA run's configuration is found and turned into a plan. resolvedConfiguration picks
 * one source: a base64 JSON flag, a JSON file flag, or the QA environment variables. The tests
 * expect activeConfiguration and make to return a value only when that source is active, and make
 * to fill in the default output folder and step list. refusal gives the reasons a run cannot go
 * ahead. A fixture writes JSON files into a temporary folder and expands placeholders in flags.
 * The free-standing tests cover defaults, step parsing, flag texts, suite names and path
 * normalisation.
 */
#include "core/env/LocalQAEnvironment.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tb {
namespace {

namespace fs = std::filesystem;

const std::string program = "/usr/bin/tallybrook";
// What qaDefaultsSuite is expected to return for any non-blank name other than the one accepted
// suite, including this name itself.
const std::string invalidSuite = "io.tallybrook.Tallybrook.InvalidQA";

// Encodes with the standard alphabet and '=' padding without calling Base64, so a fault in that
// code cannot hide in both the input and its decoding.
std::string base64(const std::string& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to unsigned char keeps bytes above 0x7f from sign-extending into the high bits
        // of n.
        std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) {
            n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        if (i + 2 < bytes.size()) {
            n |= static_cast<unsigned char>(bytes[i + 2]);
        }
        text += alphabet[(n >> 18) & 63];
        text += alphabet[(n >> 12) & 63];
        // For a last group of one byte, i + 1 equals the size, so the third and fourth characters
        // are both '='. With two bytes, only the fourth is.
        text += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
    }
    return text;
}

void writeFile(const fs::path& path, const std::string& contents) {
    // Truncating lets a test rewrite the same path and fully replace the old document. Binary mode
    // writes bytes such as \xff unchanged.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// The expected result for an active source that sets no other field, used as the base that tests
// add fields to.
LocalQAResolvedConfiguration activeOnly() {
    LocalQAResolvedConfiguration configuration;
    configuration.isActive = true;
    return configuration;
}

// Each source names a different output folder, so a result tells which source won.
class LocalQASourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(configFile, R"({"outputDirectory": "/qa/from-file"})");
        // The same folder as configFile, but mode is a string, which the tests expect to reject
        // the whole document.
        writeFile(wrongTypeFile, R"({"outputDirectory": "/qa/from-file", "mode": "1"})");
    }

    // "@FILE", "@BAD" and "@B64..." stand for the test's own files and texts.
    Arguments arguments(std::vector<std::string> flags) const {
        Arguments result{program};
        // Each flag is searched in this order and only the first hit is replaced. @B64 must come
        // after @B64OFF and @B64TYPE because it is a prefix of both.
        const std::vector<std::pair<std::string, std::string>> placeholders = {
            {"@FILE", configFile.string()},
            {"@BAD", wrongTypeFile.string()},
            {"@B64OFF", base64(R"({"mode": false, "outputDirectory": "/qa/from-base64"})")},
            {"@B64TYPE", base64(R"({"mode": "1", "outputDirectory": "/qa/from-base64"})")},
            {"@B64", base64(R"({"outputDirectory": "/qa/from-base64"})")},
        };
        for (auto flag : flags) {
            for (const auto& [name, value] : placeholders) {
                if (auto at = flag.find(name); at != std::string::npos) {
                    flag.replace(at, name.size(), value);
                    break;
                }
            }
            result.push_back(flag);
        }
        return result;
    }

    // configFile and wrongTypeFile are built from dir, so dir must stay declared first: members
    // are initialised in declaration order.
    test::TempDir dir;
    fs::path configFile = dir / "qa.json";
    fs::path wrongTypeFile = dir / "wrong-type.json";
};

TEST_F(LocalQASourcesTest, PrecedenceMatrix) {
    // qaEnvironment turns QA on through the environment. noQA only names a folder, which on its
    // own must activate nothing.
    const Environment qaEnvironment = {{"TALLYBROOK_QA_MODE", "1"},
                                       {"TALLYBROOK_QA_OUTPUT_DIR", "/qa/from-env"}};
    const Environment noQA = {{"TALLYBROOK_QA_OUTPUT_DIR", "/qa/from-env"}};
    struct Case {
        const char* name;
        Environment environment;
        std::vector<std::string> flags;
        std::optional<std::string> winner; // output folder of the winning source
        bool isActive;
    };
    // Read from the table: the base64 flag beats the file flag in either order, and both beat the
    // environment. A source that fails to decode, has a wrong type, is missing, is a folder or has
    // an untrimmed path falls through to the next. Only the exact mode text "1" counts. The first
    // occurrence of a flag decides even if it fails. An empty joined value, or a flag with no
    // value, ends the search. A document with mode false still wins but is inactive.
    const std::vector<Case> cases = {
        {"nothing", noQA, {}, std::nullopt, false},
        {"environment", qaEnvironment, {}, "/qa/from-env", true},
        {"mode true", {{"TALLYBROOK_QA_MODE", "true"}}, {}, std::nullopt, false},
        {"mode yes", {{"TALLYBROOK_QA_MODE", "yes"}}, {}, std::nullopt, false},
        {"mode leading blank", {{"TALLYBROOK_QA_MODE", " 1"}}, {}, std::nullopt, false},
        {"mode trailing blank", {{"TALLYBROOK_QA_MODE", "1 "}}, {}, std::nullopt, false},
        {"base64 then value",
         qaEnvironment,
         {"--tallybrook-qa-config-base64", "@B64"},
         "/qa/from-base64",
         true},
        {"base64 joined", noQA, {"--tallybrook-qa-config-base64=@B64"}, "/qa/from-base64", true},
        {"file then value", noQA, {"--tallybrook-qa-config", "@FILE"}, "/qa/from-file", true},
        {"file joined", qaEnvironment, {"--tallybrook-qa-config=@FILE"}, "/qa/from-file", true},
        {"base64 before file",
         noQA,
         {"--tallybrook-qa-config=@FILE", "--tallybrook-qa-config-base64=@B64"},
         "/qa/from-base64",
         true},
        {"bad base64 falls to file",
         noQA,
         {"--tallybrook-qa-config-base64=not*base64", "--tallybrook-qa-config=@FILE"},
         "/qa/from-file",
         true},
        // Both would be "{}" to a lenient decoder.
        {"base64 without padding",
         qaEnvironment,
         {"--tallybrook-qa-config-base64=e30"},
         "/qa/from-env",
         true},
        {"base64 with line breaks",
         qaEnvironment,
         {"--tallybrook-qa-config-base64=\n\n\n\ne30="},
         "/qa/from-env",
         true},
        {"base64 of wrong type falls to file",
         noQA,
         {"--tallybrook-qa-config-base64", "@B64TYPE", "--tallybrook-qa-config", "@FILE"},
         "/qa/from-file",
         true},
        {"file of wrong type falls to environment",
         qaEnvironment,
         {"--tallybrook-qa-config=@BAD"},
         "/qa/from-env",
         true},
        {"missing file", qaEnvironment, {"--tallybrook-qa-config=/no/such/qa.json"}, "/qa/from-env", true},
        {"folder as file", qaEnvironment, {"--tallybrook-qa-config=/"}, "/qa/from-env", true},
        {"file path is not trimmed", qaEnvironment, {"--tallybrook-qa-config=@FILE "}, "/qa/from-env", true},
        {"empty joined value stops the walk",
         noQA,
         {"--tallybrook-qa-config=", "--tallybrook-qa-config", "@FILE"},
         std::nullopt,
         false},
        {"flag as last argument", noQA, {"--tallybrook-qa-config"}, std::nullopt, false},
        {"first occurrence wins",
         qaEnvironment,
         {"--tallybrook-qa-config=/no/such/qa.json", "--tallybrook-qa-config=@FILE"},
         "/qa/from-env",
         true},
        {"base64 flag never matches the file flag",
         noQA,
         {"--tallybrook-qa-config-base64=@FILE"},
         std::nullopt,
         false},
        {"mode false ends the search",
         qaEnvironment,
         {"--tallybrook-qa-config-base64=@B64OFF", "--tallybrook-qa-config=@FILE"},
         "/qa/from-base64",
         false},
    };
    // All three entry points are checked against one expectation: resolved names the winner, and
    // activeConfiguration and make have a value exactly when the winner is active.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto args = arguments(c.flags);
        const auto resolved = LocalQAEnvironment::resolvedConfiguration(c.environment, args);
        const auto active = LocalQAEnvironment::activeConfiguration(c.environment, args);
        if (!c.winner) {
            EXPECT_EQ(resolved, std::nullopt);
        } else {
            // ASSERT returns from the whole test, skipping later cases, rather than dereference an
            // empty optional.
            ASSERT_TRUE(resolved.has_value());
            EXPECT_EQ(resolved->outputDirectory, fs::path(*c.winner));
            EXPECT_EQ(resolved->isActive, c.isActive);
        }
        EXPECT_EQ(active.has_value(), c.isActive);
        EXPECT_EQ(LocalQAConfiguration::make(c.environment, args).has_value(), c.isActive);
    }
}

TEST_F(LocalQASourcesTest, DocumentFieldsAndTheEnvironmentIgnored) {
    // Every document field at once, with padding blanks, a trailing slash, blank steps and an
    // unknown key, to show trimming and that unknown keys are ignored.
    const std::string document = R"({
        "home": "/qa/home/", "defaultsSuite": " io.tallybrook.Tallybrook.Run ", "codexHome": "/qa/codex",
        "outputDirectory": "/qa/out", "steps": [" wait ", "", "  ", "refresh-all,quit"],
        "mockCodexResetCredits": true, "comment": {"any": [1, "thing"]}})";
    // The environment also enables QA and names a home, but neither value may show up once a
    // document wins.
    const Environment environment = {{"TALLYBROOK_QA_MODE", "1"}, {"TALLYBROOK_QA_HOME", "/env/home"}};
    auto resolved = LocalQAEnvironment::resolvedConfiguration(
        environment, {program, "--tallybrook-qa-config-base64", base64(document)});
    LocalQAResolvedConfiguration expected = activeOnly();
    expected.homeDirectory = "/qa/home";
    expected.defaultsSuite = "io.tallybrook.Tallybrook.Run";
    expected.outputDirectory = "/qa/out";
    expected.codexHomeDirectory = "/qa/codex";
    // Blank entries are dropped, while the comma inside an entry is kept rather than split.
    expected.steps = std::vector<std::string>{"wait", "refresh-all,quit"};
    expected.mockCodexResetCredits = true;
    EXPECT_EQ(resolved, expected);

    // Only steps: nothing of the environment leaks in.
    resolved = LocalQAEnvironment::resolvedConfiguration(
        environment, {program, "--tallybrook-qa-config-base64", base64(R"({"steps": ["wait"]})")});
    expected = activeOnly();
    expected.steps = std::vector<std::string>{"wait"};
    EXPECT_EQ(resolved, expected);
    // make maps the single named step to its enum value instead of using the default plan.
    EXPECT_EQ(LocalQAConfiguration::make(
                  environment, {program, "--tallybrook-qa-config-base64", base64(R"({"steps": ["wait"]})")})
                  ->steps,
              std::vector<LocalQAStep>{LocalQAStep::wait});

    // Nulls count as absent.
    resolved = LocalQAEnvironment::resolvedConfiguration(
        {}, {program, "--tallybrook-qa-config-base64",
             base64(R"({"mode": null, "home": null, "defaultsSuite": null, "outputDirectory": null,
                        "codexHome": null, "steps": null, "mockCodexResetCredits": null})")});
    // With every key null, the document acts like an empty one, and without mode it still counts
    // as active.
    EXPECT_EQ(resolved, activeOnly());
}

TEST_F(LocalQASourcesTest, DocumentsThatDoNotDecode) {
    const Environment qaEnvironment = {{"TALLYBROOK_QA_MODE", "1"},
                                       {"TALLYBROOK_QA_OUTPUT_DIR", "/qa/from-env"}};
    // Wrong types, a non-object, truncated JSON, an empty text and a leading invalid byte. Each
    // must be rejected in both file and base64 form, leaving the environment's folder.
    const std::vector<std::string> documents = {
        R"({"mode": "1"})",
        R"({"mode": 1})",
        R"({"home": 7})",
        R"({"defaultsSuite": true})",
        R"({"outputDirectory": ["/qa"]})",
        R"({"codexHome": {}})",
        R"({"steps": "wait"})",
        R"({"steps": ["wait", 1]})",
        R"({"steps": [null]})",
        R"({"mockCodexResetCredits": "true"})",
        R"(["wait"])",
        R"({"mode": true)",
        "",
        "\xff{}",
    };
    for (const auto& document : documents) {
        SCOPED_TRACE(document);
        writeFile(configFile, document);
        for (const auto& args : {Arguments{program, "--tallybrook-qa-config", configFile.string()},
                                 Arguments{program, "--tallybrook-qa-config-base64=" + base64(document)}}) {
            auto resolved = LocalQAEnvironment::resolvedConfiguration(qaEnvironment, args);
            ASSERT_TRUE(resolved.has_value());
            EXPECT_EQ(resolved->outputDirectory, fs::path("/qa/from-env"));
        }
    }
}

// Each query reads the file again, so rewriting it to mode false and then removing it change
// successive results.
TEST_F(LocalQASourcesTest, FileIsReadAgainOnEveryQuery) {
    const Arguments args = arguments({"--tallybrook-qa-config=@FILE"});
    // A document without mode counts as active, even with an empty environment.
    EXPECT_TRUE(LocalQAEnvironment::activeConfiguration({}, args).has_value());
    writeFile(configFile, R"({"mode": false})");
    EXPECT_FALSE(LocalQAEnvironment::activeConfiguration({}, args).has_value());
    fs::remove(configFile);
    // Once the file is gone its source fails, and the empty environment offers nothing to fall
    // back to.
    EXPECT_EQ(LocalQAEnvironment::resolvedConfiguration({}, args), std::nullopt);
}

TEST(LocalQAConfigurationTest, EnvironmentModeAloneGivesTheDefaultPlan) {
    const Environment environment = {{"TALLYBROOK_QA_MODE", "1"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}};
    EXPECT_EQ(LocalQAEnvironment::resolvedConfiguration(environment, {program}), activeOnly());
    // make fills the defaults: a fixed subfolder of the runtime folder, the eight-step default
    // plan, and no mock credits.
    const LocalQAConfiguration expected{"/run/user/1000/TallybrookQA",
                                        {LocalQAStep::openDashboard, LocalQAStep::openSettings,
                                         LocalQAStep::openMenuBarHelp, LocalQAStep::showPopover,
                                         LocalQAStep::refreshAll, LocalQAStep::exerciseSettings,
                                         LocalQAStep::wait, LocalQAStep::snapshot},
                                        false};
    EXPECT_EQ(LocalQAConfiguration::make(environment, {program}), expected);
    // Without the mode variable or a flag, nothing is active, so make gives nullopt.
    EXPECT_EQ(LocalQAConfiguration::make({}, {program}), std::nullopt);
}

TEST(LocalQAConfigurationTest, TemporaryFolderForTheDefaultOutput) {
    struct Case {
        Environment environment;
        fs::path folder;
    };
    // The base folder is XDG_RUNTIME_DIR when set and absolute, otherwise an absolute TMPDIR,
    // otherwise /tmp. An empty value counts as unset.
    const std::vector<Case> cases = {
        {{{"XDG_RUNTIME_DIR", "/run/user/7"}, {"TMPDIR", "/var/tmp"}}, "/run/user/7"},
        {{{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", "/var/tmp"}}, "/var/tmp"},
        {{{"XDG_RUNTIME_DIR", "relative"}, {"TMPDIR", "also-relative"}}, "/tmp"},
        {{}, "/tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        Environment environment = c.environment;
        environment["TALLYBROOK_QA_MODE"] = "1";
        auto plan = LocalQAConfiguration::make(environment, {program});
        ASSERT_TRUE(plan.has_value());
        EXPECT_EQ(plan->outputDirectory, c.folder / "TallybrookQA");
    }
    // An explicit output folder variable overrides the temporary folder choice.
    auto plan = LocalQAConfiguration::make(
        {{"TALLYBROOK_QA_MODE", "1"}, {"TALLYBROOK_QA_OUTPUT_DIR", "/qa/out"}}, {program});
    EXPECT_EQ(plan->outputDirectory, fs::path("/qa/out"));
}

TEST(LocalQAConfigurationTest, StepLists) {
    using S = LocalQAStep;
    const std::vector<S> defaults = {S::openDashboard, S::openSettings, S::openMenuBarHelp,
                                     S::showPopover,   S::refreshAll,   S::exerciseSettings,
                                     S::wait,          S::snapshot};
    struct Case {
        const char* name;
        std::optional<std::string> variable; // TALLYBROOK_QA_STEPS
        std::optional<std::string> document; // steps array, as JSON
        std::optional<std::vector<std::string>> names;
        std::optional<std::vector<S>> plan;
    };
    // Read from the table: the variable is split on commas, pieces are trimmed, empty pieces
    // dropped and repeats kept. A blank variable or an empty list gives the default plan. Names
    // match case-sensitively, and any unknown name makes make return nullopt. Document elements
    // are trimmed but never split.
    const std::vector<Case> cases = {
        {"trimmed pieces",
         "refresh-all, snapshot ,quit",
         {},
         {{"refresh-all", "snapshot", "quit"}},
         {{S::refreshAll, S::snapshot, S::quit}}},
        {"only commas and blanks", ", ,", {}, std::vector<std::string>{}, defaults},
        {"blank", " \n", {}, std::nullopt, defaults},
        {"capitalised name", "snapshot,Quit", {}, {{"snapshot", "Quit"}}, std::nullopt},
        {"unknown name", "open-dashboard,dance", {}, {{"open-dashboard", "dance"}}, std::nullopt},
        {"repeats kept", "wait,,wait", {}, {{"wait", "wait"}}, {{S::wait, S::wait}}},
        {"every step",
         "open-dashboard,open-settings,open-menubar-help,show-popover,refresh-all,exercise-settings,wait,"
         "snapshot,quit",
         {},
         {{"open-dashboard", "open-settings", "open-menubar-help", "show-popover", "refresh-all",
           "exercise-settings", "wait", "snapshot", "quit"}},
         {{S::openDashboard, S::openSettings, S::openMenuBarHelp, S::showPopover, S::refreshAll,
           S::exerciseSettings, S::wait, S::snapshot, S::quit}}},
        {"document elements are not split",
         {},
         R"(["refresh-all, quit"])",
         {{"refresh-all, quit"}},
         std::nullopt},
        {"document elements trimmed", {}, R"([" quit ", " "])", {{"quit"}}, {{S::quit}}},
        {"empty document list", {}, "[]", std::vector<std::string>{}, defaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Environment environment = {{"TALLYBROOK_QA_MODE", "1"}};
        Arguments args = {program};
        if (c.variable) {
            environment["TALLYBROOK_QA_STEPS"] = *c.variable;
        }
        if (c.document) {
            // The case's raw array text is wrapped in a one-key object before encoding, so each
            // case controls the exact JSON.
            args.push_back("--tallybrook-qa-config-base64=" + base64(R"({"steps": )" + *c.document + "}"));
        }
        auto resolved = LocalQAEnvironment::activeConfiguration(environment, args);
        ASSERT_TRUE(resolved.has_value());
        EXPECT_EQ(resolved->steps, c.names);
        auto plan = LocalQAConfiguration::make(environment, args);
        // Plans are compared only by their step lists, with nullopt when make gives none.
        EXPECT_EQ(plan ? std::optional(plan->steps) : std::nullopt, c.plan);
    }
}

TEST(LocalQAConfigurationTest, ARunThatCannotRunAsAskedIsRefusedWithEveryReason) {
    const std::string known = "(known steps: open-dashboard, open-settings, open-menubar-help, show-popover, "
                              "refresh-all, exercise-settings, wait, snapshot, quit)";
    test::TempDir temp;
    fs::create_directory(temp / "private");
    // replace sets the mode exactly, whatever create_directory left after the umask. private is
    // owner-only and open is writable by all.
    fs::permissions(temp / "private", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory(temp / "open");
    fs::permissions(temp / "open", fs::perms::all, fs::perm_options::replace);
    writeFile(temp / "file", "x");
    // One path per kind of folder problem: a private folder, a world-writable one, a regular file,
    // and a link to private.
    fs::create_directory_symlink(temp / "private", temp / "link");
    struct Case {
        const char* name;
        Environment environment;
        std::optional<std::string> refusal;
    };
    // Read from the table: nothing is refused with QA off, even with bad steps, and a missing
    // output folder is accepted. Unknown steps are listed in order, with singular or plural
    // wording, followed by the known list. Folder problems name the path. When both kinds occur,
    // each gets its own line, with steps first.
    const std::vector<Case> cases = {
        {"QA mode off", {{"TALLYBROOK_QA_STEPS", "dance"}}, std::nullopt},
        {"known steps, new folder",
         {{"TALLYBROOK_QA_MODE", "1"}, {"TALLYBROOK_QA_STEPS", "snapshot,quit"},
          {"TALLYBROOK_QA_OUTPUT_DIR", (temp / "new" / "out").string()}},
         std::nullopt},
        {"a private folder", {{"TALLYBROOK_QA_MODE", "1"}, {"TALLYBROOK_QA_OUTPUT_DIR", (temp / "private").string()}},
         std::nullopt},
        {"one unknown step",
         {{"TALLYBROOK_QA_MODE", "1"}, {"TALLYBROOK_QA_STEPS", "snapshot,dance"},
          {"TALLYBROOK_QA_OUTPUT_DIR", (temp / "private").string()}},
         "tallybrook: unknown QA step \"dance\" " + known + "; no QA run"},
        {"every unknown step, case counts",
         {{"TALLYBROOK_QA_MODE", "1"}, {"TALLYBROOK_QA_STEPS", "open-dashboard,bogus,Snapshot,quit"},
          {"TALLYBROOK_QA_OUTPUT_DIR", (temp / "private").string()}},
         "tallybrook: unknown QA steps \"bogus\", \"Snapshot\" " + known + "; no QA run"},
        {"a folder others may write",
         {{"TALLYBROOK_QA_MODE", "1"}, {"TALLYBROOK_QA_OUTPUT_DIR", (temp / "open").string()}},
         "tallybrook: the QA output folder " + (temp / "open").string() +
             " is writable by other users or belongs to another user; no QA run"},
        {"a file", {{"TALLYBROOK_QA_MODE", "1"}, {"TALLYBROOK_QA_OUTPUT_DIR", (temp / "file").string()}},
         "tallybrook: the QA output folder " + (temp / "file").string() + " is not a folder; no QA run"},
        {"a link", {{"TALLYBROOK_QA_MODE", "1"}, {"TALLYBROOK_QA_OUTPUT_DIR", (temp / "link").string()}},
         "tallybrook: the QA output folder " + (temp / "link").string() + " is a symbolic link; no QA run"},
        {"both at once",
         {{"TALLYBROOK_QA_MODE", "1"}, {"TALLYBROOK_QA_STEPS", "wait,x"},
          {"TALLYBROOK_QA_OUTPUT_DIR", (temp / "open").string()}},
         "tallybrook: unknown QA step \"x\" " + known + "; no QA run\ntallybrook: the QA output folder " +
             (temp / "open").string() + " is writable by other users or belongs to another user; no QA run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the program name is passed, so every reason here comes from the environment.
        EXPECT_EQ(LocalQAConfiguration::refusal(c.environment, {program}), c.refusal);
    }
}

TEST(LocalQAConfigurationTest, MockResetCreditsText) {
    // Read from the table: after trimming, yes, 1, true or on in any letter case enable the mock.
    // Any other text, blank or absence leaves it off.
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {" YES ", true},    {"1", true},  {"true", true}, {"On", true},
        {"\ttrue\n", true}, {"2", false}, {"0", false},   {"enabled", false},
        {"no", false},      {"", false},  {"  ", false},  {std::nullopt, false},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.value_or("(absent)"));
        Environment environment = {{"TALLYBROOK_QA_MODE", "1"}};
        if (text) {
            environment["TALLYBROOK_QA_MOCK_CODEX_RESET_CREDITS"] = *text;
        }
        // Both activeConfiguration and make must agree on the flag.
        EXPECT_EQ(LocalQAEnvironment::activeConfiguration(environment, {program})->mockCodexResetCredits,
                  expected);
        EXPECT_EQ(LocalQAConfiguration::make(environment, {program})->mockCodexResetCredits, expected);
    }
}

TEST(LocalQAConfigurationTest, SuiteNames) {
    // Blank or absent names give nullopt. After trimming, only one exact suite passes through, and
    // near matches in case or spelling become invalidSuite.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \n\t", std::nullopt},
        {"io.tallybrook.Tallybrook", invalidSuite},
        {"io.tallybrook.TallybrookQA", invalidSuite},
        {"io.tallybrook.tallybrook.qa", invalidSuite},
        {"com.example.Other.QA", invalidSuite},
        {"io.tallybrook.Tallybrook.QA", "io.tallybrook.Tallybrook.QA"},
        {" io.tallybrook.Tallybrook.QA\n", "io.tallybrook.Tallybrook.QA"},
        {"io.tallybrook.Tallybrook.InvalidQA", invalidSuite},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name.value_or("(absent)"));
        EXPECT_EQ(LocalQAEnvironment::qaDefaultsSuite(name), expected);
        Environment environment = {{"TALLYBROOK_QA_MODE", "1"}};
        if (name) {
            environment["TALLYBROOK_QA_DEFAULTS_SUITE"] = *name;
        }
        EXPECT_EQ(LocalQAEnvironment::activeConfiguration(environment, {program})->defaultsSuite, expected);
    }
}

TEST(LocalQAConfigurationTest, PathNormalisation) {
    const fs::path account = ProcessEnvironment::accountHomeDirectory();
    const fs::path current = fs::current_path();
    // Read from the table: blanks, including Unicode ones, are trimmed. A leading tilde means the
    // account home. Dot segments are resolved and a trailing slash is dropped. Relative text is
    // made absolute against the current folder. Blank text gives nullopt.
    const std::vector<std::pair<std::string, std::optional<fs::path>>> cases = {
        {"~/qa-home ", account / "qa-home"},
        {"~", account},
        {"\u00a0/qa/unicode-blanks\u2028", "/qa/unicode-blanks"},
        {"/qa/trailing/", "/qa/trailing"},
        {"/qa/a/../b/./c", "/qa/b/c"},
        {"relative/dir", current / "relative/dir"},
        {"", std::nullopt},
        {" \n", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        // HOME is not what a tilde means here: start-up points HOME at the QA home.
        const Environment environment = {{"TALLYBROOK_QA_MODE", "1"},
                                         {"HOME", "/elsewhere"},
                                         {"TALLYBROOK_QA_HOME", text},
                                         {"TALLYBROOK_QA_OUTPUT_DIR", text},
                                         {"CODEX_HOME", text}};
        auto resolved = LocalQAEnvironment::activeConfiguration(environment, {program});
        EXPECT_EQ(resolved->homeDirectory, expected);
        EXPECT_EQ(resolved->outputDirectory, expected);
        EXPECT_EQ(resolved->codexHomeDirectory, expected);
        // The same text given as a document's home field must normalise the same way.
        const std::string document = nlohmann::json{{"home", text}}.dump();
        auto fromDocument = LocalQAEnvironment::activeConfiguration(
            {}, {program, "--tallybrook-qa-config-base64=" + base64(document)});
        EXPECT_EQ(fromDocument->homeDirectory, expected);
    }

    // Ill-formed bytes stop the trimming instead of being read past.
    const Environment broken = {{"TALLYBROOK_QA_MODE", "1"},
                                {"TALLYBROOK_QA_HOME", "\xe2\x80/qa/x\xe2\x80 "}};
    // Only the trailing space goes. The remaining text starts with non-slash bytes, so it is
    // relative and gets the current folder in front.
    EXPECT_EQ(LocalQAEnvironment::activeConfiguration(broken, {program})->homeDirectory,
              current / "\xe2\x80/qa/x\xe2\x80");
}

TEST(LocalQAConfigurationTest, StepRawValues) {
    // Steps map to hyphenated lower-case names and back, and the reverse lookup is case-sensitive.
    EXPECT_STREQ(rawValue(LocalQAStep::openMenuBarHelp), "open-menubar-help");
    EXPECT_EQ(localQAStepFromRawValue("exercise-settings"), LocalQAStep::exerciseSettings);
    EXPECT_EQ(localQAStepFromRawValue("Wait"), std::nullopt);
}

} // namespace
} // namespace tb
