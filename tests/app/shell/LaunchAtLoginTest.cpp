/*
 * Tests the launch-at-login controller against a recording fake service, and tests the system
 * service that keeps a desktop autostart entry. The controller reads the service's status and
 * calls register or unregister only when that status differs from the wanted setting. It logs one
 * apply event per call and keeps the last error until a later success. The system service decides
 * its status from an entry's text, quotes the program path when it writes, and places the file
 * under XDG_CONFIG_HOME or HOME/.config.
 */
#include "app/LaunchAtLogin.h"

#include "app/AppLog.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>

namespace tb::test {
namespace {

using Status = LaunchAtLoginServicing::Status;

// The fake keeps a status changed only by its own calls, and it records each call by name.
class RecordingService final : public LaunchAtLoginServicing {
public:
    Status status() const override { return current; }
    void registerApp() override {
        calls.push_back("register");
        if (failRegister) {
            // Throws before the status changes, so a failed register leaves the status at
            // notRegistered.
            throw std::runtime_error("the folder is read-only");
        }
        current = Status::enabled;
    }
    void unregisterApp() override {
        calls.push_back("unregister");
        current = Status::notRegistered;
    }
    Status current = Status::notRegistered;
    bool failRegister = false;
    std::vector<std::string> calls;
};

struct ApplyCase {
    const char* name;
    Status status;
    bool enabled;
    std::vector<std::string> calls;
};

class ApplyTable : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyTable, CallsOnlyWhatTheStateNeeds) {
    const auto& c = GetParam();
    auto service = std::make_shared<RecordingService>();
    service->current = c.status;
    std::vector<AppLogEvent> events;
    LaunchAtLoginController controller(service, [&](const AppLogEvent& event) { events.push_back(event); });
    controller.apply(c.enabled);
    EXPECT_EQ(service->calls, c.calls);
    EXPECT_FALSE(controller.lastError());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "settings.launch_at_login.apply");
    EXPECT_EQ(events[0].result, "success");
    EXPECT_EQ(events[0].field("enabled"), c.enabled ? "true" : "false");
}

// requiresApproval counts as on when enabling, so no call is made, yet it still needs unregister
// when disabling. notFound counts as off.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyTable,
    ::testing::Values(ApplyCase{"enable_when_off", Status::notRegistered, true, {"register"}},
                      ApplyCase{"enable_when_on", Status::enabled, true, {}},
                      ApplyCase{"enable_while_pending", Status::requiresApproval, true, {}},
                      ApplyCase{"disable_while_pending", Status::requiresApproval, false, {"unregister"}},
                      ApplyCase{"disable_when_off", Status::notRegistered, false, {}},
                      ApplyCase{"disable_when_not_found", Status::notFound, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The error kept is the exception's what() text, and the event is logged at error level with the
// result failed; the next apply that succeeds clears it.
TEST(LaunchAtLoginController, AFailureIsKeptUntilTheNextSuccess) {
    auto service = std::make_shared<RecordingService>();
    service->failRegister = true;
    std::vector<AppLogEvent> events;
    LaunchAtLoginController controller(service, [&](const AppLogEvent& event) { events.push_back(event); });
    controller.apply(true);
    EXPECT_EQ(controller.lastError(), "the folder is read-only");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, DeveloperLogLevel::error);
    EXPECT_EQ(events[0].result, "failed");
    EXPECT_EQ(events[0].field("error"), "the folder is read-only");
    service->failRegister = false;
    controller.apply(true);
    EXPECT_FALSE(controller.lastError());
}

struct EntryCase {
    const char* name;
    std::optional<std::string> text;
    Status expected;
};

class AutostartStatusTable : public ::testing::TestWithParam<EntryCase> {};

// The space and the $ make both quoting and escaping necessary.
const std::filesystem::path program = "/home/u/My Apps/tally$brook";

TEST_P(AutostartStatusTable, ReadsTheEntry) {
    EXPECT_EQ(SystemLaunchAtLoginService::statusOf(GetParam().text, program), GetParam().expected);
}

// An entry is enabled only when its [Desktop Entry] group has an Exec that names this program and
// the entry is not turned off by Hidden=true or X-GNOME-Autostart-enabled=false. A missing entry,
// another program's path, an unquoted command, an Exec in another group or an unterminated quote
// all read as notRegistered.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutostartStatusTable,
    ::testing::Values(
        EntryCase{"missing", std::nullopt, Status::notRegistered},
        EntryCase{"ours", SystemLaunchAtLoginService::entryText(program), Status::enabled},
        EntryCase{"hidden", SystemLaunchAtLoginService::entryText(program) + "Hidden=true\n",
                  Status::notRegistered},
        EntryCase{
            "gnome_disabled",
            "[Desktop Entry]\nExec=\"/home/u/My Apps/tally\\\\$brook\"\nX-GNOME-Autostart-enabled=false\n",
            Status::notRegistered},
        EntryCase{"stale_exec", SystemLaunchAtLoginService::entryText("/opt/old/tallybrook"),
                  Status::notRegistered},
        EntryCase{"unquoted_other", "[Desktop Entry]\nExec=/usr/bin/tallybrook --x\n", Status::notRegistered},
        EntryCase{"exec_in_other_group", "[Other]\nExec=\"/home/u/My Apps/tally\\\\$brook\"\n",
                  Status::notRegistered},
        EntryCase{"unterminated_quote", "[Desktop Entry]\nExec=\"/home/u/My Apps\n", Status::notRegistered}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SystemLaunchAtLoginService, QuotesTheProgramSoAPathWithSpacesRoundTrips) {
    const auto text = SystemLaunchAtLoginService::entryText(program);
    // In the file the $ follows two backslashes inside the quotes.
    EXPECT_NE(text.find("Exec=\"/home/u/My Apps/tally\\\\$brook\"\n"), std::string::npos);
    // execProgram undoes the quoting and escaping and gives back the same path.
    EXPECT_EQ(SystemLaunchAtLoginService::execProgram(text), program.string());
}

TEST(SystemLaunchAtLoginService, WritesAndRemovesTheAutostartEntry) {
    TempDir temp;
    const Environment environment{{"HOME", temp.path().string()},
                                  {"XDG_CONFIG_HOME", (temp / "config").string()}};
    SystemLaunchAtLoginService service(environment, program);
    // With an absolute XDG_CONFIG_HOME, the entry goes in its autostart folder.
    EXPECT_EQ(service.path(), temp / "config" / "autostart" / "io.tallybrook.Tallybrook.desktop");
    EXPECT_EQ(service.status(), Status::notRegistered);
    service.registerApp();
    EXPECT_EQ(service.status(), Status::enabled);
    // No leftover .tmp file remains after registering.
    EXPECT_FALSE(std::filesystem::exists(service.path().string() + ".tmp"));
    service.unregisterApp();
    EXPECT_EQ(service.status(), Status::notRegistered);
    // Unregistering deletes the file rather than writing a disabled entry.
    EXPECT_FALSE(std::filesystem::exists(service.path()));
    // A relative XDG_CONFIG_HOME does not count.
    SystemLaunchAtLoginService fallback({{"HOME", temp.path().string()}, {"XDG_CONFIG_HOME", "rel"}},
                                        program);
    // The relative value is ignored, so the path falls back to HOME/.config.
    EXPECT_EQ(fallback.path(), temp / ".config" / "autostart" / "io.tallybrook.Tallybrook.desktop");
}

} // namespace
} // namespace tb::test
