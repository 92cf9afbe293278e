// Renders the popover and the tray help window into PNGs for a look by eye.
// Runs only when TB_SCREENSHOT_DIR names the folder to write (see
// tests/e2e/menubar-screenshots.sh); otherwise skipped.

#include "app/AppNotifications.h"
#include "app/AppTestSupport.h"
#include "core/storage/DatabaseManager.h"
#include "features/FeatureQml.h"
#include "features/menubar/MenuBarHelpModel.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"
#include "support/Fixtures.h"

#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <regex>
#include <sstream>

namespace tb {
namespace {

using namespace std::chrono;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Copies a fixture log, moving its day to the fake clock's.
void place(const std::filesystem::path& from, const std::filesystem::path& to, const std::string& pattern,
           const std::string& replacement) {
    std::filesystem::create_directories(to.parent_path());
    std::ofstream(to) << std::regex_replace(readFile(from), std::regex(pattern), replacement);
}

// Each test builds its own Scene objects, and every shot writes one PNG into `out`, so a run
// leaves a set of files that can be looked at side by side.
class MenuBarScreenshotsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Calling GTEST_SKIP in SetUp also skips the test body, so no scene is built and nothing
        // is written. An empty value is treated the same as an unset one.
        const char* dir = std::getenv("TB_SCREENSHOT_DIR");
        if (dir == nullptr || *dir == '\0') {
            GTEST_SKIP() << "TB_SCREENSHOT_DIR not set";
        }
        out = dir;
        std::filesystem::create_directories(out);
    }

    // Members are destroyed in reverse order: the stores go first, then the harness. `env` points
    // at the environment that the harness's make() returned, so it is only usable while `harness`
    // lives.
    struct Scene {
        std::unique_ptr<test::AppHarness> harness;
        AppEnvironment* env = nullptr;
        std::unique_ptr<SettingsStore> store;
        std::unique_ptr<LocalizationStore> localization;
    };

    // `onboarded` false leaves the app un-onboarded, which gives the lock shot. `withLogs` false
    // starts with no logs. The import hook and the fixture logs are both put in place before
    // make(), so the environment is built with them already there.
    Scene scene(bool onboarded = true, bool withLogs = true,
                std::function<void(const std::string&)> onImportStart = {}) {
        Scene s;
        s.harness = std::make_unique<test::AppHarness>();
        auto& h = *s.harness;
        h.onImportStart = std::move(onImportStart);
        if (onboarded) {
            h.onboard();
        }
        if (withLogs) {
            const std::filesystem::path fixtures = tb::test::fixturesDir();
            // The pattern "2025-06-01T09:" becomes "2025-06-15T13:". For example, 2025-06-01T09:12
            // turns into 2025-06-15T13:12, so every event of that hour lands on the fake clock's
            // day.
            place(fixtures / "claude/session-realistic.jsonl",
                  h.home / ".claude/projects/alpha/session.jsonl", "2025-06-01T09:", "2025-06-15T13:");
            for (const auto& entry :
                 std::filesystem::directory_iterator(fixtures / "codex/shared-session-id")) {
                // The pattern "2025-11-03T1" only matches times whose hour starts with 1, so T10
                // to T19 move to 2025-06-15. Each file goes into the sessions/2025/06/15 folder
                // for that day.
                place(entry.path(), h.home / ".codex/sessions/2025/06/15" / entry.path().filename(),
                      "2025-11-03T1", "2025-06-15T1");
            }
        }
        s.env = &h.make();
        s.store = std::make_unique<SettingsStore>(h.settings, std::nullopt, [] { return false; });
        s.localization = std::make_unique<LocalizationStore>(h.settings);
        // The settings store reads its language from the localization store, so a change made by
        // shoot() through set() is what settings see.
        s.store->setLanguageSource([l = s.localization.get()] { return l->language(); });
        return s;
    }

    // ASSERT in a void helper only returns from the helper. The calling test carries on, but gtest
    // has already recorded the failure.
    void scanAndLoad(Scene& s) {
        s.env->runScan(std::nullopt, std::nullopt, "test", nullptr);
        // The snapshot check matters because loading can be over before a snapshot exists. The
        // shots need the menu bar data, not just an idle state.
        ASSERT_TRUE(s.harness->scanSettled());
        ASSERT_TRUE(
            s.harness->waitFor([&] { return !s.env->isLoadingMenuBar() && s.env->menuBarSnapshot(); }));
    }

