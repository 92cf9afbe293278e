/*
 * Tests the preview launcher, which reads a release notes file named on the command line and shows
 * it in the update window as an offered update. A fixture gives each test its own temporary home
 * directory and QA environment. It builds launchers with an injected running version, appearance,
 * home directory and engine. The tests cover how flags become a configuration, how the notes and
 * versions fill the state, that each button only closes the window, and that unreadable paths open
 * the error phase with English and Chinese messages.
 */
#include "core/env/LocalQAEnvironment.h"
#include "features/updater/UpdateWindowController.h"
#include "features/updater/UpdateWindowPreviewLauncher.h"
#include "features/updater/UpdateWindowState.h"
#include "UpdaterTestSupport.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tb {
namespace {

using Launcher = UpdateWindowPreviewLauncher;
using Kind = UpdateWindowState::Phase::Kind;

class UpdateWindowPreviewLauncherTest : public ::testing::Test {
protected:
    // The directory name joins the process id and the test name so that concurrent runs and
    // separate tests never share files; it is removed first in case an earlier run left it behind.
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("tb-preview-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // Environment with QA mode on and its home set to the test directory;
        // ConfigurationFromFlags passes either this or an empty environment, depending on the
        // case.
        qa = {{"TALLYBROOK_QA_MODE", "1"}, {"TALLYBROOK_QA_HOME", dir.string()}};
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Builds a launcher for the path with new version 2.0, the given current version and English.
    // isDark reads the fixture's dark flag when called, and the running version 1.5 appears when
    // current is nullopt.
    std::unique_ptr<Launcher> launcher(std::string path, std::optional<std::string> current = "1.0") {
        Launcher::Configuration configuration{std::move(path), "2.0", std::move(current), "en"};
        Launcher::Dependencies dependencies;
        dependencies.runningVersion = [] { return std::optional<std::string>("1.5"); };
        dependencies.isDark = [this] { return dark; };
        dependencies.homeDirectory = [this] { return dir.string(); };
        dependencies.engine = &test::updaterEngine();
        return std::make_unique<Launcher>(configuration, dependencies);
    }

    // Writes in binary so the bytes land unchanged, which the size-bound files rely on, and
    // returns the full path.
    std::filesystem::path write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }

    std::filesystem::path dir;
    Environment qa;
    bool dark = false;
};

// Outside QA mode, or when the html flag has no value, the result is no configuration. Otherwise
// the new version defaults to the running one, or "Preview" if there is none, with no current
// version and zh-Hans as the locale.
TEST_F(UpdateWindowPreviewLauncherTest, ConfigurationFromFlags) {
    const std::string html = Launcher::htmlFlag;
    struct Case {
        bool qaMode;
        Arguments arguments;
        std::optional<std::string> running;
        std::optional<Launcher::Configuration> expected;
    };
    const std::vector<Case> cases = {
        {false, {"tallybrook", html, "/n.html"}, "1.0", std::nullopt},
        {true, {"tallybrook"}, "1.0", std::nullopt},
        {true, {"tallybrook", html, "/n.html"}, "1.0", Launcher::Configuration{"/n.html", "1.0", std::nullopt, "zh-Hans"}},
        {true, {"tallybrook", html + "=/n.html"}, "1.0", Launcher::Configuration{"/n.html", "1.0", std::nullopt, "zh-Hans"}},
        {true, {"tallybrook", html, "--tallybrook-preview-locale", "en"}, "1.0", std::nullopt},
        {true, {"tallybrook", html + "="}, "1.0", std::nullopt},
        {true, {"tallybrook", html}, "1.0", std::nullopt},
        // The first occurrence decides, even without a value.
        {true, {"tallybrook", html, "--x", html, "/n.html"}, "1.0", std::nullopt},
        {true, {"tallybrook", html, "/n.html"}, std::nullopt, Launcher::Configuration{"/n.html", "Preview", std::nullopt, "zh-Hans"}},
        {true,
         {"tallybrook", html, "~/n.html", "--tallybrook-preview-update-window-version=3.1",
          "--tallybrook-preview-current-version", "3.0", "--tallybrook-preview-locale", "en"},
         "1.0",
         Launcher::Configuration{"~/n.html", "3.1", "3.0", "en"}},
        {true, {"tallybrook", html, "/n.html", "--tallybrook-preview-current-version", "--tallybrook-preview-locale="},
         "1.0", Launcher::Configuration{"/n.html", "1.0", std::nullopt, "zh-Hans"}},
    };
    // Cases carry no names, so the index is printed on failure.
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const auto got = Launcher::configuration(c.qaMode ? qa : Environment{}, c.arguments, c.running);
        EXPECT_EQ(got, c.expected) << "case " << i;
    }
}

