/*
 * Checks SessionScanner's two jobs: listing rollout files under a Codex home and choosing which
 * Codex home to use. scan walks sessions (bucket "active") and archived_sessions (bucket
 * "archived") and reports each match's path, size and modification time. defaultCodexHome picks a
 * home from the QA override, an authorisation grant or CODEX_HOME, according to the distribution
 * channel. Homes are built in temporary directories, and environments and grants are passed in
 * directly.
 */
#include "core/importer/codex/SessionScanner.h"

#include "core/env/SettingsDomain.h"
#include "core/importer/HistoryRootAuthorizationStore.h"
#include "support/TempDir.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tb {
namespace {

// Creates parent directories first so deep paths can be touched in one call; the default content
// makes a non-empty JSONL file.
void touch(const std::filesystem::path& file, const std::string& content = "{}\n") {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// Prefixes each path with its bucket so one string checks both where a file was found and which
// bucket it landed in.
std::vector<std::string> relativePaths(const std::vector<SessionFile>& files,
                                       const std::filesystem::path& home) {
    std::vector<std::string> paths;
    for (const auto& file : files) {
        paths.push_back(file.bucket + ":" + std::filesystem::relative(file.url, home).string());
    }
    return paths;
}

// Only regular files named rollout-*.jsonl with a lower-case extension count, found at any depth
// under sessions. A non-rollout prefix, ".JSONL", ".jsonl.gz", hidden folders, hidden files, a
// folder with a rollout name and a symlink are all left out.
TEST(SessionScannerTest, ListsRolloutsOfBothBucketsActiveFirst) {
    test::TempDir home;
    touch(home / "archived_sessions/rollout-b.jsonl");
    touch(home / "sessions/2025/11/03/rollout-a.jsonl");
    touch(home / "sessions/2025/11/03/rollout-deep/x/y/rollout-c.jsonl");
    touch(home / "sessions/rollout-upper.JSONL");
    touch(home / "sessions/other-d.jsonl");
    touch(home / "sessions/rollout-e.jsonl.gz");
    touch(home / "sessions/.hidden/rollout-f.jsonl");
    touch(home / "sessions/.rollout-g.jsonl");
    std::filesystem::create_directories(home / "sessions/rollout-folder.jsonl");
    std::filesystem::create_symlink(home / "sessions/2025/11/03/rollout-a.jsonl",
                                    home / "sessions/rollout-link.jsonl");

    const auto files = SessionScanner::scan(home.path());
    auto paths = relativePaths(files, home.path());
    // Archived files come after every active one; the order among active files is not fixed, hence
    // the sort below.
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths.back(), "archived:archived_sessions/rollout-b.jsonl");
    paths.pop_back();
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths,
              (std::vector<std::string>{"active:sessions/2025/11/03/rollout-a.jsonl",
                                        "active:sessions/2025/11/03/rollout-deep/x/y/rollout-c.jsonl"}));
}

