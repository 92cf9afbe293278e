/*
 * Checks ClaudeBinaryLocator's search for the claude executable. resolveClaudeBinary tries the
 * explicit override, the login shell's answer, PATH folders, a home install, the desktop bundle
 * and fixed folders. It takes the first absolute candidate the injected test accepts.
 * discoverClaudeDesktopBundle picks the newest version folder that holds an executable, using
 * compareNumerically. augmentedSearchPath merges folder lists without repeats. normalizedVersion
 * pulls a dotted version out of free text.
 */
#include "core/claude/ClaudeBinaryLocator.h"

#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace tb {
namespace {

namespace fs = std::filesystem;
using namespace ClaudeBinaryLocator;

// Builds an executable test that accepts exactly the given paths, so candidate order can be
// checked without touching disk. The set is moved into the lambda so it lives as long as the test.
ExecutableTest only(std::set<std::string> executables) {
    return [executables = std::move(executables)](const std::string& path) {
        return executables.contains(path);
    };
}

TEST(ClaudeBinaryLocatorTest, CandidateOrder) {
    const std::string home = "/home/u";
    const std::string desktop = "/desk/claude";
    const std::string path = "/p1::/p2";
    struct Case {
        const char* name;
        std::optional<std::string> explicitOverride;
        std::optional<std::string> login;
        std::set<std::string> executables;
        std::optional<std::string> expected;
    };
    // Shell output that is not an absolute path, such as an alias line, is passed over. An empty
    // override is skipped even though "" is accepted, and a relative override yields nothing.
    const Case cases[] = {
        {"override wins",
         "/x/claude",
         "/y/claude",
         {"/x/claude", "/y/claude", "/usr/local/bin/claude"},
         "/x/claude"},
        {"missing override skipped", "/x/claude", "/y/claude", {"/y/claude"}, "/y/claude"},
        {"empty override skipped", "", std::nullopt, {"", "/p2/claude"}, "/p2/claude"},
        {"alias from the shell fails", std::nullopt, "alias claude=foo", {"/p1/claude"}, "/p1/claude"},
        {"home install beats desktop",
         std::nullopt,
         std::nullopt,
         {"/home/u/.local/bin/claude", desktop, "/opt/homebrew/bin/claude"},
         "/home/u/.local/bin/claude"},
        {"desktop beats fixed folders",
         std::nullopt,
         std::nullopt,
         {desktop, "/opt/homebrew/bin/claude"},
         desktop},
        {"relative path never taken", "claude", std::nullopt, {"claude"}, std::nullopt},
        {"none", std::nullopt, std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolveClaudeBinary(c.explicitOverride, home, c.login, path, desktop, only(c.executables)),
                  c.expected)
            << c.name;
    }
}

TEST(ClaudeBinaryLocatorTest, DesktopBundleNewestVersionWithAnExecutable) {
    test::TempDir home;
    const fs::path base = home / "Library/Application Support/Claude/claude-code";
    // Three version folders and a hidden folder each get a bundle layout. A plain file named 3.0.0
    // would rank highest, but it is not a folder.
    for (const char* version : {"2.0.77", "2.1.9", "2.1.15", ".hidden"}) {
        fs::create_directories(base / version / "claude.app/Contents/MacOS");
    }
    { std::ofstream(base / "3.0.0") << "a file, not a folder"; }
    const auto exe = [&](const char* version) {
        return (base / version / "claude.app/Contents/MacOS/claude").string();
    };
    // Numeric order ranks 2.1.15 above 2.1.9, which text order would reverse. When only 2.1.9 has
    // an executable, it wins over newer folders lacking one, and the hidden folder is never taken.
    EXPECT_EQ(discoverClaudeDesktopBundle(home.path(), only({exe("2.0.77"), exe("2.1.9"), exe("2.1.15")})),
              exe("2.1.15"));
    EXPECT_EQ(discoverClaudeDesktopBundle(home.path(), only({exe("2.1.9")})), exe("2.1.9"));
    EXPECT_EQ(discoverClaudeDesktopBundle(home.path(), only({exe(".hidden")})), std::nullopt);
    EXPECT_EQ(discoverClaudeDesktopBundle("/nonexistent-home", only({})), std::nullopt);
    // versionFromPath returns the version folder name from a bundle path and nullopt for any other
    // path.
    EXPECT_EQ(versionFromPath(exe("2.1.15")), "2.1.15");
    EXPECT_EQ(versionFromPath("/usr/bin/claude"), std::nullopt);
}

TEST(ClaudeBinaryLocatorTest, NumericOrderingOfVersionFolders) {
    // Parts compare as numbers and case is ignored. "1.2" ranks below "1.2.0", so a longer version
    // with the same prefix is greater.
    EXPECT_GT(compareNumerically("2.1.15", "2.1.9"), 0);
    EXPECT_GT(compareNumerically("2.1.9", "2.0.77"), 0);
    EXPECT_EQ(compareNumerically("V1", "v1"), 0);
    EXPECT_LT(compareNumerically("1.2", "1.2.0"), 0);
}

TEST(ClaudeBinaryLocatorTest, AugmentedSearchPathDropsRepeatsKeepingFirstPlace) {
    // The first list comes first, then the fixed folders with /h put in, then the third list.
    // /usr/local/bin and /a are not repeated, /b appears once, and the empty piece is dropped.
    EXPECT_EQ(
        augmentedSearchPath("/a:/usr/local/bin", "/h", "/b:/a::/b"),
        "/a:/usr/local/bin:/opt/homebrew/bin:/h/.npm-global/bin:/h/.local/bin:/h/.cargo/bin:/h/.bun/bin:/b");
}

TEST(ClaudeBinaryLocatorTest, NormalizedVersion) {
    // A dotted run of digits is taken from the text, dropping a -beta suffix and keeping any
    // number of parts. "version 2" has no dot and gives nullopt, as do blank and absent text.
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {" 2.1.15 (Claude Code)\n", "2.1.15"},
        {"claude 1.0.3-beta", "1.0.3"},
        {"version 2", std::nullopt},
        {"10.12.3.4", "10.12.3.4"},
        {"v 3.7", "3.7"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(normalizedVersion(text), expected) << text.value_or("<absent>");
    }
}

} // namespace
} // namespace tb
