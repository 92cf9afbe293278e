/*
 * Tests a database the app cannot write. One session is imported and the app closed, then the file
 * is made read-only. A new app must show the stored figures and give one explanatory line in the
 * interface's language. It must also skip every write before trying it and leave the file and its
 * -wal companion unchanged byte for byte. A third test blocks the data folder with a file and
 * checks the named error in both languages. The two chmod tests return at once when
 * ranAgainUnprivileged() is true.
 */
#include "app/AppTestSupport.h"
#include "core/importer/claude/ClaudeLogWriter.h"
#include "core/l10n/Language.h"
#include "core/storage/DatabaseManager.h"
#include "support/UnprivilegedChild.h"

#include <fstream>
#include <sys/stat.h>

namespace tb::test {
namespace {

namespace fs = std::filesystem;

// The database file and its -wal file are concatenated, each followed by "|", so a change to
// either file shows in the result. A file that cannot be opened adds nothing but its "|".
std::string bytesOf(const fs::path& file) {
    std::string bytes;
    for (const char* suffix : {"", "-wal"}) {
        std::ifstream in(file.string() + suffix, std::ios::binary);
        bytes += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) + "|";
    }
    return bytes;
}

class ReadOnlyDatabaseTest : public ::testing::Test {
protected:
    // The minute is "0" followed by i, so messages must stay below 10 for the timestamps to be
    // valid. Each message carries 100 input and 50 output tokens.
    void writeClaudeLog(const std::string& name, int messages) {
        std::string content;
        for (int i = 0; i < messages; ++i) {
            content += assistantLine(name + "-m" + std::to_string(i),
                                     "2025-11-03T10:0" + std::to_string(i) + ":00.000Z",
                                     {.input = 100, .output = 50, .cacheRead = 0, .cacheCreation = 0}, name);
        }
        writeFile(harness.home / ".claude/projects/alpha" / (name + ".jsonl"), content);
    }
    // Imports one session of three messages, then closes the database as a
    // quitting copy does.
    void storeOneSession() {
        harness.onboard({"claude"});
        writeClaudeLog("s1", 3);
        auto& app = harness.make();
        app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
        ASSERT_TRUE(harness.scanSettled());
        ASSERT_EQ(app.lastScanReport()->importedEvents, 3);
        // Resetting the app, waiting for the worker pool and draining events lets the closing work
        // finish before the file's mode is changed.
        harness.app.reset();
        WorkerPool::pool().waitForDone();
        AppHarness::drain();
    }
    template <class T> std::shared_ptr<TaskOutcome<T>> run(QCoro::Task<T> task) {
        auto outcome = start(std::move(task));
        AppHarness::waitFor([&] { return outcome->done; });
        return outcome;
    }