TEST_F(UpdateWindowPreviewLauncherTest, ShowsTheNotesAsAnOfferedUpdate) {
    write("notes.html", "<div class=\"release-summary\"><ul><li>One</li></ul></div>");
    auto preview = launcher("~/notes.html");
    preview->show();
    const auto& state = preview->state();
    EXPECT_EQ(state.phase().kind(), Kind::updateAvailable);
    EXPECT_EQ(state.newVersion(), "2.0");
    EXPECT_EQ(state.currentVersion(), "1.0");
    EXPECT_FALSE(state.isCritical());
    EXPECT_TRUE(state.hasReleaseNotes());
    EXPECT_NE(state.releaseNotesHTML().find("<html lang=\"en\">"), std::string::npos);
    // dark is false here, so the wrapped page carries the light text colour.
    EXPECT_NE(state.releaseNotesHTML().find("--tb-text: #1d1d1f;"), std::string::npos);
    EXPECT_TRUE(preview->windowController().isWindowVisible());

    // Every button only closes the window.
    for (const char* button : {"install", "skip", "later"}) {
        preview->show();
        auto& s = preview->state();
        const std::string b = button;
        // Runs the chosen handler. After each one the window is gone and the phase is unchanged,
        // so install and skip do nothing beyond closing.
        s.runAction(b == "install" ? s.onInstall() : b == "skip" ? s.onSkip() : s.onDismiss());
        EXPECT_FALSE(preview->windowController().hasWindow()) << button;
        EXPECT_EQ(s.phase().kind(), Kind::updateAvailable);
    }
}

TEST_F(UpdateWindowPreviewLauncherTest, DarkAppearanceAndBlankFile) {
    dark = true;
    // Content of only whitespace counts as no notes: hasReleaseNotes is false and the HTML is
    // empty. With no current version given, the running version 1.5 fills it.
    write("blank.html", "  \n\t ");
    auto preview = launcher((dir / "blank.html").string(), std::nullopt);
    preview->show();
    EXPECT_EQ(preview->state().phase().kind(), Kind::updateAvailable);
    EXPECT_FALSE(preview->state().hasReleaseNotes());
    EXPECT_EQ(preview->state().releaseNotesHTML(), "");
    EXPECT_EQ(preview->state().currentVersion(), "1.5");

    write("notes.html", "<p>x</p>");
    auto darkPreview = launcher((dir / "notes.html").string());
    darkPreview->show();
    // With dark set to true, the wrapped page carries the dark text colour in place of the light
    // one.
    EXPECT_NE(darkPreview->state().releaseNotesHTML().find("--tb-text: #f5f5f7;"), std::string::npos);
}

// Only a regular file of at most 1 MiB is read; anything else opens the
// error phase at once instead of blocking or filling memory.
TEST_F(UpdateWindowPreviewLauncherTest, UnreadablePathsOpenTheErrorPhase) {
    const auto fifo = dir / "fifo";
    // A named pipe has no end of data until a writer appears, so it has to be refused by its type
    // before any read.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // One byte past the bound is refused, while exactly the bound is read, as checked at the end.
    write("big.html", std::string(Launcher::maximumFileBytes + 1, 'x'));
    write("exact.html", std::string(Launcher::maximumFileBytes, 'x'));
    write("latin1.html", "caf\xe9");
    struct Case {
        std::string path;
        std::string message; // empty: read
    };
    const std::vector<Case> cases = {
        {(dir / "missing.html").string(), (dir / "missing.html").string() + ": No such file or directory"},
        {fifo.string(), fifo.string() + ": not a regular file"},
        {"/dev/zero", "/dev/zero: not a regular file"},
        {dir.string(), dir.string() + ": not a regular file"},
        {(dir / "big.html").string(), (dir / "big.html").string() + ": larger than 1 MiB"},
        {(dir / "latin1.html").string(), (dir / "latin1.html").string() + ": not valid UTF-8 text"},
    };
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        auto preview = launcher(c.path);
        preview->show();
        // The elapsed time shows that show() returned at once for the pipe and /dev/zero rather
        // than reading from them.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.path;
        EXPECT_EQ(preview->state().phase().kind(), UpdateWindowState::Phase::error) << c.path;
        EXPECT_EQ(preview->state().phase().message(), c.message);
        // The Chinese window gives the same reason in Chinese after the path.
        ActiveLanguage::set(Language::simplifiedChinese);
        const std::string chinese = preview->state().phase().message();
        ActiveLanguage::set(Language::english);
        // The Chinese message must start with the path and a full-width colon, and must contain
        // none of the English reasons.
        EXPECT_EQ(chinese.rfind(c.path + "：", 0), 0u) << chinese;
        EXPECT_EQ(chinese.find(" a regular file"), std::string::npos) << chinese;
        EXPECT_EQ(chinese.find("No such file"), std::string::npos) << chinese;
        EXPECT_TRUE(preview->windowController().isWindowVisible());
        // Acknowledging the error closes the window before the next case.
        preview->state().runAction(preview->state().onAcknowledge());
        EXPECT_FALSE(preview->windowController().hasWindow());
    }
    // readNotesFile can be called directly and carries a Chinese error message next to the English
    // one.
    EXPECT_EQ(Launcher::readNotesFile((dir / "missing.html").string()).chineseError,
              (dir / "missing.html").string() + "：找不到该文件或文件夹");
    // The bound itself is still read.
    const auto exact = Launcher::readNotesFile((dir / "exact.html").string());
    ASSERT_TRUE(exact.text);
    EXPECT_EQ(exact.text->size(), Launcher::maximumFileBytes);
}

} // namespace
} // namespace tb
