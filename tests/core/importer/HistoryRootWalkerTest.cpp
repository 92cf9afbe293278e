/*
 * Tests the walker that lists, for each root given, the regular files whose names pass a
 * predicate, passing over hidden names and symbolic links inside the tree. It returns one list per
 * root, in the order the roots were given. Within a root, the order must equal a single-threaded
 * recursive listing whatever the thread count. Other tests cover a root reached through a link,
 * missing and non-folder roots, an unreadable subfolder reported through an out-parameter and
 * logged once, and the truncating, clamped conversion of file times to milliseconds.
 */
#include "core/importer/HistoryRootWalker.h"

#include "core/log/SystemLog.h"
#include "support/TempDir.h"
#include "support/UnprivilegedChild.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace tb {
namespace {

namespace fs = std::filesystem;

// Writes the content byte for byte after creating the parents. The size test depends on exactly
// five bytes being written.
void touch(const fs::path& file, const std::string& content = "{}\n") {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// The predicate handed to the walker: only names ending in .jsonl pass.
bool isLog(std::string_view name) {
    return name.ends_with(".jsonl");
}

// Reduces entries to their paths so lists can be compared with the reference listing.
std::vector<std::string> paths(const std::vector<HistoryRootEntry>& entries) {
    std::vector<std::string> result;
    for (const HistoryRootEntry& entry : entries) {
        result.push_back(entry.path);
    }
    return result;
}

// What a plain recursive listing gives for the same tree: the walk must keep
// its order, whichever thread read which folder.
std::vector<std::string> referenceListing(const fs::path& root) {
    std::vector<std::string> result;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // A hidden folder's contents are kept out by cancelling recursion into it. A hidden file
        // is simply not listed.
        if (it->path().filename().string().starts_with(".")) {
            it.disable_recursion_pending();
        } else if (it->is_regular_file() && !it->is_symlink() && isLog(it->path().filename().string())) {
            result.push_back(it->path().string());
        }
    }
    return result;
}

// 6 projects times 5 sessions times 3 logs (s<n>.jsonl, agent-a, agent-b) gives the 90 files
// asserted below. Nesting two levels deep gives the threads folders to split.
TEST(HistoryRootWalkerTest, ListsDepthFirstInListingOrderOnAnyNumberOfThreads) {
    test::TempDir root;
    for (int project = 0; project < 6; ++project) {
        const fs::path folder = root / ("project-" + std::to_string(project));
        for (int session = 0; session < 5; ++session) {
            touch(folder / ("s" + std::to_string(session) + ".jsonl"));
            touch(folder / ("s" + std::to_string(session)) / "subagents" / "agent-a.jsonl");
            touch(folder / ("s" + std::to_string(session)) / "subagents" / "deeper" / "agent-b.jsonl");
        }
    }
    const auto expected = referenceListing(root.path());
    ASSERT_EQ(expected.size(), 90u);
    for (const unsigned threads : {1u, 2u, 4u}) {
        // One root in, so exactly one list comes back for each thread count.
        const auto found = HistoryRootWalker::walk({root.path()}, isLog, threads);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(paths(found.front()), expected) << threads << " threads";
    }
}

// Only a.jsonl qualifies. notes.txt has the wrong suffix, .hidden.jsonl and .cache are hidden,
// folder.jsonl is a folder, and link.jsonl and linked-folder are links. A root that is itself a
// link is still walked, and paths keep the start as given. fileSize 5 is the length of "12345".
TEST(HistoryRootWalkerTest, SkipsHiddenEntriesLinksAndOtherNames) {
    test::TempDir home;
    const fs::path root = home / "root";
    touch(root / "a.jsonl", "12345");
    touch(root / "notes.txt");
    touch(root / ".hidden.jsonl");
    touch(root / ".cache/b.jsonl");
    touch(home / "outside/c.jsonl");
    fs::create_directories(root / "folder.jsonl");
    fs::create_symlink(root / "a.jsonl", root / "link.jsonl");
    fs::create_symlink(home / "outside", root / "linked-folder");
    fs::create_symlink(root, home / "root-link");

    for (const fs::path& start : {root, home / "root-link"}) {
        const auto found = HistoryRootWalker::walk({start}, isLog);
        ASSERT_EQ(found.front().size(), 1u) << start;
        EXPECT_EQ(found.front()[0].path, (start / "a.jsonl").string());
        EXPECT_EQ(found.front()[0].fileSize, 5);
    }
}

TEST(HistoryRootWalkerTest, KeepsEachRootApartAndListsNothingForAMissingOne) {
    test::TempDir home;
    touch(home / "one/a.jsonl");
    touch(home / "two/b.jsonl");
    touch(home / "plain-file");

    // Five roots give five lists: empty lists for the missing root and the plain file, and a full
    // second listing for the repeated root rather than a merge.
    const auto found = HistoryRootWalker::walk(
        {home / "one", home / "missing", home / "plain-file", home / "two", home / "one"}, isLog);
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(paths(found[0]), std::vector<std::string>{(home / "one/a.jsonl").string()});
    EXPECT_TRUE(found[1].empty());
    EXPECT_TRUE(found[2].empty());
    EXPECT_EQ(paths(found[3]), std::vector<std::string>{(home / "two/b.jsonl").string()});
    EXPECT_EQ(paths(found[4]), paths(found[0]));
}

TEST(HistoryRootWalkerTest, PassesOverAFolderItCannotReadAndNamesIt) {
    test::TempDir root;
    touch(root / "open/a.jsonl");
    touch(root / "closed/b.jsonl");
    touch(root / "z.jsonl");
    ASSERT_EQ(::chmod((root / "closed").c_str(), 0), 0);

    // Permissions do not bind the superuser: the walk runs as an ordinary user.
    const std::string outcome = test::runUnprivileged(root.path(), [&]() -> std::string {
        // The child reports failure as a message; an empty string means every check passed.
        std::vector<UnreadableFolder> unreadable;
        const auto found = HistoryRootWalker::walk({root.path()}, isLog, unreadable);
        auto listed = paths(found.front());
        // Sorted because this test checks which files are listed, not their order.
        std::sort(listed.begin(), listed.end());
        if (listed !=
            std::vector<std::string>{(root / "open/a.jsonl").string(), (root / "z.jsonl").string()}) {
            return "listed " + std::to_string(listed.size()) + " files";
        }
        if (unreadable.size() != 1 || unreadable[0].path != (root / "closed").string() ||
            unreadable[0].reason.empty()) {
            return "named " + std::to_string(unreadable.size()) + " unreadable folders";
        }
        // The walk a scan makes names it in the developer log, once.
        std::vector<std::string> lines;
        // The overload without an out-parameter is expected to log the unreadable folder. The
        // mirror collects every log line so the warnings can be counted.
        Log::setMirror(
            [&lines](const std::string&, SystemLogType, const std::string& line) { lines.push_back(line); });
        HistoryRootWalker::walk({root.path()}, isLog);
        // Cleared before the lambda's captured local vector goes out of scope.
        Log::setMirror({});
        const auto warnings = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find("importer.scan.folder.unreadable") != std::string::npos &&
                   line.find((root / "closed").string()) != std::string::npos;
        });
        if (warnings != 1) {
            return std::to_string(warnings) + " warnings among " + std::to_string(lines.size()) + " lines";
        }
        return "";
    });
    ::chmod((root / "closed").c_str(), 0700);
    EXPECT_EQ(outcome, "");
}

