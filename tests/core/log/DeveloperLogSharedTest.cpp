// The shared developer log, end to end: the application's settings domain
// and data folder are pointed at a temporary home before their first use.
#include "core/env/ProcessEnvironment.h"
#include "core/env/SettingsDomain.h"
#include "core/log/DeveloperFileLogger.h"
#include "core/log/DeveloperLog.h"
#include "core/log/SystemLog.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tb {

namespace sharedlogtest {
// A test error with two texts: what() holds a status and a JSON body with an access_token field,
// and userDescription() holds the sign-in text. FailureReplacesTheErrorFields expects the first in
// "message" with the token value redacted, and the second in "error_message".
class FetchError : public std::runtime_error, public UserFacingError {
public:
    FetchError() : std::runtime_error("status 401: {\"access_token\":\"leaked\"}") {}
    std::string userDescription() const override { return "Sign in again"; }
};
} // namespace sharedlogtest

namespace {

namespace fs = std::filesystem;

// One write captured by the mirror set in SetUp: the logger's category, the SystemLogType the
// level mapped to, and the summary line.
struct SystemLine {
    std::string category;
    SystemLogType type;
    std::string line;
};

// Fixture that points HOME and the XDG folders at one temporary home. It captures every system-log
// write through Log::setMirror and reads the developer log file back as one JSON object per line.
// Tests run only when the shared settings domain and log file were resolved inside that home.
class DeveloperLogSharedTest : public ::testing::Test {
protected:
    // One home for the whole process, since the shared values are made once;
    // the variables are restored after the suite for the tests that follow.
    static void SetUpTestSuite() {
        // The function-local static keeps the directory alive until the process exits, so paths
        // that the shared values resolved once stay valid after this suite ends.
        static test::TempDir home;
        home_ = &home;
        const std::pair<const char*, fs::path> variables[] = {
            {"HOME", home.path()},
            {"XDG_CONFIG_HOME", home.path() / ".config"},
            {"XDG_DATA_HOME", home.path() / ".local" / "share"},
        };
        // Each previous value is saved before it is overwritten, or nullopt when the variable was
        // unset, so TearDownTestSuite can choose between restoring and unsetting.
        for (const auto& [name, value] : variables) {
            const char* previous = std::getenv(name);
            savedVariables_.emplace_back(name,
                                         previous ? std::optional<std::string>(previous) : std::nullopt);
            ProcessEnvironment::setVariable(name, value.string());
        }
    }
    static void TearDownTestSuite() {
        for (const auto& [name, previous] : savedVariables_) {
            // A variable that was unset before the suite is removed again rather than left set to
            // some value.
            if (previous) {
                ProcessEnvironment::setVariable(name, *previous);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        savedVariables_.clear();
    }

    void SetUp() override {
        // The shared domain and writer are made once per process: when an
        // earlier test in this process made them elsewhere, these cannot run.
        const auto inHome = [](const fs::path& path) {
            // rfind at position 0 matches only a prefix, and the trailing slash keeps a sibling
            // out. For example, with home /tmp/a, the path /tmp/ab/x does not start with
            // "/tmp/a/".
            return path.string().rfind(home_->path().string() + "/", 0) == 0;
        };
        // These calls may be the first use in the process, which resolves both values under the
        // home set in SetUpTestSuite.
        if (!inHome(SettingsDomain::application()->path()) || !inHome(DeveloperLog::logger().fileURL())) {
            GTEST_SKIP() << "the shared developer log was resolved outside this test's home";
        }
        // The lock keeps this push and systemLines() from racing when events are recorded from
        // several threads.
        Log::setMirror([this](const std::string& category, SystemLogType type, const std::string& line) {
            std::lock_guard lock(mutex_);
            systemLines_.push_back({category, type, line});
        });
    }

    // The mirror is cleared first so that the lambda capturing this fixture is not called once the
    // fixture is gone. Only tests that ran touched the log. For those, developer mode is turned
    // off, pending lines are flushed, and the file and its folder are removed, so the next test
    // starts without them. DebugEventsNeedDeveloperMode checks that the folder is absent.
    void TearDown() override {
        Log::setMirror({});
        if (!IsSkipped()) {
            setDeveloperMode(false);
            DeveloperLog::logger().flush();
            DeveloperLog::logger().deleteLogFile();
            fs::remove_all(DeveloperLog::logger().fileURL().parent_path());
        }
    }

    // Stores the flag in the shared application settings. The tests below show it deciding whether
    // debug events are logged at all and whether events reach the file.
    static void setDeveloperMode(bool on) {
        SettingsDomain::application()->set("settings.developerModeEnabled", on);
    }

    // Flushes first so buffered lines are on disk. A missing file yields an empty vector, because
    // the stream fails to open and getline stops at once. A line that is not one JSON value makes
    // parse throw, which fails the test.
    static std::vector<nlohmann::json> fileLines() {
        DeveloperLog::logger().flush();
        std::vector<nlohmann::json> lines;
        std::ifstream in(DeveloperLog::logger().fileURL());
        for (std::string text; std::getline(in, text);) {
            lines.push_back(nlohmann::json::parse(text));
        }
        return lines;
    }

    // Returns a copy taken under the lock, so callers can inspect it while writers go on.
    std::vector<SystemLine> systemLines() {
        std::lock_guard lock(mutex_);
        return systemLines_;
    }

    // Static because SetUpTestSuite and TearDownTestSuite are static. Inline lets them be defined
    // in the class.
    static inline const test::TempDir* home_ = nullptr;
    static inline std::vector<std::pair<std::string, std::optional<std::string>>> savedVariables_;
    std::mutex mutex_;
    std::vector<SystemLine> systemLines_;
};

// The file is tallybrook-dev.log in a Logs folder under Tallybrook. The size cap is 20 × 1024 ×
// 1024 = 20971520 bytes.
TEST_F(DeveloperLogSharedTest, LogFileLivesInTheDataFolder) {
    EXPECT_EQ(DeveloperLog::logger().fileURL(),
              DeveloperFileLogger::defaultLogDirectory() / "tallybrook-dev.log");
    EXPECT_EQ(DeveloperFileLogger::defaultLogDirectory().filename(), "Logs");
    EXPECT_EQ(DeveloperFileLogger::defaultLogDirectory().parent_path().filename(), "Tallybrook");
    EXPECT_EQ(DeveloperLog::logger().maxFileBytes(), 20971520u);
}

// With developer mode off, a debug event reaches neither sink and the log folder is not even
// created. Once mode is on, the same event gives one system line typed debug and one file line
// tagged with this run's ID.
TEST_F(DeveloperLogSharedTest, DebugEventsNeedDeveloperMode) {
    setDeveloperMode(false);
    DeveloperLog::eventRecord("ui.hover", DeveloperLogLevel::debug, "ui");
    EXPECT_TRUE(systemLines().empty());
    EXPECT_TRUE(fileLines().empty());
    EXPECT_FALSE(fs::exists(DeveloperLog::logger().fileURL().parent_path()));

    setDeveloperMode(true);
    DeveloperLog::eventRecord("ui.hover", DeveloperLogLevel::debug, "ui");
    const auto lines = systemLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].category, "ui");
    EXPECT_EQ(lines[0].type, SystemLogType::debug);
    EXPECT_EQ(lines[0].line, "event=ui.hover cat=ui");
    const auto file = fileLines();
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file[0]["level"], "DEBUG");
    EXPECT_EQ(file[0]["app_run_id"], DeveloperLog::appRunID());
}

