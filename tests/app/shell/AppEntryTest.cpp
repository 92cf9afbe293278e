#include "app/AppEntry.h"

#include "app/AppTestSupport.h"
#include "app/SingleInstance.h"
#include "core/l10n/Language.h"
#include "support/UnprivilegedChild.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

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

// A later start on another thread, while this one runs the running copy's
// event loop, as two processes would.
SingleInstance::Role claimElsewhere(const std::filesystem::path& data, const std::filesystem::path& run,
                                    int patienceMs = 5000, const std::string& token = {}) {
    std::atomic<bool> done = false;
    SingleInstance::Role role{};
    std::thread later([&] {
        SingleInstance instance(data, run);
        role = instance.claim(patienceMs, token);
        done = true;
    });
    AppHarness::waitFor([&] { return done.load(); });
    later.join();
    return role;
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

    EXPECT_EQ(claimElsewhere(temp / "data" / "Tallybrook", temp / "run" / "Tallybrook"),
              SingleInstance::Role::secondary);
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

    EXPECT_EQ(claimElsewhere(temp / "data" / "Tallybrook", temp / "tmp" / "Tallybrook", 5000,
                             "launcher-7_TIME4242"),
              SingleInstance::Role::secondary);
    EXPECT_EQ(claimElsewhere(temp / "data" / "Tallybrook", temp / "tmp" / "Tallybrook", 5000,
                             "bad token\nwith a line"),
              SingleInstance::Role::secondary);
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

// A copy that is quitting answers no start: the newcomer does not count its
// start as delivered, waits for the lock, and becomes the running copy once
// the quitting one is gone.
TEST(SingleInstance, AStartMadeWhileTheRunningCopyQuitsWaitsForTheLock) {
    TempDir temp;
    const auto data = temp / "data" / "Tallybrook";
    const auto run = temp / "run" / "Tallybrook";
    auto first = std::make_unique<SingleInstance>(data, run);
    int reopened = 0;
    QObject::connect(first.get(), &SingleInstance::reopenRequested, [&](const QString&) { ++reopened; });
    ASSERT_EQ(first->claim(), SingleInstance::Role::primary);
    first->stopAnswering();

    std::atomic<bool> done = false;
    SingleInstance::Role role{};
    std::thread later([&] {
        SingleInstance second(data, run);
        role = second.claim(60000);
        done = true;
    });
    // The quitting copy listens no more; its lock goes only when it is gone.
    EXPECT_FALSE(std::filesystem::exists(first->socketPath()));
    first.reset();
    AppHarness::waitFor([&] { return done.load(); });
    later.join();
    EXPECT_EQ(role, SingleInstance::Role::primary);
    EXPECT_EQ(reopened, 0);
}

// Deleted while the copy runs, the data folder comes back with the lock and
// the socket's note, so a later start still finds the running copy.
TEST(SingleInstance, TheLockIsMadeAgainWithADeletedDataFolder) {
    TempDir temp;
    const auto data = temp / "data" / "Tallybrook";
    const auto run = temp / "run" / "Tallybrook";
    SingleInstance first(data, run);
    int restored = 0;
    int reopened = 0;
    QObject::connect(&first, &SingleInstance::lockRestored, [&] { ++restored; });
    QObject::connect(&first, &SingleInstance::reopenRequested, [&](const QString&) { ++reopened; });
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    std::filesystem::remove_all(temp / "data");

    ASSERT_TRUE(AppHarness::waitFor([&] { return restored == 1; }));
    EXPECT_TRUE(std::filesystem::exists(data / "instance.lock"));
    EXPECT_TRUE(std::filesystem::exists(data / "instance.socket"));
    struct stat info {};
    ASSERT_EQ(::stat(data.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(claimElsewhere(data, run), SingleInstance::Role::secondary);
    EXPECT_TRUE(AppHarness::waitFor([&] { return reopened == 1; }));
}

struct FailureCase {
    const char* name;
    // Makes the failure in the temporary folder and returns the data and
    // runtime folders of the start.
    std::function<std::pair<std::filesystem::path, std::filesystem::path>(const std::filesystem::path&)>
        arrange;
    SingleInstance::Role role;
    // The folder the text names, below the temporary folder.
    const char* folder;
    const char* englishReason;
    const char* chineseReason;
};

class LaunchFailureTable : public ::testing::TestWithParam<FailureCase> {};

// Every claim that ends the launch is told with the folder it concerns and
// the system's reason, in both languages; none of them waits.
TEST_P(LaunchFailureTable, NamesTheFolderAndTheSystemsReason) {
    const auto& c = GetParam();
    TempDir temp;
    const auto folders = c.arrange(temp.path());
    const auto data = folders.first;
    const auto run = folders.second;
    const auto check = [&]() -> std::string {
        SingleInstance instance(data, run);
        const auto role = instance.claim(60000);
        if (role != c.role) {
            return "role " + std::to_string(static_cast<int>(role));
        }
        std::string problems;
        for (const auto language : {Language::english, Language::simplifiedChinese}) {
            ActiveLanguage::set(language);
            const auto text = AppEntry::launchFailureText(instance, role).value_or("");
            const std::string reason = language == Language::english ? c.englishReason : c.chineseReason;
            if (text.find((temp.path() / c.folder).string()) == std::string::npos ||
                text.find(reason) == std::string::npos ||
                text.find(language == Language::english ? "Tallybrook can" : "Tallybrook 无法") ==
                    std::string::npos) {
                problems += text + "\n";
            }
        }
        ActiveLanguage::set(Language::english);
        return problems;
    };
    if (std::string(c.name) == "denied") {
        // Permissions bind only a user who is not the superuser.
        EXPECT_EQ(runUnprivileged(temp.path(), check), "");
    } else {
        EXPECT_EQ(check(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchFailureTable,
    ::testing::Values(
        FailureCase{"file_in_the_way",
                    [](const std::filesystem::path& temp) {
                        std::ofstream(temp / "data") << "a file where a folder would go";
                        return std::pair(temp / "data" / "Tallybrook", temp / "run" / "Tallybrook");
                    },
                    SingleInstance::Role::noDataFolder, "data/Tallybrook", "Not a directory", "不是文件夹"},
        FailureCase{"denied",
                    [](const std::filesystem::path& temp) {
                        std::filesystem::create_directories(temp / "data" / "Tallybrook");
                        std::filesystem::create_directories(temp / "run");
                        ::chmod((temp / "data" / "Tallybrook").c_str(), 0500);
                        return std::pair(temp / "data" / "Tallybrook", temp / "run" / "Tallybrook");
                    },
                    SingleInstance::Role::lockUnavailable, "data/Tallybrook", "Permission denied",
                    "没有权限"},
        FailureCase{"runtime_not_private",
                    [](const std::filesystem::path& temp) {
                        std::filesystem::create_directories(temp / "run" / "Tallybrook");
                        ::chmod((temp / "run" / "Tallybrook").c_str(), 0777);
                        return std::pair(temp / "data" / "Tallybrook", temp / "run" / "Tallybrook");
                    },
                    SingleInstance::Role::runtimeFolderUnusable, "run/Tallybrook", "not private",
                    "不是私有的"},
        FailureCase{"runtime_cannot_be_made",
                    [](const std::filesystem::path& temp) {
                        std::ofstream(temp / "run") << "a file where a folder would go";
                        return std::pair(temp / "data" / "Tallybrook", temp / "run" / "Tallybrook");
                    },
                    SingleInstance::Role::runtimeFolderUnusable, "run/Tallybrook", "Not a directory",
                    "不是文件夹"}),
    [](const auto& info) { return std::string(info.param.name); });

// A live copy that holds the lock and never answers is named by its process.
TEST(SingleInstance, ACopyThatNeverAnswersIsNamed) {
    TempDir temp;
    const auto data = temp / "data" / "Tallybrook";
    const auto run = temp / "run" / "Tallybrook";
    SingleInstance first(data, run);
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    first.stopAnswering();
    SingleInstance second(data, run);
    ASSERT_EQ(second.claim(300), SingleInstance::Role::unreachable);
    ASSERT_EQ(second.holderProcess(), ::getpid());
    ActiveLanguage::set(Language::simplifiedChinese);
    const auto text = AppEntry::launchFailureText(second, SingleInstance::Role::unreachable).value_or("");
    ActiveLanguage::set(Language::english);
    EXPECT_NE(text.find(data.string()), std::string::npos) << text;
    EXPECT_NE(text.find("进程 " + std::to_string(::getpid())), std::string::npos) << text;
}

} // namespace
} // namespace tb::test