    // The pollers are created by startBackgroundPolling and are only present after the drain, so
    // back() has an element to use.
    void live(Scene& s) {
        s.env->startBackgroundPolling();
        s.harness->drain();
        const auto now = s.harness->clock.now();
        RateLimitSnapshot codex;
        codex.capturedAt = now;
        // The Codex primary window is 42% used over 18000 s, resetting in 2 h 10 min. The
        // secondary is 71% over 604800 s, resetting in 3 days.
        codex.primary = RateLimitSnapshot::Window{42, 18000, now + hours(2) + minutes(10)};
        codex.secondary = RateLimitSnapshot::Window{71, 604800, now + days(3)};
        s.harness->codexPollers.back()->onSnapshot(codex);
        ClaudeUsageSnapshot claude;
        claude.capturedAt = now;
        // The Claude Window takes its fields as {used, reset time, length}, unlike
        // RateLimitSnapshot::Window, which puts the length before the reset time.
        claude.fiveHour = ClaudeUsageSnapshot::Window{63, now + hours(1), 18000};
        claude.sevenDay = ClaudeUsageSnapshot::Window{28, now + days(5), 604800};
        claude.sevenDayOpus = ClaudeUsageSnapshot::Window{12, now + days(5), 604800};
        s.harness->claudePollers.back()->onSnapshot(claude);
        s.harness->drain();
    }

    void shoot(Scene& s, const char* file, const std::string& name, Language language, bool dark,
               const std::function<void(QQuickView&)>& before = {}) {
        // The palette is set application-wide before the view exists, so the QML reads the dark
        // colours when it loads. It is reset at the end of the shot.
        QGuiApplication::setPalette(dark ? darkPalette() : QPalette());
        // The language is set before the view loads, so the texts are built in that language.
        s.localization->set(language);
        QQuickView view;
        // No updater is passed, so the popover has no update controller behind its badge.
        installFeatureContext(*view.engine(), s.env, s.localization.get(), s.store.get(), nullptr);
        view.setResizeMode(QQuickView::SizeViewToRootObject);
        view.setSource(QUrl(QString("qrc:/Tallybrook/menubar/") + file));
        // The errors().first() message is only built when the assertion fails, and then the list
        // is not empty.
        ASSERT_TRUE(view.errors().isEmpty()) << view.errors().first().toString().toStdString();
        view.show();
        // The drain lets queued model updates reach the QML before the hook or the grab.
        s.harness->drain();
        if (before) {
            // The hook runs after the first drain, so the root's child objects, such as the help
            // model, already exist.
            before(view);
            s.harness->drain();
            // The application's window follows its content's implicit size
            // (AppWindow::fitToContent); the view here would keep its first size.
            if (QQuickItem* root = view.rootObject()) {
                view.resize(qRound(root->implicitWidth()), qRound(root->implicitHeight()));
                s.harness->drain();
            }
        }
        // grabWindow renders the current frame, so everything the shot needs must be settled by
        // this point.
        const QImage image = view.grabWindow();
        // The output name is name, language code, then -dark or -light, for example
        // popover-cards-<code>-dark.png.
        const std::string path =
            (out / (name + "-" + code(language) + (dark ? "-dark" : "-light") + ".png")).string();
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        // Both the palette and ActiveLanguage are restored, so the next shot or test starts in
        // English with the default palette.
        QGuiApplication::setPalette(QPalette());
        ActiveLanguage::set(Language::english);
    }

    // Only four roles are set. Every other role keeps the default palette's colour.
    static QPalette darkPalette() {
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2d));
        palette.setColor(QPalette::WindowText, Qt::white);
        palette.setColor(QPalette::Button, QColor(0x4a, 0x4a, 0x4d));
        palette.setColor(QPalette::ButtonText, Qt::white);
        return palette;
    }

    // This writes four files per call: English light, English dark, Simplified Chinese light,
    // Simplified Chinese dark. The hook runs again for each one.
    void everyLook(Scene& s, const char* file, const std::string& name,
                   const std::function<void(QQuickView&)>& before = {}) {
        for (Language language : {Language::english, Language::simplifiedChinese}) {
            for (bool dark : {false, true}) {
                shoot(s, file, name, language, dark, before);
            }
        }
    }

    std::filesystem::path out;
};