// The system log receives the warning as SystemLogType::error, while the file keeps the distinct
// WARN text.
TEST_F(DeveloperLogSharedTest, LevelsMapToSystemLogTypes) {
    setDeveloperMode(true);
    DeveloperLog::eventRecord("a.info", DeveloperLogLevel::info, "app");
    DeveloperLog::eventRecord("a.warn", DeveloperLogLevel::warning, "app");
    DeveloperLog::eventRecord("a.error", DeveloperLogLevel::error, "app");
    const auto lines = systemLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].type, SystemLogType::info);
    EXPECT_EQ(lines[1].type, SystemLogType::error);
    EXPECT_EQ(lines[2].type, SystemLogType::error);
    const auto file = fileLines();
    ASSERT_EQ(file.size(), 3u);
    EXPECT_EQ(file[0]["level"], "INFO");
    EXPECT_EQ(file[1]["level"], "WARN");
    EXPECT_EQ(file[2]["level"], "ERROR");
}

// With developer mode off, an info event still reaches the system log but not the file. Its
// message comes last in the summary.
TEST_F(DeveloperLogSharedTest, InfoEventsWithoutDeveloperModeReachOnlyTheSystemLog) {
    setDeveloperMode(false);
    DeveloperLog::eventRecord("app.start", DeveloperLogLevel::info, "app", {.message = "hello"});
    ASSERT_EQ(systemLines().size(), 1u);
    EXPECT_EQ(systemLines()[0].line, "event=app.start cat=app message=hello");
    EXPECT_TRUE(fileLines().empty());
}