// A root that does not exist is listed empty but is not reported unreadable; only failures on
// existing folders are.
TEST(HistoryRootWalkerTest, AMissingFolderIsNotNamedUnreadable) {
    test::TempDir root;
    touch(root / "a.jsonl");
    std::vector<UnreadableFolder> unreadable;
    HistoryRootWalker::walk({root.path(), root / "missing"}, isLog, unreadable);
    EXPECT_TRUE(unreadable.empty());
}

// Truncation goes toward zero. 1 s plus 999,900,000 ns is 1999.9 ms, which gives 1999. -2 s plus
// 100,000 ns is -1999.9 ms, which gives -1999, not -2000. The extreme second counts clamp to the
// int64 limits instead of overflowing when multiplied.
TEST(HistoryRootWalkerTest, TruncatesFileTimesTowardZero) {
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    const struct {
        std::int64_t seconds, nanoseconds, milliseconds;
    } cases[] = {
        {0, 0, 0},           {1, 999'900'000, 1999}, {-2, 100'000, -1999}, // 1.9999 s before the epoch
        {-1, 0, -1000},      {highest, 0, highest},                        // clamped, never overflowing
        {lowest, 0, lowest},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HistoryRootWalker::millisecondsSinceEpoch(c.seconds, c.nanoseconds), c.milliseconds)
            << c.seconds << " s " << c.nanoseconds << " ns";
    }
}

} // namespace
} // namespace tb
