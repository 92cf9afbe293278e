#include "app/AppEntry.h"

#include "app/AppTestSupport.h"
#include "app/SingleInstance.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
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

// A display whose server takes each connection and closes it at once, as one
// in the middle of a reset does: the probe gives up with an answer, and the
// process is not ended by SIGPIPE when it writes its setup to the closed
// connection. SIGPIPE's own handling is left as it was.
TEST(AppEntry, AServerThatClosesEachConnectionIsNoSessionAndNoSignal) {
    std::filesystem::create_directories("/tmp/.X11-unix");
    int number = 6000 + ::getpid() % 2000;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
        ++number;
    }
    const std::string socketPath = "/tmp/.X11-unix/X" + std::to_string(number);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    std::atomic<bool> stop = false;
    std::thread server([&] {
        while (!stop) {
            pollfd ready{listener, POLLIN, 0};
            if (::poll(&ready, 1, 20) == 1) {
                ::close(::accept(listener, nullptr, nullptr));
            }
        }
    });
    struct sigaction before {};
    ::sigaction(SIGPIPE, nullptr, &before);
    for (int round = 0; round < 5; ++round) {
        EXPECT_FALSE(AppEntry::canConnectX(":" + std::to_string(number)));
    }
    struct sigaction after {};
    ::sigaction(SIGPIPE, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    stop = true;
    server.join();
    ::close(listener);
    std::filesystem::remove(socketPath);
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