TEST_F(MenuBarScreenshotsTest, Popover) {
    {
        // Not onboarded and no logs gives the locked popover.
        Scene s = scene(false, false);
        everyLook(s, "MenuBarRootView.qml", "popover-lock");
    }
    {
        // No refresh or scan is started here, so the popover is shot in the state it shows before
        // any load.
        Scene s = scene(true, false);
        everyLook(s, "MenuBarRootView.qml", "popover-loading");
    }
    {
        Scene s = scene(true, false);
        // A plain file is written where the data folder expects a Tallybrook directory, so the
        // refresh that follows fails. The wait then lets it finish before the shots.
        std::filesystem::create_directories(s.harness->temp / "data");
        std::ofstream(s.harness->temp / "data" / "Tallybrook") << "not a folder";
        s.env->refreshMenuBar(std::nullopt, "test", nullptr);
        ASSERT_TRUE(s.harness->waitFor([&] { return !s.env->isLoadingMenuBar(); }));
        everyLook(s, "MenuBarRootView.qml", "popover-failure");
    }
    {
        Scene s = scene();
        scanAndLoad(s);
        everyLook(s, "MenuBarRootView.qml", "popover-fallback");
        // The fallback shots come before live(), so they show the popover without live quotas. The
        // same scene then gets quota readings for the cards.
        live(s);
        everyLook(s, "MenuBarRootView.qml", "popover-cards");
    }
    {
        // A damaged database replaced at start, and then a full disk.
        Scene s = scene();
        // The 8192-byte file of 'x' is not an SQLite database. It has to be in place before
        // scanAndLoad first opens the store.
        std::filesystem::create_directories(s.harness->temp / "data/Tallybrook");
        std::ofstream(s.harness->temp / "data/Tallybrook/tallybrook.sqlite") << std::string(8192, 'x');
        scanAndLoad(s);
        everyLook(s, "MenuBarRootView.qml", "popover-rebuilt");
        // The database is capped at its current page count. Any later insert that needs a new page
        // then fails as if the disk were full.
        auto& pool = s.env->ensureServices().first->pool();
        const auto pages =
            pool.read([](SQLite::Database& db) { return db.execAndGet("PRAGMA page_count").getInt64(); });
        const auto cap = [pages](SQLite::Database& db) {
            db.exec("PRAGMA max_page_count = " + std::to_string(pages));
        };
        // The cap is applied through both write and writeUntriggered, so whichever path the scan
        // writes through is capped. max_page_count is set per connection in SQLite.
        pool.write(cap);
        pool.writeUntriggered(cap);
        // A second copy of the log, moved to hour 14, holds events that are not yet stored. The
        // next scan therefore has to insert rows and runs into the cap.
        std::ofstream(s.harness->home / ".claude/projects/alpha/more.jsonl") << std::regex_replace(
            readFile(tb::test::fixturesDir() / "claude/session-realistic.jsonl"),
            std::regex("2025-06-01T09:"), "2025-06-15T14:");
        s.env->runScan(0, std::nullopt, "test", nullptr);
        ASSERT_TRUE(s.harness->scanSettled());
        everyLook(s, "MenuBarRootView.qml", "popover-disk-full");
    }
    {
        // A scan under way, its imports held: the status row with its spinner.
        std::promise<void> release;
        // The future is shared so that each copy of the hook can wait on the same promise. Every
        // import start blocks until release.set_value().
        std::shared_future<void> released = release.get_future().share();
        Scene s = scene(true, true, [released](const std::string&) { released.wait(); });
        s.env->runScan(std::nullopt, std::nullopt, "test", nullptr);
        // Waiting for the run ID ensures the scan has started and the progress update below can be
        // tagged with that run.
        ASSERT_TRUE(s.harness->waitFor([&] { return s.env->scanProgressRunID().has_value(); }));
        // The update reports 12 of 40 Codex files, with the current file name, so the status row
        // shows a count, a bar and a file line.
        s.env->handleScanProgressUpdate(
            {"codex", 12, 40, "rollout-2025-06-15T10-00-00-0199aaaa-0000-7000-8000-00000000000a.jsonl"},
            *s.env->scanProgressRunID());
        everyLook(s, "MenuBarRootView.qml", "popover-scanning");
        // The imports are released before waiting, otherwise the blocked imports would keep the
        // scan from settling.
        release.set_value();
        ASSERT_TRUE(s.harness->scanSettled());
    }
}

TEST_F(MenuBarScreenshotsTest, HelpWindow) {
    Scene s = scene(true, false);
    everyLook(s, "MenuBarHelpView.qml", "help");
    // s.env is the context object, so the connection is bound to the environment's lifetime. While
    // connected, a recheckVisibility signal marks the menu bar unreachable before the rechecked
    // shot.
    QObject::connect(&AppNotifications::shared(), &AppNotifications::recheckVisibility, s.env,
                     [&] { s.env->setMenuBarUnreachable(true); });
    everyLook(s, "MenuBarHelpView.qml", "help-rechecked", [](QQuickView& view) {
        // If no MenuBarHelpModel is found, the hook does nothing and the shot shows the help
        // window as first drawn.
        if (auto* model = view.rootObject()->findChild<MenuBarHelpModel*>()) {
            model->recheck();
        }
    });
    // This drops every connection from the notifier to s.env, so only the next lambda answers.
    // Otherwise both lambdas would run and the last one would decide the state.
    QObject::disconnect(&AppNotifications::shared(), nullptr, s.env, nullptr);
    QObject::connect(&AppNotifications::shared(), &AppNotifications::recheckVisibility, s.env,
                     [&] { s.env->setMenuBarUnreachable(false); });
    everyLook(s, "MenuBarHelpView.qml", "help-visible", [](QQuickView& view) {
        if (auto* model = view.rootObject()->findChild<MenuBarHelpModel*>()) {
            model->recheck();
        }
    });
}

} // namespace
} // namespace tb
