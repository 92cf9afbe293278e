/*
 * Tests the local QA controller and the report it writes. The controller plays a script of steps
 * against an application harness on a fake clock. QARun builds the harness in QA mode, a
 * SettingsStore and a LocalizationStore on its settings, and a host whose callbacks record each
 * window, popover, settings and terminate action with its time. Tests start the script, advance
 * the clock and then check the recorded actions, the logged snapshot events and the report file.
 * The report tests cover the JSON layout on disk, text that is not UTF-8, owner-only permissions,
 * refused folders and links, and a write that is cut short.
 */
#include "shell/LocalQAController.h"

#include "app/AppTestSupport.h"
#include "core/models/ISO8601.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"
#include "shell/LocalQAReport.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tb {
namespace {

using namespace std::chrono_literals;
using test::AppHarness;
using test::TempDir;
namespace fs = std::filesystem;

// The whole file as bytes. A file that cannot be opened gives an empty string.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A run over a real application state with fakes for the window manager,
// the status item and the quit path; each action is recorded with the
// fake clock's time in milliseconds since the run started.
class QARun {
public:
    // The harness is put in QA mode and onboarded before make, and start is read last, so recorded
    // times count from the end of setup.
    explicit QARun(std::vector<LocalQAStep> steps, std::set<std::string> providers = {"codex", "claude"}) {
        harness.enableQAMode();
        harness.onboard(providers);
        harness.make();
        settings = std::make_unique<SettingsStore>(harness.settings, "1.0.0", [] { return false; });
        localization = std::make_unique<LocalizationStore>(harness.settings);
        configuration.outputDirectory = harness.temp / "qa-out";
        configuration.steps = std::move(steps);
        start = harness.clock.continuousNow();
    }

    // Built on the first call from configuration as it stands then, so tests change configuration
    // before runFor or controller.
    LocalQAController& controller() {
        if (!controller_) {
            LocalQAController::Host host;
            host.showWindow = [this](const std::string& id) {
                record("show " + id);
            };
            host.showPopover = [this] {
                record("popover");
            };
            // Visibility and windows are read each time they are asked for, so a test may set them
            // after construction.
            host.statusItemVisibility = [this] {
                return visibility;
            };
            host.applySettings = [this] {
                record("applySettings");
            };
            host.applyDockIconPolicy = [this] {
                record("applyDockIconPolicy");
            };
            host.applyEnabledProviders = [this] {
                record("applyEnabledProviders");
            };
            // An exit code of 0 records "terminate" and any other code records "terminate N", for
            // example "terminate 1" for a failed run.
            host.terminate = [this](int exitCode) {
                record(exitCode == 0 ? "terminate" : "terminate " + std::to_string(exitCode));
            };
            host.windows = [this] {
                return windows;
            };
            controller_ = std::make_unique<LocalQAController>(configuration, *harness.app, *settings,
                                                              *localization, std::move(host), harness.clock);
        }
        return *controller_;
    }

    // Starts the controller, then moves the fake clock forward by duration. Work due at exactly
    // the new time runs, as the 1 ns step in the first test shows.
    void runFor(std::chrono::nanoseconds duration) {
        controller().start();
        harness.clock.advance(duration);
    }

    // Whole milliseconds since start, truncated by duration_cast. An action 800 ms after start
    // reads "800 show dashboard", and one at 799.9 ms reads "799".
    void record(const std::string& action) {
        const auto at =
            std::chrono::duration_cast<std::chrono::milliseconds>(harness.clock.continuousNow() - start);
        actions.push_back(std::to_string(at.count()) + " " + action);
    }

    fs::path reportFile() const { return configuration.outputDirectory / LocalQAReport::fileName; }
    LocalQAReport report() const { return LocalQAReport::decoded(readFile(reportFile())); }