// Five file lines are expected: parent start, child start, two step events and the child's finish.
// The parent is never finished. Passing &parent gives the child its parent_op_id. An event naming
// an operation inherits the operation's trigger and provider unless it sets its own.
TEST_F(DeveloperLogSharedTest, OperationsCarryTheirContextIntoTheFile) {
    setDeveloperMode(true);
    const auto parent =
        DeveloperLog::startOperation("refresh.all", "app", "manual", "codex", nullptr, {{"scan_run_id", 3}});
    const auto child =
        DeveloperLog::startOperation("ratelimits.refresh", "poller", std::nullopt, std::nullopt, &parent);
    DeveloperLog::eventRecord("refresh.all.step", DeveloperLogLevel::info, "app", {.operation = &parent});
    DeveloperLog::eventRecord("refresh.all.step", DeveloperLogLevel::info, "app",
                              {.operation = &parent, .trigger = "scheduled", .provider = "claude"});
    DeveloperLog::finishOperation(child);

    EXPECT_EQ(child.parentID, parent.id);
    const auto file = fileLines();
    ASSERT_EQ(file.size(), 5u);
    EXPECT_EQ(file[0]["event"], "refresh.all.start");
    EXPECT_EQ(file[0]["op_id"], parent.id);
    EXPECT_EQ(file[0]["trigger"], "manual");
    EXPECT_EQ(file[0]["provider"], "codex");
    EXPECT_EQ(file[0]["scan_run_id"], 3);
    EXPECT_FALSE(file[0].contains("parent_op_id"));
    EXPECT_FALSE(file[0].contains("duration_ms"));

    EXPECT_EQ(file[1]["event"], "ratelimits.refresh.start");
    EXPECT_EQ(file[1]["op_id"], child.id);
    EXPECT_EQ(file[1]["parent_op_id"], parent.id);
    EXPECT_FALSE(file[1].contains("trigger"));

    EXPECT_EQ(file[2]["trigger"], "manual");
    EXPECT_EQ(file[2]["provider"], "codex");
    EXPECT_EQ(file[3]["trigger"], "scheduled");
    EXPECT_EQ(file[3]["provider"], "claude");

    EXPECT_EQ(file[4]["event"], "ratelimits.refresh.finish");
    EXPECT_EQ(file[4]["result"], "success");
    EXPECT_GE(file[4]["duration_ms"].get<std::int64_t>(), 0);

    // lines[2] is the first step event. In the summary, provider comes before trigger, and op_id
    // comes last.
    const auto lines = systemLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2].line,
              "event=refresh.all.step cat=app provider=codex trigger=manual op_id=" + parent.id);
}

// failOperation's own error fields win over the caller's. error_type becomes the exception's type
// name and error_message its user description, so both "stale" values are dropped. Other extra
// fields, such as attempt, are kept. The full description goes to message with the token value
// redacted.
TEST_F(DeveloperLogSharedTest, FailureReplacesTheErrorFields) {
    setDeveloperMode(true);
    const auto operation =
        DeveloperLog::startOperation("claude_usage.poll", "poller", "background", "claude");
    DeveloperLog::failOperation(operation, sharedlogtest::FetchError(),
                                {{"error_type", "stale"}, {"error_message", "stale"}, {"attempt", 2}});
    const auto file = fileLines();
    ASSERT_EQ(file.size(), 2u);
    const auto& failure = file[1];
    EXPECT_EQ(failure["event"], "claude_usage.poll.fail");
    EXPECT_EQ(failure["level"], "ERROR");
    EXPECT_EQ(failure["cat"], "poller");
    EXPECT_EQ(failure["result"], "failure");
    EXPECT_EQ(failure["trigger"], "background");
    EXPECT_EQ(failure["provider"], "claude");
    EXPECT_EQ(failure["op_id"], operation.id);
    EXPECT_EQ(failure["error_type"], "FetchError");
    EXPECT_EQ(failure["error_message"], "Sign in again");
    EXPECT_EQ(failure["message"], "status 401: {\"access_token\":\"<redacted>\"}");
    EXPECT_EQ(failure["attempt"], 2);
    EXPECT_TRUE(failure.contains("duration_ms"));
}

// modeChanged(true) writes its line even though the setting is still off, and the line has no
// op_id. The rotated file is created by hand so that modeChanged(false) can be seen deleting both
// the current and the rotated file. The disabled event still reaches the system log.
TEST_F(DeveloperLogSharedTest, SwitchingOnWritesOneForcedLineAndOffDeletesBothFiles) {
    setDeveloperMode(false);
    DeveloperLog::modeChanged(true);
    const auto file = fileLines();
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file[0]["event"], "developer_mode.enabled");
    EXPECT_EQ(file[0]["cat"], "settings");
    EXPECT_EQ(file[0]["level"], "INFO");
    EXPECT_EQ(file[0]["message"], "developer mode enabled");
    EXPECT_FALSE(file[0].contains("op_id"));
    ASSERT_EQ(systemLines().size(), 1u);
    EXPECT_EQ(systemLines()[0].line,
              "event=developer_mode.enabled cat=settings message=developer mode enabled");

    std::ofstream(DeveloperLog::logger().rotatedFileURL()) << "older\n";
    DeveloperLog::modeChanged(false);
    DeveloperLog::logger().flush();
    EXPECT_FALSE(fs::exists(DeveloperLog::logger().fileURL()));
    EXPECT_FALSE(fs::exists(DeveloperLog::logger().rotatedFileURL()));
    ASSERT_EQ(systemLines().size(), 2u);
    EXPECT_EQ(systemLines()[1].line,
              "event=developer_mode.disabled cat=settings message=developer mode disabled");
}

// 8 threads × 50 events = 400 lines. A torn or merged line would either make fileLines throw while
// parsing or change the count.
TEST_F(DeveloperLogSharedTest, ConcurrentEventsNeverInterleave) {
    setDeveloperMode(true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                DeveloperLog::eventRecord("load.tick", DeveloperLogLevel::info, "app",
                                          {.fields = {{"thread", t}, {"i", i}}});
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(fileLines().size(), 400u); // each line parsed as one JSON object
}

} // namespace
} // namespace tb
