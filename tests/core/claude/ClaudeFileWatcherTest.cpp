/*
 * Drives ClaudeFileWatcher against real temporary folders. A watcher is built from root folders, a
 * latency in seconds, an optional access provider and a callback. start() watches every folder
 * beneath the roots, and stop() releases what start took. Batches records each callback from the
 * watcher's thread and lets the test wait with a bound. RecordingAccess logs each grant and its
 * release. The cases cover new files and folders, moved-in trees, a burst held back by latency,
 * grant pairing, a walk run on the watcher thread, roots removed and made again, and the static
 * choice of project folders.
 */
#include "core/claude/ClaudeFileWatcher.h"

#include "support/TempDir.h"

#include <condition_variable>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

namespace tb {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

// Counts batches as the watcher's thread reports them.
struct Batches {
    // Guards times, which the watcher's thread writes while the test thread reads.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<steady_clock::time_point> times;

    std::function<void()> callback() {
        // Captures this, so the Batches object must outlive every report. notify_all wakes both
        // waitFor and waitUntil.
        return [this] {
            std::lock_guard lock(mutex);
            times.push_back(steady_clock::now());
            changed.notify_all();
        };
    }
    // Waits (bounded, so a broken watcher fails instead of hanging) for at
    // least `n` batches.
    bool waitFor(std::size_t n, milliseconds bound = seconds(60)) {
        std::unique_lock lock(mutex);
        // The predicate is rechecked on every wake, so spurious wakes and batches that arrived
        // before the wait began are both handled.
        return changed.wait_for(lock, bound, [&] { return times.size() >= n; });
    }
    // Waits (bounded) for a batch after which `condition` holds. A batch
    // left over from an earlier write may come first, so "the next batch"
    // is not enough where the test needs the batch of one event.
    template <class Condition> bool waitUntil(Condition condition, milliseconds bound = seconds(60)) {
        std::unique_lock lock(mutex);
        // condition runs under the lock and only once at least one batch exists.
        return changed.wait_for(lock, bound, [&] { return !times.empty() && condition(); });
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return times.size();
    }
};

void append(const fs::path& file, const std::string& text) {
    // The stream opens in append mode and closes at once, making one write. An empty text still
    // creates the file.
    std::ofstream(file, std::ios::app) << text;
}

// Grants that record what was asked and given back.
struct RecordingAccess final : SecurityScopedResourceAccessing {
    // mutable because access is const, and the release action appends to the same log.
    mutable std::vector<std::string> log;
    SecurityScopedResourceAccess access(const fs::path& folder) const override {
        log.push_back("access " + folder.filename().string());
        // The grant carries the folder, a success flag and a release action that logs stop.
        // Capturing this means the recorder must outlive every grant.
        return {folder, true, [this, name = folder.filename().string()] {
                    log.push_back("stop " + name);
                }};
    }
};

TEST(ClaudeFileWatcherTest, AppendsNewFilesAndNewNestedFolders) {
    test::TempDir dir;
    const fs::path root = dir / "projects";
    fs::create_directories(root / "existing-project");
    append(root / "existing-project/session.jsonl", "{}\n");
    Batches batches;
    // Zero latency reports each batch without gathering; nullptr gives the watcher no access
    // provider.
    ClaudeFileWatcher watcher({root}, 0.0, nullptr, batches.callback());
    ASSERT_TRUE(watcher.start());
    // The root plus existing-project makes two watched folders.
    EXPECT_EQ(watcher.watchedFolderCountForTest(), 2u);

    append(root / "existing-project/session.jsonl", "{\"more\":1}\n");
    ASSERT_TRUE(batches.waitFor(1));

    const std::size_t before = batches.count();
    append(root / "existing-project/new.jsonl", "{}\n");
    ASSERT_TRUE(batches.waitFor(before + 1));

    // A whole tree moved in arrives as one event; it is watched before that
    // event's batch is reported.
    fs::create_directories(dir / "outside/sub/deeper");
    fs::rename(dir / "outside", root / "new-project");
    // The moved-in tree adds new-project, sub and deeper: 2 + 3 = 5. waitUntil is used because a
    // batch from an earlier write may arrive first.
    EXPECT_TRUE(batches.waitUntil([&] { return watcher.watchedFolderCountForTest() == 5u; }));
    fs::create_directories(root / "new-project/sub/deeper/newest");
    // A folder made inside the moved tree adds one more watched folder, bringing the count to 6.
    EXPECT_TRUE(batches.waitUntil([&] { return watcher.watchedFolderCountForTest() == 6u; }));
    const std::size_t beforeFile = batches.count();
    append(root / "new-project/sub/deeper/newest/agent.jsonl", "{}\n");
    EXPECT_TRUE(batches.waitFor(beforeFile + 1));
    watcher.stop();
}

TEST(ClaudeFileWatcherTest, ABurstOfWritesAfterAQuietSpellGivesTwoBatches) {
    test::TempDir dir;
    const fs::path log = dir / "session.jsonl";
    append(log, "");
    Batches batches;
    const double latency = 0.3;
    // With a 0.3 second latency, a write after a quiet spell is reported at once, and later writes
    // within the latency are gathered.
    ClaudeFileWatcher watcher({dir.path()}, latency, nullptr, batches.callback());
    ASSERT_TRUE(watcher.start());
    append(log, "first\n");
    ASSERT_TRUE(batches.waitFor(1));
    for (int i = 0; i < 20; ++i) {
        append(log, "line " + std::to_string(i) + "\n");
    }
    ASSERT_TRUE(batches.waitFor(2));
    {
        std::lock_guard lock(batches.mutex);
        // The gathered burst comes as a second batch at least 250 ms after the first.
        EXPECT_GE(batches.times[1] - batches.times[0], milliseconds(250));
    }
    // The twenty writes came as that one batch: nothing further follows.
    EXPECT_FALSE(batches.waitFor(3, milliseconds(900)));
}

TEST(ClaudeFileWatcherTest, StartStopAndGrants) {
    test::TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    auto access = std::make_shared<RecordingAccess>();
    Batches batches;
    ClaudeFileWatcher watcher({dir / "a", dir / "b"}, 2.0, access, batches.callback());
    // A stop before any start asks for and releases no grant.
    watcher.stop();
    EXPECT_TRUE(access->log.empty());
    ASSERT_TRUE(watcher.start());
    // A second start while running asks for no new grants.
    ASSERT_TRUE(watcher.start());
    EXPECT_EQ(access->log, (std::vector<std::string>{"access a", "access b"}));
    watcher.stop();
    // Grants are released in the reverse of the order they were asked for.
    EXPECT_EQ(access->log, (std::vector<std::string>{"access a", "access b", "stop b", "stop a"}));
    ASSERT_TRUE(watcher.start());
    // A restart asks for both grants again, bringing the log to 6 entries.
    EXPECT_EQ(access->log.size(), 6u);
    watcher.stop();

    ClaudeFileWatcher nothing({}, 2.0, access, batches.callback());
    EXPECT_FALSE(nothing.start());
    // The stop above released both grants, giving 8 entries. A watcher with no roots adds nothing
    // to the log, and its start returns false.
    EXPECT_EQ(access->log.size(), 8u);

    auto missingAccess = std::make_shared<RecordingAccess>();
    ClaudeFileWatcher missing({dir / "missing"}, 2.0, missingAccess, batches.callback());
    EXPECT_FALSE(missing.start());
    // A missing root fails start, and the grant asked for it is given back.
    EXPECT_EQ(missingAccess->log, (std::vector<std::string>{"access missing", "stop missing"}));
}

TEST(ClaudeFileWatcherTest, TheWalkOnTheWatcherThreadWatchesEveryExistingFolder) {
    test::TempDir dir;
    const fs::path root = dir / "projects";
    fs::create_directories(root / "a/b/c");
    fs::create_directories(root / "d");
    Batches batches;
    ClaudeFileWatcher watcher({root, dir / "missing"}, 0.0, nullptr, batches.callback());
    // Here start returns before the walk ends, so the count is polled for up to 10 seconds. Root,
    // a, a/b, a/b/c and d make 5, and the missing root adds none.
    ASSERT_TRUE(watcher.start(ClaudeFileWatcher::Walk::onWatcherThread));
    const auto deadline = steady_clock::now() + seconds(10);
    while (watcher.watchedFolderCountForTest() < 5u && steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(watcher.watchedFolderCountForTest(), 5u);
    append(root / "a/b/c/agent.jsonl", "{}\n");
    EXPECT_TRUE(batches.waitFor(1));
    watcher.stop();

    // No root to watch: false at once, as with the walk before returning.
    ClaudeFileWatcher missing({dir / "missing"}, 0.0, nullptr, batches.callback());
    EXPECT_FALSE(missing.start(ClaudeFileWatcher::Walk::onWatcherThread));
}

// A restore, a sync tool or a user cleaning up takes the projects folder away
// and brings it back while the application runs; the watch follows it back
// every time, with what the restored folder holds and what is written later.
TEST(ClaudeFileWatcherTest, ARootThatIsRemovedAndMadeAgainIsWatchedAgainEachTime) {
    test::TempDir dir;
    const fs::path claude = dir / ".claude";
    const fs::path root = claude / "projects";
    fs::create_directories(root / "project");
    append(root / "project/session.jsonl", "{}\n");
    Batches batches;
    ClaudeFileWatcher watcher({root}, 0.0, nullptr, batches.callback());
    ASSERT_TRUE(watcher.start());
    // The root and its one project folder make two.
    ASSERT_EQ(watcher.watchedFolderCountForTest(), 2u);

    struct Round {
        const char* name;
        std::function<void()> takeAwayAndBringBack;
    };
    // Each round ends with the count back at two, so every round starts from the same state.
    const std::vector<Round> rounds = {
        {"removed and made again",
         [&] {
             fs::remove_all(root);
             fs::create_directories(root / "restored");
             append(root / "restored/session.jsonl", "{}\n");
         }},
        {"its parent removed too, then restored by a move",
         [&] {
             // The parent goes too, and a whole .claude tree is renamed into place, so the root
             // reappears only through that move.
             fs::remove_all(claude);
             fs::create_directories(dir / "backup/projects/restored");
             append(dir / "backup/projects/restored/session.jsonl", "{}\n");
             fs::rename(dir / "backup", claude);
         }},
        {"moved aside and made again",
         [&] {
             // The old tree keeps its folders under a new name outside the root, and none of them
             // may stay in the count.
             fs::rename(root, claude / "projects.old");
             fs::create_directories(root / "restored");
             append(root / "restored/session.jsonl", "{}\n");
         }},
    };
    int round = 0;
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.name);
        r.takeAwayAndBringBack();
        // The root and the restored project, and nothing of a tree moved aside.
        ASSERT_TRUE(batches.waitUntil([&] { return watcher.watchedFolderCountForTest() == 2u; }));

        // An append to the restored file must produce a batch once the root is watched again.
        std::size_t before = batches.count();
        append(root / "restored/session.jsonl", "{\"more\":1}\n");
        EXPECT_TRUE(batches.waitFor(before + 1));

        // The round number gives each round its own folder name: later-1, later-2, later-3.
        const fs::path later = root / ("later-" + std::to_string(++round));
        fs::create_directories(later);
        // The new folder brings the count to 3 before a file is written into it.
        EXPECT_TRUE(batches.waitUntil([&] { return watcher.watchedFolderCountForTest() == 3u; }));
        before = batches.count();
        append(later / "agent.jsonl", "{}\n");
        EXPECT_TRUE(batches.waitFor(before + 1));
        // Removing the folder drops its watch, returning the count to 2 for the next round.
        fs::remove_all(later);
        ASSERT_TRUE(batches.waitUntil([&] { return watcher.watchedFolderCountForTest() == 2u; }));
    }
    watcher.stop();
}

TEST(ClaudeFileWatcherTest, WatchedDirectoriesAreTheExistingProjectFolders) {
    const fs::path home = "/home/u";
    // The existence check is injected, so only listed paths count as present and /home/u need not
    // exist.
    const auto only = [](std::set<fs::path> existing) {
        return [existing](const fs::path& path) {
            return existing.contains(path);
        };
    };
    EXPECT_EQ(ClaudeFileWatcher::watchedDirectories(home, only({"/home/u/.config/claude/projects"})),
              std::vector<fs::path>{"/home/u/.config/claude/projects"});
    // With both present, .claude/projects comes before .config/claude/projects.
    EXPECT_EQ(ClaudeFileWatcher::watchedDirectories(
                  home, only({"/home/u/.config/claude/projects", "/home/u/.claude/projects"})),
              (std::vector<fs::path>{"/home/u/.claude/projects", "/home/u/.config/claude/projects"}));
    EXPECT_TRUE(ClaudeFileWatcher::watchedDirectories(home, only({})).empty());
    // The queue label is a fixed string.
    EXPECT_EQ(ClaudeFileWatcher::queueLabel(), "io.tallybrook.Tallybrook.claude-file-watch");
}

} // namespace
} // namespace tb
