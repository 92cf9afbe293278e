#include "app/AppTestSupport.h"
#include "app/AppUpdateInstallHost.h"
#include "core/importer/claude/ClaudeLogWriter.h"

#include <atomic>
#include <future>

namespace tb::test {
namespace {

// An installation must not swap in a new version while this copy still
// writes the data folder: `ready` comes only once the sources are stopped,
// the running scan has ended and the database is closed.
class AppUpdateInstallHostTest : public ::testing::Test {
protected:
    void writeClaudeLog(const std::string& name) {
        writeFile(harness.home / ".claude/projects/alpha" / (name + ".jsonl"),
                  assistantLine(name + "-m0", "2025-11-03T10:00:00.000Z",
                                {.input = 100, .output = 50, .cacheRead = 0, .cacheCreation = 0}, name));
    }
    AppHarness harness;
};

TEST_F(AppUpdateInstallHostTest, ReadyWaitsForTheRunningScanAndTheDatabase) {
    writeClaudeLog("s1");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held{false};
    harness.onImportStart = [released, &held](const std::string& provider) {
        if (provider == "claude" && !held.exchange(true)) {
            released.wait();
        }
    };
    struct Release {
        std::promise<void>& promise;
        ~Release() {
            try {
                promise.set_value();
            } catch (const std::future_error&) {
            }
        }
    } releaseOnExit{release};
    harness.onboard();
    auto& app = harness.make();
    app.applyEnabledProviders();
    ASSERT_TRUE(app.hasCodexPoller());
    ASSERT_TRUE(app.hasClaudePoller());
    app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
    ASSERT_TRUE(AppHarness::waitFor([&] { return held.load(); }));

    int quits = 0;
    AppUpdateInstallHost host(app, [&] { ++quits; });
    bool ready = false;
    host.prepareForInstall([&] { ready = true; });
    AppHarness::drain();
    EXPECT_FALSE(ready); // the scan still runs
    EXPECT_TRUE(app.isInstallingUpdate());
    EXPECT_FALSE(app.hasCodexPoller());
    EXPECT_FALSE(app.hasClaudePoller());
    EXPECT_FALSE(app.hasClaudeFileWatcher());

    release.set_value();
    ASSERT_TRUE(AppHarness::waitFor([&] { return ready; }));
    // Nothing new starts until the installation ends one way or the other.
    app.runScan(0, std::nullopt, "manual", nullptr);
    AppHarness::drain();
    EXPECT_EQ(harness.last("scan.run.skip")->field("reason"), "installing-update");
    EXPECT_FALSE(app.hasDatabase());
    EXPECT_FALSE(app.isScanning());
    EXPECT_FALSE(app.hasDatabase());
    // The scan ran to its end: its events are stored, not cancelled.
    ASSERT_TRUE(app.lastScanReport());
    EXPECT_EQ(app.lastScanReport()->importedEvents, 1);
    EXPECT_EQ(harness.count("update.install.ready"), 1);
    EXPECT_EQ(quits, 0);

    // A failed installation brings back what ran.
    host.resumeAfterFailedInstall();
    EXPECT_FALSE(app.isInstallingUpdate());
    EXPECT_TRUE(app.hasDatabase());
    EXPECT_TRUE(app.hasCodexPoller());
    EXPECT_TRUE(app.hasClaudePoller());
    app.runScan(0, std::nullopt, "manual", nullptr);
    ASSERT_TRUE(harness.scanSettled());
    EXPECT_EQ(harness.count("scan.run.start"), 2);

    host.quitAfterInstall();
    EXPECT_EQ(quits, 1);
}

TEST_F(AppUpdateInstallHostTest, ResumeRestartsOnlyWhatRan) {
    auto& app = harness.make();
    AppUpdateInstallHost host(app, [] {});
    bool ready = false;
    host.prepareForInstall([&] { ready = true; });
    ASSERT_TRUE(AppHarness::waitFor([&] { return ready; }));
    host.resumeAfterFailedInstall();
    EXPECT_FALSE(app.hasCodexPoller());
    EXPECT_FALSE(app.hasClaudePoller());
    EXPECT_FALSE(app.hasDatabase());
}

} // namespace
} // namespace tb::test
