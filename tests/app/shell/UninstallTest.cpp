/*
 * Covers the uninstaller from its pure parts up to the full run in the application. The pure parts
 * are the target list, the home check, the trusted bundle lookup and single removals, and they are
 * tested on their own first. PerformUninstallTest then replaces the hooks for the running
 * executable, moving to trash, messages and quitting with recorders. It plants files under a
 * temporary home and reads results back from the logged uninstall events. LockedFolder makes a
 * removal fail for both ordinary and root users, and LateWritingPoller checks that deletion waits
 * until live pollers have stopped.
 */
#include "app/AppTestSupport.h"
#include "app/Uninstaller.h"
#include "core/env/ProcessEnvironment.h"
#include "core/log/DeveloperLog.h"
#include "support/UnprivilegedChild.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tb::test {
namespace {

namespace fs = std::filesystem;
using Kind = Uninstaller::Target::Kind;
using Result = Uninstaller::Removal::Result;

// Creates the parent folders first, so a write into a new tree cannot fail because a folder is
// missing.
void write(const fs::path& file, const std::string& text = "x") {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

TEST(UninstallTargets, ListsEveryPlaceInOrder) {
    const Uninstaller::Layout layout{"/h/.local/share", "/h/.config", "/h/.cache"};
    // Data folders for both identifiers come first. Then, per identifier, come its settings file,
    // cache folder and autostart entry. The settings folders come last, so they are empty by the
    // time they are checked.
    const std::vector<Uninstaller::Target> expected{
        {"/h/.local/share/Tallybrook", Kind::folder},
        {"/h/.local/share/Lanternfen", Kind::folder},
        {"/h/.config/Tallybrook/io.tallybrook.Tallybrook.json", Kind::file},
        {"/h/.cache/io.tallybrook.Tallybrook", Kind::folder},
        {"/h/.config/autostart/io.tallybrook.Tallybrook.desktop", Kind::file},
        {"/h/.config/Lanternfen/io.lanternfen.Lanternfen.json", Kind::file},
        {"/h/.cache/io.lanternfen.Lanternfen", Kind::folder},
        {"/h/.config/autostart/io.lanternfen.Lanternfen.desktop", Kind::file},
        {"/h/.config/Tallybrook", Kind::folderIfEmpty},
        {"/h/.config/Lanternfen", Kind::folderIfEmpty},
    };
    EXPECT_EQ(Uninstaller::uninstallTargets(layout, {"io.tallybrook.Tallybrook", "io.lanternfen.Lanternfen"}),
              expected);
}

TEST(UninstallTargets, FollowsAbsoluteXDGFoldersOnly) {
    // Only absolute values are used: "relative" and the empty value fall back to HOME/.config and
    // HOME/.cache.
    const auto layout = Uninstaller::layoutFor(
        "/h", {{"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "relative"}, {"XDG_CACHE_HOME", ""}});
    EXPECT_EQ(layout.dataHome, "/d");
    EXPECT_EQ(layout.configHome, "/h/.config");
    EXPECT_EQ(layout.cacheHome, "/h/.cache");
}

TEST(UninstallHome, RefusesAnythingButTheUsersOwnFolder) {
    TempDir temp;
    write(temp / "file");
    // Rejects the empty path, root even when written as "//", relative paths, paths that do not
    // exist and files.
    EXPECT_FALSE(Uninstaller::validatedHome(""));
    EXPECT_FALSE(Uninstaller::validatedHome("/"));
    EXPECT_FALSE(Uninstaller::validatedHome("//"));
    EXPECT_FALSE(Uninstaller::validatedHome("relative/home"));
    EXPECT_FALSE(Uninstaller::validatedHome(temp / "missing"));
    EXPECT_FALSE(Uninstaller::validatedHome(temp / "file"));
    // Root owns /usr, so this check only holds for an ordinary user.
    if (::getuid() != 0) {
        EXPECT_FALSE(Uninstaller::validatedHome("/usr")); // not the user's
    }
    // An accepted home is given back normalised: the trailing "." is dropped.
    EXPECT_EQ(Uninstaller::validatedHome(temp.path() / "."), temp.path());
}

struct BundleCase {
    const char* name;
    std::optional<std::string> info;
    std::optional<std::string> expected;
};

class TrustedBundleTable : public ::testing::TestWithParam<BundleCase> {};

TEST_P(TrustedBundleTable, ReadsTheIdentifier) {
    TempDir temp;
    // A row without text writes no file, which covers the missing case.
    if (GetParam().info) {
        write(temp / "current" / "Info.json", *GetParam().info);
    }
    EXPECT_EQ(
        Uninstaller::trustedBundleID(temp.path(), {"io.tallybrook.Tallybrook", "io.lanternfen.Lanternfen"}),
        GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrustedBundleTable,
    ::testing::Values(BundleCase{"missing", std::nullopt, std::nullopt},
                      BundleCase{"not_json", "<plist/>", std::nullopt},
                      BundleCase{"not_an_object", "[\"io.tallybrook.Tallybrook\"]", std::nullopt},
                      BundleCase{"not_a_text", R"({"CFBundleIdentifier": 7})", std::nullopt},
                      BundleCase{"another_app", R"({"CFBundleIdentifier": "org.example.Other"})",
                                 std::nullopt},
                      BundleCase{"ours", R"({"CFBundleIdentifier": "io.tallybrook.Tallybrook"})",
                                 "io.tallybrook.Tallybrook"},
                      BundleCase{"earlier", R"({"CFBundleIdentifier": "io.lanternfen.Lanternfen"})",
                                 "io.lanternfen.Lanternfen"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrustedAppBundles, ListsTheRunningInstallOnceAndNeverABuildTree) {
    TempDir temp;
    const fs::path home = temp.path();
    const auto ours = home / ".local/opt/Tallybrook";
    write(ours / "current/Info.json", R"({"CFBundleIdentifier": "io.tallybrook.Tallybrook"})");
    // This install carries an identifier that is not allowed, so it is never listed.
    write(home / ".local/opt/Lanternfen/current/Info.json", R"({"CFBundleIdentifier": "org.example.Other"})");
    const auto layout = Uninstaller::layoutFor(home, {});
    const std::vector<std::string> allowed{"io.tallybrook.Tallybrook", "io.lanternfen.Lanternfen"};

    // Running from the install's versions folder, the install root is listed once. Its command
    // link and desktop entry are derived from the home.
    const auto running = Uninstaller::trustedAppBundleTargets(
        home, layout, home / ".local/opt/Tallybrook/versions/0.3.0/bin/tallybrook", allowed);
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].bundle, ours);
    EXPECT_EQ(running[0].commandLink, home / ".local/bin/tallybrook");
    EXPECT_EQ(running[0].desktopEntry, home / ".local/share/applications/io.tallybrook.Tallybrook.desktop");

    // A build-tree executable gives no bundle of its own, but the trusted install under the home
    // is still found. An executable under /usr/bin yields no bundle.
    const auto fromBuildTree = Uninstaller::trustedAppBundleTargets(
        home, layout, fs::path("/work/build/release/src/tallybrook"), allowed);
    ASSERT_EQ(fromBuildTree.size(), 1u);
    EXPECT_EQ(fromBuildTree[0].bundle, ours);
    EXPECT_FALSE(Uninstaller::bundleOfExecutable("/usr/bin/tallybrook"));
}

// A folder the test cannot empty, whoever runs it: its contents stay and the
// removal fails. An ordinary user loses the right to write into it; root,
// whom modes do not stop, finds it immutable, where the file system and the
// process's capabilities allow that.
class LockedFolder {
public:
    // The file "kept" is written before locking, so there is something the removal cannot take
    // out. Mode 0500 leaves read and traverse rights but no write right. Setting
    // TB_TEST_NO_IMMUTABLE stops root from trying the immutable flag.
    explicit LockedFolder(fs::path folder) : folder_(std::move(folder)) {
        write(folder_ / "kept");
        if (::getuid() != 0) {
            locked_ = ::chmod(folder_.c_str(), 0500) == 0;
        } else if (!std::getenv("TB_TEST_NO_IMMUTABLE")) {
            immutable_ = setImmutable(true);
            locked_ = immutable_;
        }
    }
    // Clears the flag and restores 0700 so the temporary folder can be deleted after the test.
    ~LockedFolder() {
        if (immutable_) {
            setImmutable(false);
        }
        ::chmod(folder_.c_str(), 0700);
    }
    bool locked() const { return locked_; }

private:
    // Reads the current flags first and changes only the immutable bit, so other flags are kept.
    // Returns false if the open, the read or the write fails.
    bool setImmutable(bool on) const {
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    fs::path folder_;
    bool locked_ = false;
    bool immutable_ = false;
};

TEST(UninstallRemove, RemovesLinksAsLinksAndSparesTheirTargets) {
    TempDir temp;
    const auto elsewhere = temp / "elsewhere";
    write(elsewhere / "canary");
    write(temp / "logs-target" / "canary");
    fs::create_directories(temp / "share");
    // The data folder is itself a link to a folder elsewhere.
    fs::create_directory_symlink(elsewhere, temp / "share" / "Tallybrook");
    EXPECT_EQ(Uninstaller::remove({temp / "share" / "Tallybrook", Kind::folder}).result, Result::linkRemoved);
    EXPECT_TRUE(fs::exists(elsewhere / "canary"));
    // symlink_status is used because exists() would follow the link to the canary that is still
    // there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "share" / "Tallybrook")));

    // A link inside the folder (Logs) goes as a link while the folder is emptied.
    write(temp / "share" / "Data" / "tallybrook.sqlite");
    fs::create_directory_symlink(temp / "logs-target", temp / "share" / "Data" / "Logs");
    EXPECT_EQ(Uninstaller::remove({temp / "share" / "Data", Kind::folder}).result, Result::removed);
    EXPECT_FALSE(fs::exists(temp / "share" / "Data"));
    EXPECT_TRUE(fs::exists(temp / "logs-target" / "canary"));

    // A path that does not exist is reported as absent, not as failed.
    EXPECT_EQ(Uninstaller::remove({temp / "nothing", Kind::folder}).result, Result::absent);
}

TEST(UninstallRemove, ReportsAFolderItCannotEmpty) {
    TempDir temp;
    write(temp / "data" / "file");
    LockedFolder locked(temp / "data" / "locked");
    // When the folder could not be locked, the test returns quietly if ranAgainUnprivileged() says
    // so, and otherwise skips with a reason.
    if (!locked.locked()) {
        if (test::ranAgainUnprivileged()) {
            return;
        }
        GTEST_SKIP() << "no way to lock a folder here (root without an immutable flag)";
    }
    const auto removal = Uninstaller::remove({temp / "data", Kind::folder});
    EXPECT_EQ(removal.result, Result::failed);
    EXPECT_FALSE(removal.error.empty());
    EXPECT_TRUE(fs::exists(temp / "data" / "locked" / "kept"));
    // The failure stops nothing else: the locked content stays, while its sibling file is removed.
    EXPECT_FALSE(fs::exists(temp / "data" / "file"));
}

TEST(UninstallRemove, KeepsASettingsFolderThatIsNotEmpty) {
    TempDir temp;
    write(temp / "config" / "io.tallybrook.Tallybrook.qa.json");
    // A folder that still has a file is kept; once emptied, the same target removes it.
    EXPECT_EQ(Uninstaller::remove({temp / "config", Kind::folderIfEmpty}).result, Result::kept);
    fs::remove(temp / "config" / "io.tallybrook.Tallybrook.qa.json");
    EXPECT_EQ(Uninstaller::remove({temp / "config", Kind::folderIfEmpty}).result, Result::removed);
}

// A Codex poller whose stop ends only when the test says so, and which then
// writes into the data folder, as a late writer would.
class LateWritingPoller final : public RateLimitPolling {
public:
    explicit LateWritingPoller(fs::path file) : file_(std::move(file)) {}
    QCoro::Task<void> start() override { co_return; }
    // Only the first stop waits for release and then writes the late file. Later stops return at
    // once, and stops counts every call.
    QCoro::Task<void> stop() override {
        if (++stops > 1) {
            co_return; // stopping again is harmless
        }
        auto wait = release.wait();
        co_await std::move(wait);
        write(file_, "late");
    }
    QCoro::Task<RateLimitPoller::PollOutcome> pollOnce(std::string, bool) override { co_return {}; }
    QCoro::Task<void> updateInterval(std::chrono::seconds) override { co_return; }
    PendingReply<bool> release;
    int stops = 0;

private:
    fs::path file_;
};

class PerformUninstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The uninstall finds the home itself, from HOME, as every other path
        // of the program does; it is not the account's home of the passwd file.
        ASSERT_NE(harness.environment.at("HOME"), ProcessEnvironment::accountHomeDirectory().string());
        // Reports a build-tree executable, so the installed bundle has to be found through the
        // home.
        harness.uninstallHooks.runningExecutable = [] {
            return fs::path("/work/build/src/tallybrook");
        };
        // Records each bundle and deletes it, standing in for the real trash.
        harness.uninstallHooks.moveToTrash = [this](const fs::path& bundle) {
            trashed.push_back(bundle);
            fs::remove_all(bundle);
            return true;
        };
        harness.uninstallHooks.showMessage = [this](const std::string& text) {
            messages.push_back(text);
        };
        harness.uninstallHooks.quit = [this] {
            ++quits;
        };
        harness.environment["XDG_CACHE_HOME"] = (harness.temp / "cache").string();
        dataFolder = harness.temp / "data" / "Tallybrook";
        write(dataFolder / "canary.txt");
        write(harness.temp / "config" / "Tallybrook" / "io.tallybrook.Tallybrook.json", "{}");
        write(harness.temp / "config" / "autostart" / "io.tallybrook.Tallybrook.desktop");
        write(harness.temp / "cache" / "io.tallybrook.Tallybrook" / "qmlcache" / "a.qmlc");
    }
    void TearDown() override {
        // Clears the process-wide stops on settings persistence and developer log file writes, so
        // they do not carry into later tests.
        SettingsDomain::setPersistenceStopped(false);
        DeveloperLog::setFileWritesStopped(false);
    }
    bool finished() {
        return AppHarness::waitFor([this] { return harness.count("uninstall.perform.finish") > 0; });
    }
    // Lists each target's logged result in order, with "?" where the field is missing.
    std::vector<std::string> results() const {
        std::vector<std::string> found;
        for (const auto& event : harness.named("uninstall.target.remove")) {
            found.push_back(event.field("result").value_or("?"));
        }
        return found;
    }

    AppHarness harness;
    fs::path dataFolder;
    std::vector<fs::path> trashed;
    std::vector<std::string> messages;
    int quits = 0;
};

TEST_F(PerformUninstallTest, RemovesEverythingReportsEachTargetAndQuits) {
    write(harness.home / ".local/opt/Tallybrook/current/Info.json",
          R"({"CFBundleIdentifier": "io.tallybrook.Tallybrook"})");
    fs::create_directories(harness.home / ".local/bin");
    fs::create_symlink("../opt/Tallybrook/current/bin/tallybrook", harness.home / ".local/bin/tallybrook");
    auto& env = harness.make();
    env.performUninstall();
    ASSERT_TRUE(finished());
    EXPECT_FALSE(fs::exists(dataFolder));
    EXPECT_FALSE(fs::exists(harness.temp / "config" / "Tallybrook"));
    EXPECT_FALSE(fs::exists(harness.temp / "cache" / "io.tallybrook.Tallybrook"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(harness.home / ".local/bin/tallybrook")));
    EXPECT_EQ(trashed, std::vector<fs::path>{harness.home / ".local/opt/Tallybrook"});
    // The ten results follow the target order. Only the first identifier's data, settings file,
    // cache and autostart entry exist and are removed; the second identifier's are absent. The
    // first settings folder is empty by then, so it is removed.
    EXPECT_EQ(results(), (std::vector<std::string>{"removed", "absent", "removed", "removed", "removed",
                                                   "absent", "absent", "absent", "removed", "absent"}));
    EXPECT_EQ(harness.last("uninstall.targets")->field("targets"), "10");
    const auto finish = harness.last("uninstall.perform.finish");
    EXPECT_EQ(finish->result, "success");
    EXPECT_EQ(finish->level, DeveloperLogLevel::info);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(quits, 1);
    // Later settings changes stay in memory: nothing comes back.
    harness.settings->set("settings.developerModeEnabled", true);
    EXPECT_FALSE(fs::exists(harness.temp / "config" / "Tallybrook"));
}

// Without XDG folders every target is under HOME, the home the program's data
// and install live in: its cache, its install, the command link and the menu
// entry there go, not those of the account's home in the passwd file.
TEST_F(PerformUninstallTest, TakesEveryTargetFromTheHomeTheProgramUses) {
    // Without these variables the cache and data folders default to places under HOME.
    harness.environment.erase("XDG_CACHE_HOME");
    harness.environment.erase("XDG_DATA_HOME");
    const fs::path home = harness.home;
    write(home / ".cache/io.tallybrook.Tallybrook/qmlcache/a.qmlc");
    write(home / ".local/share/Tallybrook/canary.txt");
    write(home / ".local/share/applications/io.tallybrook.Tallybrook.desktop");
    write(home / ".local/opt/Tallybrook/current/Info.json",
          R"({"CFBundleIdentifier": "io.tallybrook.Tallybrook"})");
    fs::create_directories(home / ".local/bin");
    fs::create_symlink("../opt/Tallybrook/current/bin/tallybrook", home / ".local/bin/tallybrook");
    auto& env = harness.make();
    env.performUninstall();
    ASSERT_TRUE(finished());
    EXPECT_EQ(harness.last("uninstall.perform.finish")->result, "success");
    for (const char* gone :
         {".cache/io.tallybrook.Tallybrook", ".local/share/Tallybrook",
          ".local/share/applications/io.tallybrook.Tallybrook.desktop", ".local/bin/tallybrook"}) {
        // symlink_status lets the command link count as present even when its target is already
        // gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(home / gone))) << gone;
    }
    EXPECT_EQ(trashed, std::vector<fs::path>{home / ".local/opt/Tallybrook"});
    EXPECT_FALSE(fs::exists(harness.temp / "config" / "Tallybrook"));
}

TEST_F(PerformUninstallTest, WhatCannotBeRemovedIsReportedAsPartialAndListed) {
    // The locked folder sits inside the first target, so the first removal fails.
    LockedFolder locked(dataFolder / "Logs");
    if (!locked.locked()) {
        if (test::ranAgainUnprivileged()) {
            return;
        }
        GTEST_SKIP() << "no way to lock a folder here (root without an immutable flag)";
    }
    auto& env = harness.make();
    env.performUninstall();
    ASSERT_TRUE(finished());
    const auto first = harness.named("uninstall.target.remove").front();
    EXPECT_EQ(first.field("result"), "failed");
    EXPECT_TRUE(first.field("error"));
    const auto finish = harness.last("uninstall.perform.finish");
    EXPECT_EQ(finish->result, "partial");
    EXPECT_EQ(finish->level, DeveloperLogLevel::warning);
    // The one message names the data folder that was left behind, and the program still quits.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(dataFolder.string()), std::string::npos);
    EXPECT_EQ(quits, 1);
    // What could not go stays whole; the rest is gone.
    EXPECT_TRUE(fs::exists(dataFolder / "Logs" / "kept"));
    EXPECT_FALSE(fs::exists(dataFolder / "canary.txt"));
    EXPECT_FALSE(fs::exists(harness.temp / "config" / "Tallybrook"));
}

TEST_F(PerformUninstallTest, AnUnusableHomeDeletesNothing) {
    // Events are cleared on each pass but messages are not, so the three rejected homes add up to
    // three messages.
    for (const fs::path& home : {fs::path("/"), fs::path(""), fs::path("relative")}) {
        harness.events.clear();
        harness.uninstallHooks.home = [home] {
            return home;
        };
        auto& env = harness.make();
        env.performUninstall();
        AppHarness::drain();
        EXPECT_EQ(harness.count("uninstall.perform.fail"), 1) << home;
        EXPECT_EQ(harness.count("uninstall.target.remove"), 0) << home;
        EXPECT_TRUE(fs::exists(dataFolder / "canary.txt"));
        EXPECT_EQ(quits, 0);
    }
    EXPECT_EQ(messages.size(), 3u);
}

TEST_F(PerformUninstallTest, InQAModeNothingIsDeleted) {
    harness.enableQAMode();
    auto& env = harness.make();
    env.performUninstall();
    AppHarness::drain();
    // QA mode logs a skip before any start event, so nothing is deleted and the program does not
    // quit.
    EXPECT_EQ(harness.last("uninstall.perform.skip")->field("reason"), "local-qa");
    EXPECT_EQ(harness.count("uninstall.perform.start"), 0);
    EXPECT_TRUE(fs::exists(dataFolder / "canary.txt"));
    EXPECT_EQ(quits, 0);
}

TEST_F(PerformUninstallTest, WaitsForALateWriterBeforeDeleting) {
    harness.onboard({"codex"});
    auto poller = std::make_shared<LateWritingPoller>(dataFolder / "Logs" / "late.log");
    // The environment gets this poller, so its stop controls when the uninstall may go on.
    harness.codexPollerOverride = [poller] {
        return poller;
    };
    auto& env = harness.make();
    env.startBackgroundPolling();
    ASSERT_TRUE(env.hasCodexPoller());
    env.performUninstall();
    AppHarness::drain();
    EXPECT_GE(poller->stops, 1);
    // The poller's stop is still waiting, so no target has been touched yet.
    EXPECT_EQ(harness.count("uninstall.target.remove"), 0) << "deleted while a writer still ran";
    // New work is refused meanwhile.
    env.runScan(std::nullopt, std::nullopt, "manual", nullptr);
    EXPECT_EQ(harness.last("scan.run.skip")->field("reason"), "uninstalling");
    // Releasing the stop writes late.log into the data folder. The folder is still removed
    // completely afterwards, which shows deletion began only after the write.
    poller->release.resolve(true);
    ASSERT_TRUE(finished());
    EXPECT_FALSE(fs::exists(dataFolder));
    EXPECT_EQ(harness.last("uninstall.perform.finish")->result, "success");
}

} // namespace
} // namespace tb::test