    AppHarness harness;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<LocalizationStore> localization;
    LocalQAConfiguration configuration;
    std::chrono::nanoseconds start{};
    std::vector<std::string> actions;
    std::string visibility = "visible";
    std::vector<LocalQAWindowReport> windows;
    // Declared last, so it is destroyed first, before the settings, localization and harness whose
    // objects it was given by reference.
    std::unique_ptr<LocalQAController> controller_;
};

const std::vector<LocalQAStep> defaultSteps{
    LocalQAStep::openDashboard, LocalQAStep::openSettings, LocalQAStep::openMenuBarHelp,
    LocalQAStep::showPopover,   LocalQAStep::refreshAll,   LocalQAStep::exerciseSettings,
    LocalQAStep::wait,          LocalQAStep::snapshot,
};

TEST(LocalQAControllerTest, TheDefaultScriptRunsEachStepAfterThePauseOfTheOneBefore) {
    // No steps named: the configuration brings the eight default steps.
    const auto made = LocalQAConfiguration::make({{"TALLYBROOK_QA_MODE", "1"}}, {"tallybrook"});
    ASSERT_TRUE(made);
    EXPECT_EQ(made->steps, defaultSteps);

    QARun run(made->steps);
    // At 1 ns before 7600 ms the refresh has already run but the snapshot is not yet due. The next
    // 1 ns advance writes it.
    run.runFor(7600ms - 1ns);
    EXPECT_FALSE(fs::exists(run.reportFile()));
    EXPECT_EQ(run.harness.count("refresh.all.qa_local_only"), 1);
    run.harness.clock.advance(1ns);
    EXPECT_EQ(run.actions,
              (std::vector<std::string>{"800 show dashboard", "1600 show settings", "2400 show menubar-help",
                                        "3200 popover", "5800 applySettings", "5800 applyDockIconPolicy",
                                        "5800 applyEnabledProviders"}));
    ASSERT_TRUE(fs::exists(run.reportFile()));
    EXPECT_TRUE(run.controller().isFinished());
    EXPECT_EQ(run.harness.count("qa.snapshot.write"), 1);
    EXPECT_EQ(run.harness.last("qa.snapshot.write")->field("path"), run.reportFile().string());
    // The run has ended; the application goes on.
    EXPECT_EQ(run.harness.clock.pendingCount(), 0);
}

// snapshots is the expected number of qa.snapshot.write events, and the report file must exist
// exactly when it is above 0.
struct ScriptCase {
    const char* name;
    std::vector<LocalQAStep> steps;
    std::chrono::nanoseconds runFor;
    std::vector<std::string> actions;
    int snapshots;
    bool finished;
};

TEST(LocalQAControllerTest, ScriptsAndTheirEdges) {
    using S = LocalQAStep;
    // The first step runs at 800 ms. Two snapshots in a row both write at 800 ms. A quit writes
    // its report when it runs and terminates 200 ms later, at 1000 ms. The fake host only records
    // terminate and the process does not end, so the step after a quit runs at the same 1000 ms
    // and the run is not finished.
    const std::vector<ScriptCase> cases{
        {"snapshot twice, no pause between", {S::snapshot, S::snapshot}, 800ms, {}, 2, true},
        {"no snapshot and no quit: no report", {S::wait, S::showPopover}, 10s, {"1800 popover"}, 0, true},
        {"quit alone: report, then terminate 0.2 s later", {S::quit}, 1000ms, {"1000 terminate"}, 1, true},
        {"quit not yet due", {S::quit}, 1000ms - 1ns, {}, 1, false},
        {"steps after a refused quit run",
         {S::quit, S::openDashboard},
         1000ms,
         {"1000 terminate", "1000 show dashboard"},
         1,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QARun run(c.steps);
        run.runFor(c.runFor);
        EXPECT_EQ(run.actions, c.actions);
        EXPECT_EQ(run.harness.count("qa.snapshot.write"), c.snapshots);
        EXPECT_EQ(fs::exists(run.reportFile()), c.snapshots > 0);
        EXPECT_EQ(run.controller().isFinished(), c.finished);
    }
}

TEST(LocalQAControllerTest, MockResetCreditsOnlyWhenConfigured) {
    for (const bool mock : {false, true}) {
        QARun run({LocalQAStep::wait});
        run.configuration.mockCodexResetCredits = mock;
        // With zero time no step has run, so any mock credits must have been set when the run
        // started.
        run.runFor(0ns);
        EXPECT_EQ(run.harness.app->latestCodexResetCredits().has_value(), mock);
    }
}

TEST(LocalQAControllerTest, ExercisingSettingsChangesTheFixedSetAndLogsWhatTheStoreKept) {
    struct Case {
        std::set<std::string> providers;
        std::string enabledAfter;
    };
    // With both providers onboarded the exercise leaves only claude enabled, and with codex alone
    // codex stays. The log and the report show what the store kept.
    for (const auto& c : {Case{{"codex", "claude"}, "claude"}, Case{{"codex"}, "codex"}}) {
        QARun run({LocalQAStep::exerciseSettings, LocalQAStep::snapshot}, c.providers);
        // Both icon providers are set first, so the exercise visibly narrows them to claude.
        run.settings->setMenuBarIconProviders({"codex", "claude"});
        // 1600 ms is enough for the exercise and the snapshot after it to run.
        run.runFor(1600ms);
        const auto event = run.harness.last("qa.settings.exercise");
        ASSERT_TRUE(event);
        EXPECT_EQ(event->category, "settings");
        EXPECT_EQ(event->trigger, "qa");
        EXPECT_EQ(event->result, "success");
        EXPECT_EQ(event->field("enabled_providers"), c.enabledAfter);
        EXPECT_EQ(event->field("menu_bar_icon_providers"), "claude");
        EXPECT_EQ(event->field("quota_display_mode"), "remaining");
        EXPECT_EQ(event->field("show_dock_icon"), "false");
        EXPECT_EQ(event->field("poll_interval_seconds"), "900");

        const auto settings = run.report().settings;
        EXPECT_EQ(settings.pollIntervalSeconds, 900);
        EXPECT_EQ(settings.quotaDisplayMode, "remaining");
        EXPECT_FALSE(settings.showDockIconForWindows);
        EXPECT_EQ(settings.menuBarIconProviders, std::vector<std::string>{"claude"});
        EXPECT_EQ(settings.enabledProviders, std::vector<std::string>{c.enabledAfter});
    }
}

TEST(LocalQAControllerTest, TheReportDescribesTheApplicationAtTheSnapshot) {
    QARun run({LocalQAStep::snapshot, LocalQAStep::wait, LocalQAStep::quit});
    run.visibility = "clipped";
    run.windows = {{.title = "Dashboard", .identifier = "dashboard", .isVisible = true, .isKeyWindow = true},
                   {.title = "", .identifier = std::nullopt, .isVisible = false, .isKeyWindow = false}};
    // 800 ms reaches the snapshot only. The wait and the quit after it are still pending.
    run.runFor(800ms);

    const std::string text = readFile(run.reportFile());
    const auto report = LocalQAReport::decoded(text);
    EXPECT_EQ(report.pid, static_cast<std::int64_t>(::getpid()));
    EXPECT_EQ(report.bundleIdentifier, "io.tallybrook.Tallybrook");
    EXPECT_EQ(report.qaSteps, (std::vector<std::string>{"snapshot", "wait", "quit"}));
    EXPECT_EQ(report.statusItemVisibility, "clipped");
    EXPECT_EQ(report.settings.language, "en");
    EXPECT_EQ(report.windows, run.windows);
    // The clock has not moved since the snapshot at 800 ms, so now() equals the written time.
    EXPECT_EQ(report.generatedAt, ISO8601::fractional.format(run.harness.clock.now()));
    EXPECT_FALSE(report.lastError);
    // Both are unset, so their keys are missing from the key list below.
    EXPECT_FALSE(report.menuBar);

    // On disk: every object's keys sorted, optional keys absent (never null).
    const auto ordered = nlohmann::ordered_json::parse(text);
    // ordered_json keeps keys in file order, so this list shows the order on disk.
    const auto keys = [](const nlohmann::ordered_json& object) {
        std::vector<std::string> names;
        for (const auto& item : object.items()) {
            names.push_back(item.key());
        }
        return names;
    };
    EXPECT_EQ(keys(ordered),
              (std::vector<std::string>{"bundleIdentifier", "databasePath", "developerLogPath", "generatedAt",
                                        "pid", "qaSteps", "settings", "statusItemVisibility", "windows"}));
    EXPECT_EQ(keys(ordered["settings"]),
              (std::vector<std::string>{"developerModeEnabled", "enabledProviders", "language",
                                        "menuBarIconProviders", "menuBarLabelStyle", "pollIntervalSeconds",
                                        "quotaDisplayMode", "showDockIconForWindows"}));
    EXPECT_EQ(keys(ordered["windows"][0]),
              (std::vector<std::string>{"identifier", "isKeyWindow", "isVisible", "title"}));
    EXPECT_EQ(keys(ordered["windows"][1]), (std::vector<std::string>{"isKeyWindow", "isVisible", "title"}));

    // The second snapshot (the quit's) replaces the first.
    run.harness.clock.advance(1s);
    EXPECT_EQ(run.harness.count("qa.snapshot.write"), 2);
    // Both times use the same ISO 8601 format, so string order follows time order.
    EXPECT_GT(run.report().generatedAt, report.generatedAt);
}

TEST(LocalQAControllerTest, OptionalFiguresAndTextThatIsNotUtf8) {
    LocalQAReport report;
    // "\xff" and "\xe9" alone are not valid UTF-8. Each comes back as U+FFFD, whose UTF-8 bytes
    // are EF BF BD.
    report.lastError = "disk \xff full";
    report.windows = {{.title = "caf\xe9", .identifier = "x", .isVisible = true, .isKeyWindow = false}};
    report.menuBar = LocalQAMenuBarReport{.codexEvents = 1,
                                          .codexSessions = 2,
                                          .codexTokens = 1'000'000'000'000,
                                          .claudeEvents = 4,
                                          .claudeSessions = 5,
                                          .claudeTokens = 6};
    const auto keys = nlohmann::ordered_json::parse(report.encoded());
    // Sorted keys put the claude figures before the codex ones.
    EXPECT_EQ(keys["menuBar"].begin().key(), "claudeEvents");
    const auto back = LocalQAReport::decoded(report.encoded());
    EXPECT_EQ(back.menuBar, report.menuBar);
    EXPECT_EQ(back.lastError, "disk \xEF\xBF\xBD full");
    EXPECT_EQ(back.windows[0].title, "caf\xEF\xBF\xBD");
}

TEST(LocalQAControllerTest, AnOutputFolderThatCannotBeMadeFailsEverySnapshotAndTheRunGoesOn) {
    QARun run({LocalQAStep::snapshot, LocalQAStep::wait, LocalQAStep::quit});
    // A plain file sits where a parent folder is needed, so making the output folder fails for
    // every snapshot.
    std::ofstream(run.harness.temp / "plain-file") << "x";
    run.configuration.outputDirectory = run.harness.temp / "plain-file" / "qa";
    testing::internal::CaptureStderr();
    run.runFor(10s);
    const std::string said = testing::internal::GetCapturedStderr();
    // Each failure reaches stderr too, and the quit ends the run as a failure.
    const std::string line = "tallybrook: Cannot use the QA output folder " +
                             run.configuration.outputDirectory.string();
    // The first failure line starts stderr, and a second copy appears after it: one for the
    // snapshot step and one for the quit's snapshot.
    EXPECT_EQ(said.find(line), 0u) << said;
    EXPECT_NE(said.find(line, line.size()), std::string::npos) << said;
    // The quit still fires, at 2000 ms, but with exit code 1 because its snapshot failed.
    EXPECT_EQ(run.actions, std::vector<std::string>{"2000 terminate 1"});
    const auto failures = run.harness.named("qa.snapshot.write");
    ASSERT_EQ(failures.size(), 2u);
    for (const auto& failure : failures) {
        EXPECT_EQ(failure.level, DeveloperLogLevel::error);
        EXPECT_EQ(failure.result, "failure");
        ASSERT_TRUE(failure.message);
        EXPECT_NE(failure.message->find((run.harness.temp / "plain-file").string()), std::string::npos);
        // Failure events carry only the message, which names the blocking path, and no fields.
        EXPECT_TRUE(failure.fields.empty());
    }
    EXPECT_TRUE(run.controller().isFinished());
}

TEST(LocalQAControllerTest, TheRunMakesItsOutputFolderOwnerOnlyUnderAnOpenUmask) {
    QARun run({LocalQAStep::snapshot});
    run.configuration.outputDirectory = run.harness.temp / "qa" / "out";
    // With a umask of 0 nothing masks the mode, so the 0700 checked below must come from the code
    // itself. The old mask is restored after the run.
    const mode_t previous = ::umask(0);
    run.runFor(10s);
    ::umask(previous);
    for (const auto& write : run.harness.named("qa.snapshot.write")) {
        EXPECT_NE(write.result, "failure") << write.message.value_or("");
    }
    ASSERT_TRUE(fs::exists(run.reportFile()));
    // Both the intermediate folder and the output folder are checked.
    for (const fs::path& folder : {run.harness.temp / "qa", run.configuration.outputDirectory}) {
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
}

TEST(LocalQAControllerTest, AFolderOthersCanWriteOrALinkNeverReceivesTheReport) {
    TempDir temp;
    LocalQAReport report;
    report.bundleIdentifier = "io.tallybrook.Tallybrook";

    // Created fresh: owner-only.
    const fs::path fresh = temp / "a" / "b";
    report.write(fresh);
    struct stat info {};
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((fresh / LocalQAReport::fileName).c_str(), &info), 0);
    // The report file itself is owner read/write only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A folder another user prepared, writable by everyone: refused.
    const fs::path shared = temp / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 0777);
    EXPECT_THROW(report.write(shared), std::system_error);
    EXPECT_FALSE(fs::exists(shared / LocalQAReport::fileName));

    // The folder itself a link: refused.
    fs::create_directory_symlink(fresh, temp / "link");
    // The link points at the owner-only folder made above, yet the write is still refused.
    EXPECT_THROW(report.write(temp / "link"), std::system_error);

    // A link planted at the report's name: replaced, its target untouched.
    const fs::path owned = temp / "owned";
    fs::create_directory(owned);
    ::chmod(owned.c_str(), 0700);
    std::ofstream(temp / "target") << "keep";
    fs::create_symlink(temp / "target", owned / LocalQAReport::fileName);
    // The write replaces the planted link with a regular file and leaves the link's target
    // unchanged.
    report.write(owned);
    EXPECT_FALSE(fs::is_symlink(owned / LocalQAReport::fileName));
    EXPECT_EQ(readFile(temp / "target"), "keep");
    EXPECT_EQ(LocalQAReport::decoded(readFile(owned / LocalQAReport::fileName)), report);
}

TEST(LocalQAControllerTest, AWriteCutShortLeavesThePreviousReportWhole) {
    TempDir temp;
    const fs::path folder = temp / "out";
    LocalQAReport first;
    first.lastError = "first";
    first.write(folder);

    LocalQAReport large;
    large.lastError = std::string(256 * 1024, 'x');
    // The file-size limit is set in a child process so that the test process keeps its own limit.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A file-size limit below the report's size: the write fails part-way.
        ::signal(SIGXFSZ, SIG_IGN);
        // 64 KiB is far below the roughly 256 KiB report, so the write stops part-way.
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            large.write(folder);
        } catch (const std::system_error&) {
            ::_exit(0);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write should have failed";
    // The first report is still complete and the folder holds a single entry, so no partial or
    // temporary file is left behind.
    EXPECT_EQ(LocalQAReport::decoded(readFile(folder / LocalQAReport::fileName)), first);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

} // namespace
} // namespace tb