    AppHarness harness;
    // This database path under the harness data folder is the one the tests chmod and whose bytes
    // they compare.
    const fs::path url = harness.temp / "data/Tallybrook/tallybrook.sqlite";
};

TEST_F(ReadOnlyDatabaseTest, AFileThatCannotBeWrittenShowsItsStoredFiguresAndWhyAndNothingIsWritten) {
    if (ranAgainUnprivileged()) {
        return;
    }
    storeOneSession();
    // Mode 0400 leaves the file readable but not writable by its owner.
    ASSERT_EQ(::chmod(url.c_str(), 0400), 0);
    const std::string before = bytesOf(url);
    // New usage that cannot be imported.
    writeClaudeLog("s2", 2);
    const std::string line =
        "The database is read-only: Tallybrook can't write to " + url.string() +
        " (the file can't be written: Permission denied). The stored figures are shown, but new usage is not "
        "imported. Make sure the file and its folder belong to you and can be written, then reopen "
        "Tallybrook.";

    auto& app = harness.make();
    app.startBackgroundPolling();
    ASSERT_TRUE(app.hasDatabase());
    EXPECT_TRUE(app.isDatabaseReadOnly());
    EXPECT_EQ(app.lastError(), line);
    EXPECT_EQ(harness.last("services.init.finish")->field("read_only"), "true");

    // The stored figures, in the popover, the dashboard, history and sessions.
    app.refreshMenuBar(std::nullopt, "internal", nullptr);
    ASSERT_TRUE(
        AppHarness::waitFor([&] { return app.menuBarSnapshot().has_value() && !app.isLoadingMenuBar(); }));
    // Three messages of 100 input and 50 output tokens add up to 450 total tokens.
    EXPECT_EQ(app.menuBarSnapshot()->claude.eventCount, 3);
    EXPECT_EQ(app.menuBarSnapshot()->claude.totalTokens, 450);
    app.refreshDashboard("internal", nullptr);
    ASSERT_TRUE(AppHarness::waitFor([&] { return !app.isLoadingDashboard() && app.dashboardSnapshot(); }));
    EXPECT_EQ(app.dashboardSnapshot()->overview.totalEvents, 3);
    const auto sessions = run(app.fetchSessionsList(SessionSort::recent, ""));
    ASSERT_TRUE(sessions->value);
    EXPECT_EQ(sessions->value->size(), 1u);
    const auto days = run(app.fetchDaysList(30));
    ASSERT_TRUE(days->value);
    EXPECT_EQ(days->value->size(), 1u);

    // Every write is skipped before it is tried, and the line stays.
    app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
    ASSERT_TRUE(harness.scanSettled());
    EXPECT_EQ(harness.count("scan.run.start"), 1);
    EXPECT_EQ(harness.last("scan.run.skip")->field("reason"), "database-read-only");
    // A maximum age of 0 still finishes with reason database-read-only, without fetching.
    app.refreshPricingIfStale(0);
    ASSERT_TRUE(AppHarness::waitFor([&] { return harness.count("pricing.refresh_if_stale.finish") == 1; }));
    EXPECT_EQ(harness.last("pricing.refresh_if_stale.finish")->field("reason"), "database-read-only");
    // The direct sync fails with DatabaseReadOnlyError, fetches no price list, and leaves the
    // read-only line as the shown error.
    const auto update = run(app.refreshPricingFromLiteLLM());
    EXPECT_TRUE(update->errorAs<DatabaseReadOnlyError>());
    EXPECT_EQ(harness.priceListFetches, 0);
    EXPECT_EQ(app.lastError(), line);

    harness.app.reset();
    WorkerPool::pool().waitForDone();
    AppHarness::drain();
    // After shutdown, the database and -wal bytes must match those taken right after the chmod.
    EXPECT_EQ(bytesOf(url), before);
}

TEST_F(ReadOnlyDatabaseTest, TheLineIsInChineseWhenTheInterfaceIs) {
    if (ranAgainUnprivileged()) {
        return;
    }
    storeOneSession();
    ASSERT_EQ(::chmod(url.c_str(), 0400), 0);
    // The language is Chinese only while the app starts. Switching back to English before the
    // check shows that the line keeps the language it was made in.
    ActiveLanguage::set(Language::simplifiedChinese);
    auto& app = harness.make();
    app.startBackgroundPolling();
    ActiveLanguage::set(Language::english);
    EXPECT_EQ(app.lastError(),
              "数据库为只读：无法写入 " + url.string() +
                  "（文件不可写：Permission denied）。显示的是已存储的数据，新的用量不会被导入。"
                  "请确认该文件及其文件夹属于你且可写，然后重新打开 Tallybrook。");
}

// A data folder that cannot be made is named, with why, in the interface's
// language; a path blocked by a file is refused for root too.
TEST_F(ReadOnlyDatabaseTest, ADataFolderThatCannotBeMadeIsNamedWithWhyInTheUsersLanguage) {
    harness.onboard({"claude"});
    writeClaudeLog("s1", 1);
    // The path two levels above the database file is replaced by a regular file, so making the
    // data folder beneath it fails with "Not a directory".
    const fs::path blocked = url.parent_path().parent_path();
    fs::remove_all(blocked);
    writeFile(blocked, "not a folder");
    const std::string folder = url.parent_path().string();
    for (const auto& [language, expected] : std::vector<std::pair<Language, std::string>>{
             {Language::english, "Tallybrook can't make its data folder " + folder +
                                     " (Not a directory), so no usage can be saved. Make sure the folder above it "
                                     "belongs to you and can be written, then reopen Tallybrook."},
             {Language::simplifiedChinese, "Tallybrook 无法创建数据文件夹 " + folder +
                                               "（Not a directory）。没有它就无法保存用量。请确认其上级文件夹属于你且可写，"
                                               "然后重新打开 Tallybrook。"}}) {
        ActiveLanguage::set(language);
        // A new app is made in each pass after its language is set, and it is torn down at the end
        // of that pass.
        auto& app = harness.make();
        app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
        ASSERT_TRUE(harness.scanSettled());
        ActiveLanguage::set(Language::english);
        EXPECT_FALSE(app.hasDatabase());
        EXPECT_EQ(app.lastError(), expected);
        harness.app.reset();
        WorkerPool::pool().waitForDone();
        AppHarness::drain();
    }
    // Nothing of the user's was touched.
    std::ifstream in(blocked);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "not a folder");
}

} // namespace
} // namespace tb::test
