#include "app/AppEntry.h"

#include "app/AppTestSupport.h"
#include "app/SingleInstance.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tb::test {
namespace {

struct SessionCase {
    const char* name;
    Environment environment;
    bool xAnswers;
    bool expected;
};

class GraphicalSessionTable : public ::testing::TestWithParam<SessionCase> {};

TEST_P(GraphicalSessionTable, DecidesBeforeAnythingIsWritten) {
    const auto& c = GetParam();
    std::vector<std::string> tried;
    const bool found = AppEntry::hasGraphicalSession(c.environment, [&](const std::string& display) {
        tried.push_back(display);
        return c.xAnswers;
    });
    EXPECT_EQ(found, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GraphicalSessionTable,
    ::testing::Values(SessionCase{"nothing", {}, true, false},
                      SessionCase{"explicit_offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, false, true},
                      SessionCase{"wayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, false, true},
                      SessionCase{"x_reachable", {{"DISPLAY", ":5"}}, true, true},
                      SessionCase{"x_unreachable", {{"DISPLAY", ":5"}}, false, false},
                      SessionCase{"empty_values",
                                  {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
                                  true,
                                  false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppEntry, AnUnreachableDisplayIsNoSession) {
    EXPECT_FALSE(AppEntry::canConnectX(":9999"));
}

TEST(SingleInstance, ASecondStartAsksTheFirstToReopen) {
    TempDir temp;
    SingleInstance first(temp / "data" / "Tallybrook", temp / "run" / "Tallybrook");
    int reopened = 0;
    QObject::connect(&first, &SingleInstance::reopenRequested, [&](const QString&) { ++reopened; });
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    struct stat info {};
    ASSERT_EQ(::stat((temp / "run" / "Tallybrook").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    SingleInstance second(temp / "data" / "Tallybrook", temp / "run" / "Tallybrook");
    EXPECT_EQ(second.claim(1000), SingleInstance::Role::secondary);
    EXPECT_TRUE(AppHarness::waitFor([&] { return reopened == 1; }));

    // Another data folder is another instance.
    SingleInstance other(temp / "other" / "Tallybrook", temp / "run" / "Tallybrook");
    EXPECT_EQ(other.claim(), SingleInstance::Role::primary);
}

// One data folder, one running copy, whatever each start's environment says
// about runtime folders (XDG_RUNTIME_DIR set for one and not the other); the
// newcomer's activation token reaches the running copy.
TEST(SingleInstance, OneDataFolderHasOneCopyWhateverTheRuntimeFolder) {
    TempDir temp;
    SingleInstance first(temp / "data" / "Tallybrook", temp / "xdg-run" / "Tallybrook");
    std::vector<QString> tokens;
    QObject::connect(&first, &SingleInstance::reopenRequested,
                     [&](const QString& token) { tokens.push_back(token); });
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);

    SingleInstance second(temp / "data" / "Tallybrook", temp / "tmp" / "Tallybrook");
    EXPECT_EQ(second.claim(1000, "launcher-7_TIME4242"), SingleInstance::Role::secondary);
    SingleInstance third(temp / "data" / "Tallybrook", temp / "tmp" / "Tallybrook");
    EXPECT_EQ(third.claim(1000, "bad token\nwith a line"), SingleInstance::Role::secondary);
    EXPECT_TRUE(AppHarness::waitFor([&] { return tokens.size() == 2; }));
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].toStdString(), "launcher-7_TIME4242");
    EXPECT_TRUE(tokens[1].isEmpty()) << "a token that is not one line of printable text is dropped";
}

TEST(SingleInstance, TheActivationTokenComesFromTheEnvironment) {
    EXPECT_EQ(SingleInstance::activationToken({}), "");
    EXPECT_EQ(SingleInstance::activationToken({{"DESKTOP_STARTUP_ID", "x_TIME1"}}), "x_TIME1");
    EXPECT_EQ(SingleInstance::activationToken({{"DESKTOP_STARTUP_ID", "x_TIME1"}, {"XDG_ACTIVATION_TOKEN", "w"}}),
              "w");
}

TEST(SingleInstance, RefusesARuntimeFolderOthersCanReach) {
    TempDir temp;
    std::filesystem::create_directories(temp / "run" / "Tallybrook");
    ::chmod((temp / "run" / "Tallybrook").c_str(), 0777);
    SingleInstance instance(temp / "data", temp / "run" / "Tallybrook");
    EXPECT_EQ(instance.claim(100), SingleInstance::Role::unreachable);
}

// A data folder that cannot be made is said as such at once: no running copy
// is waited for, and nothing is made in its place.
TEST(SingleInstance, ADataFolderThatCannotBeMadeIsToldNotWaitedFor) {
    TempDir temp;
    std::ofstream(temp / "data") << "a file where a folder would go";
    SingleInstance instance(temp / "data" / "Tallybrook", temp / "run" / "Tallybrook");
    EXPECT_EQ(instance.claim(60000), SingleInstance::Role::noDataFolder);
    EXPECT_EQ(instance.dataFolderError(), std::make_error_code(std::errc::not_a_directory));
    EXPECT_TRUE(std::filesystem::is_regular_file(temp / "data"));
}

} // namespace
} // namespace tb::test