TEST(SessionScannerTest, ReportsSizeAndTruncatedModificationTime) {
    test::TempDir home;
    const auto file = home / "sessions/rollout-a.jsonl";
    touch(file, "12345");
    // UTIME_OMIT leaves the access time alone, while the modification time becomes 1 s plus 999.9
    // ms. scan must report it as 1999 ms, which is truncated, not rounded up to 2000.
    const timespec times[2] = {{0, UTIME_OMIT}, {1, 999'900'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    const auto files = SessionScanner::scan(home.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, file.string());
    EXPECT_EQ(files[0].fileSize, 5);
    EXPECT_EQ(files[0].fileMtimeMs, 1999);
    EXPECT_EQ(files[0].bucket, "active");
}

TEST(SessionScannerTest, ListsTheSameSessionOncePerFolder) {
    test::TempDir home;
    touch(home / "sessions/rollout-x.jsonl");
    touch(home / "archived_sessions/rollout-x.jsonl");
    // The same file name in both folders is listed once per bucket, with no merging across
    // folders.
    EXPECT_EQ(relativePaths(SessionScanner::scan(home.path()), home.path()),
              (std::vector<std::string>{"active:sessions/rollout-x.jsonl",
                                        "archived:archived_sessions/rollout-x.jsonl"}));
    test::TempDir empty;
    EXPECT_TRUE(SessionScanner::scan(empty.path()).empty());
    // A home that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(SessionScanner::scan(empty / "missing").empty());
}

TEST(SessionScannerTest, ResolvesTheCodexHome) {
    test::TempDir dir;
    const auto authorised = dir / "granted";
    // granted always yields the same path and none yields nothing, so each case chooses whether a
    // grant exists.
    const SessionScanner::AuthorizedCodexHome granted = [&] {
        return std::optional(authorised);
    };
    const SessionScanner::AuthorizedCodexHome none = [] {
        return std::optional<std::filesystem::path>();
    };
    // QA mode with a QA home resolves to that home's .codex folder whatever the channel, grant or
    // CODEX_HOME.
    const Environment qa = {
        {"TALLYBROOK_QA_MODE", "1"}, {"TALLYBROOK_QA_HOME", (dir / "qa").string()}, {"HOME", "/home/ann"}};
    struct Case {
        const char* name;
        DistributionChannel channel;
        SessionScanner::AuthorizedCodexHome authorisation;
        Environment environment;
        std::optional<std::filesystem::path> expected;
    };
    // For the store channel only the grant counts, and CODEX_HOME is ignored. The developerID
    // channel takes CODEX_HOME, expands a leading tilde from HOME, and treats an empty value as
    // unset, which falls back to HOME/.codex.
    const std::vector<Case> cases = {
        {"the QA home wins in the store build", DistributionChannel::appStore, granted, qa,
         dir / "qa/.codex"},
        {"the QA home wins over CODEX_HOME", DistributionChannel::developerID, granted, qa,
         dir / "qa/.codex"},
        {"store build with a grant",
         DistributionChannel::appStore,
         granted,
         {{"CODEX_HOME", "/elsewhere"}, {"HOME", "/home/ann"}},
         authorised},
        {"store build without a grant ignores CODEX_HOME",
         DistributionChannel::appStore,
         none,
         {{"CODEX_HOME", "/elsewhere"}, {"HOME", "/home/ann"}},
         std::nullopt},
        {"CODEX_HOME",
         DistributionChannel::developerID,
         granted,
         {{"CODEX_HOME", "/elsewhere"}, {"HOME", "/home/ann"}},
         std::filesystem::path("/elsewhere")},
        {"CODEX_HOME with a tilde",
         DistributionChannel::developerID,
         granted,
         {{"CODEX_HOME", "~/codex"}, {"HOME", "/home/ann"}},
         std::filesystem::path("/home/ann/codex")},
        {"an empty CODEX_HOME counts as unset",
         DistributionChannel::developerID,
         granted,
         {{"CODEX_HOME", ""}, {"HOME", "/home/ann"}},
         std::filesystem::path("/home/ann/.codex")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SessionScanner::defaultCodexHome(c.channel, c.authorisation, c.environment, {}), c.expected)
            << c.name;
    }
}

TEST(SessionScannerTest, TakesTheStoreBuildsHomeFromTheGrants) {
    test::TempDir dir;
    const auto granted = dir / "granted-codex";
    std::filesystem::create_directories(granted);
    auto defaults = SettingsDomain::atPath(dir / "defaults.json");
    const HistoryRootAuthorizationStore store(defaults);
    const Environment environment = {{"CODEX_HOME", "/elsewhere"}};
    // With no bookmark stored, the store channel has no home even though CODEX_HOME is set.
    EXPECT_EQ(SessionScanner::defaultCodexHome(DistributionChannel::appStore, store, environment, {}),
              std::nullopt);
    // Storing the granted folder's bookmark under the codexHome key makes the store channel
    // resolve to it, while developerID still takes CODEX_HOME.
    defaults->set(HistoryRootAuthorizationStore::bookmarkKey(HistoryRootKind::codexHome),
                  *HistoryRootAuthorizationStore::bookmarkData(granted));
    EXPECT_EQ(SessionScanner::defaultCodexHome(DistributionChannel::appStore, store, environment, {}),
              granted);
    EXPECT_EQ(SessionScanner::defaultCodexHome(DistributionChannel::developerID, store, environment, {}),
              std::filesystem::path("/elsewhere"));
}

} // namespace
} // namespace tb
