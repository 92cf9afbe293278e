/*
 * Checks how the Codex executable is found and how the child process environment is built.
 * resolveBinary walks candidates in turn: an override, the login shell's answer, then folders
 * under home and system folders. It takes the first absolute path that an injected executable test
 * accepts, so the cases never touch disk. augmentedEnvironment builds PATH from fixed folders,
 * then the login shell's folders, then the inherited PATH, dropping repeats, and it swaps in QA
 * homes in QA mode. isExecutableFile runs against a real temporary folder, and loginShell runs
 * against SHELL values.
 */
#include "core/appserver/CodexExecutableDiscovery.h"

#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace tb {
namespace {

using CodexExecutableDiscovery::augmentedEnvironment;
using CodexExecutableDiscovery::resolveBinary;

TEST(CodexExecutableDiscoveryTest, ResolveTakesTheFirstAbsoluteExecutableCandidate) {
    struct Case {
        const char* name;
        std::optional<std::string> override;
        std::string home;
        std::optional<std::string> loginShell;
        std::set<std::string> executables;
        std::optional<std::string> expected;
    };
    // With a multi-line shell answer whose path is not executable, a home candidate wins. The
    // fixed order puts /h/.cargo/bin ahead of /usr/local/bin. An empty home makes the home folders
    // hang off the root, as in /.npm-global/bin/codex. A relative override, shell answer or home
    // gives nullopt even when the test would accept that exact path.
    const std::vector<Case> cases = {
        {"override wins",
         "/opt/codex",
         "/h",
         "/usr/bin/codex",
         {"/opt/codex", "/usr/bin/codex"},
         "/opt/codex"},
        {"empty override", "", "/h", "/usr/bin/codex", {"/usr/bin/codex"}, "/usr/bin/codex"},
        {"missing override", "/nope", "/h", "/usr/bin/codex", {"/usr/bin/codex"}, "/usr/bin/codex"},
        {"multi-line shell answer",
         std::nullopt,
         "/h",
         "banner\n/usr/bin/codex",
         {"/h/.local/bin/codex"},
         "/h/.local/bin/codex"},
        {"fixed order",
         std::nullopt,
         "/h",
         std::nullopt,
         {"/usr/local/bin/codex", "/h/.cargo/bin/codex"},
         "/h/.cargo/bin/codex"},
        {"no home", std::nullopt, "", std::nullopt, {"/.npm-global/bin/codex"}, "/.npm-global/bin/codex"},
        {"system folders last",
         std::nullopt,
         "/h",
         std::nullopt,
         {"/usr/local/bin/codex"},
         "/usr/local/bin/codex"},
        {"relative override never runs", "codex", "/h", std::nullopt, {"codex"}, std::nullopt},
        {"relative shell answer never runs", std::nullopt, "/h", "./codex", {"./codex"}, std::nullopt},
        {"relative home never runs", std::nullopt, "h", std::nullopt, {"h/.local/bin/codex"}, std::nullopt},
        {"nothing", std::nullopt, "/h", std::nullopt, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto test = [&](const std::string& path) {
            // The executable test only looks the path up in the case's set, so each case decides
            // which candidates exist.
            return c.executables.count(path) > 0;
        };
        EXPECT_EQ(resolveBinary(c.override, c.home, c.loginShell, test), c.expected);
    }
}

TEST(CodexExecutableDiscoveryTest, ExecutableTestNeedsARegularExecutableFile) {
    test::TempDir dir;
    auto script = dir / "codex";
    // A freshly written file has no execute permission here, so it is refused until owner_all adds
    // the execute bits.
    std::ofstream(script) << "#!/bin/sh\n";
    EXPECT_FALSE(CodexExecutableDiscovery::isExecutableFile(script.string()));
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    EXPECT_TRUE(CodexExecutableDiscovery::isExecutableFile(script.string()));
    // A folder and a missing path are both refused; only a regular file with execute permission
    // passes.
    EXPECT_FALSE(CodexExecutableDiscovery::isExecutableFile(dir.path().string()));
    EXPECT_FALSE(CodexExecutableDiscovery::isExecutableFile((dir / "missing").string()));
}

TEST(CodexExecutableDiscoveryTest, PathListsFixedThenLoginShellThenInheritedFoldersOnce) {
    struct Case {
        const char* name;
        Environment environment;
        std::optional<std::string> loginShell;
        std::string expectedPath;
    };
    // The fixed folders come first in this order, with the home /h put into each home-relative
    // one.
    const std::string fixed = "/opt/homebrew/bin:/usr/local/bin:/h/.npm-global/bin:/h/.local/bin:"
                              "/h/.cargo/bin:/h/.bun/bin";
    // For "all three", the fixed folders come first, then the shell's /s/bin:/usr/bin, then the
    // inherited /usr/bin:/bin with the repeated /usr/bin dropped, giving fixed +
    // ":/s/bin:/usr/bin:/bin". Empty pieces of the shell answer are skipped. With no HOME, the
    // platform home passed as the last argument fills the home folders.
    const std::vector<Case> cases = {
        {"all three",
         {{"HOME", "/h"}, {"PATH", "/usr/bin:/bin"}},
         "/s/bin:/usr/bin",
         fixed + ":/s/bin:/usr/bin:/bin"},
        {"inherited repeat",
         {{"HOME", "/h"}, {"PATH", "/usr/local/bin:/usr/bin"}},
         std::nullopt,
         fixed + ":/usr/bin"},
        {"empty pieces", {{"HOME", "/h"}}, "::/a::/b:", fixed + ":/a:/b"},
        {"no HOME uses the platform home", {}, std::nullopt, fixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = augmentedEnvironment(c.environment, {}, c.loginShell, "/h");
        EXPECT_EQ(result["PATH"], c.expectedPath);
        // Outside QA mode, CODEX_HOME is neither added nor removed: the result has it only if the
        // input did.
        EXPECT_EQ(result.count("CODEX_HOME"), c.environment.count("CODEX_HOME"));
    }
}

TEST(CodexExecutableDiscoveryTest, QAModeGivesTheChildTheQAHomes) {
    test::TempDir dir;
    // In QA mode, both HOME and CODEX_HOME are pointed into the QA home, and the QA home's
    // .local/bin joins PATH.
    Environment environment{
        {"TALLYBROOK_QA_MODE", "1"}, {"TALLYBROOK_QA_HOME", dir.path().string()}, {"HOME", "/real"}};
    auto result = augmentedEnvironment(environment, {}, std::nullopt, "/real");
    EXPECT_EQ(result["HOME"], dir.path().string());
    EXPECT_EQ(result["CODEX_HOME"], (dir.path() / ".codex").string());
    EXPECT_NE(result["PATH"].find(dir.path().string() + "/.local/bin"), std::string::npos);
}

TEST(CodexExecutableDiscoveryTest, LoginShellIsAnAbsoluteShell) {
    EXPECT_EQ(CodexExecutableDiscovery::loginShell({{"SHELL", "/bin/bash"}}), "/bin/bash");
    auto fallback = CodexExecutableDiscovery::loginShell({{"SHELL", "bash"}});
    // A relative SHELL is not returned. The fallback is some absolute shell, so only its leading
    // slash is checked.
    EXPECT_EQ(fallback.front(), '/');
}

} // namespace
} // namespace tb
