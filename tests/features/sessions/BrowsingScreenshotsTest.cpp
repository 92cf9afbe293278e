/*
 * Renders the History and Sessions QML views of an onboarded app harness and saves each as a PNG
 * in the folder that TB_SCREENSHOT_DIR names. show puts one view in its own engine and window. The
 * test then drives that view's model and waits with waitFor until loading ends. save pumps events,
 * grabs the window and tears it down, so every picture follows one show/drive/save cycle. One test
 * walks both languages and both appearances over a fixture database. The other captures an empty
 * data folder and a failing one.
 */
#include "app/AppTestSupport.h"
#include "features/FeatureQml.h"
#include "features/history/HistoryViewModel.h"
#include "features/sessions/BrowsingFixture.h"
#include "features/sessions/BrowsingTestSupport.h"
#include "features/sessions/EventPopoverState.h"
#include "features/sessions/SessionsViewModel.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"

#include <fstream>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace tb::test {
namespace {

using namespace std::chrono_literals;

// Pictures of the two tabs over a fixture database, in English and Chinese,
// light and dark. Runs only when TB_SCREENSHOT_DIR names a folder
// (tests/e2e/browsing-screenshots.sh).
// The hover states of the event rows on screen: delegates are items of the
// list, not QObject children of the view.
std::vector<EventPopoverState*> popoverStates(QQuickItem* item) {
    // Depth-first walk over visual child items: an item's own states come before those of its
    // children, so front() at the call site is the first row state met in that order.
    std::vector<EventPopoverState*> found;
    // Only direct QObject children are taken, because the recursion over child items reaches
    // deeper ones; a recursive search could report one state more than once.
    for (auto* state : item->findChildren<EventPopoverState*>(Qt::FindDirectChildrenOnly)) {
        found.push_back(state);
    }
    for (auto* child : item->childItems()) {
        auto more = popoverStates(child);
        found.insert(found.end(), more.begin(), more.end());
    }
    return found;
}

class BrowsingScreenshotsTest : public ::testing::Test {
protected:
    // An unset or empty variable skips every test in this fixture before any app is built;
    // create_directories also makes missing parent folders and accepts an existing folder.
    void SetUp() override {
        const char* dir = std::getenv("TB_SCREENSHOT_DIR");
        if (!dir || !*dir) {
            GTEST_SKIP() << "TB_SCREENSHOT_DIR is not set";
        }
        out = dir;
        std::filesystem::create_directories(out);
    }

    // engine and window are owned here; root is a plain pointer into the window's content and must
    // not be used after save resets them.
    struct Shot {
        std::unique_ptr<QQmlEngine> engine;
        std::unique_ptr<QQuickWindow> window;
        QQuickItem* root = nullptr;
    };

    // The application palette is replaced on each call, so the most recent show decides the
    // colours; the window background is also set from it because grabWindow captures that colour
    // around the view.
    Shot show(const QString& view, AppEnvironment& app, SettingsStore& settings,
              LocalizationStore& localization, bool dark, int width = 1000, int height = 680) {
        QPalette palette;
        palette.setColor(QPalette::Window, dark ? QColor("#1e1e1e") : QColor("#ffffff"));
        palette.setColor(QPalette::WindowText, dark ? QColor("#f2f2f2") : QColor("#1d1d1f"));
        palette.setColor(QPalette::Base, dark ? QColor("#2a2a2a") : QColor("#ffffff"));
        palette.setColor(QPalette::Text, dark ? QColor("#f2f2f2") : QColor("#1d1d1f"));
        palette.setColor(QPalette::Button, dark ? QColor("#3a3a3c") : QColor("#e8e8ed"));
        palette.setColor(QPalette::ButtonText, dark ? QColor("#f2f2f2") : QColor("#1d1d1f"));
        palette.setColor(QPalette::Highlight, QColor("#0a84ff"));
        QGuiApplication::setPalette(palette);
        Shot shot;
        shot.engine = std::make_unique<QQmlEngine>();
        installFeatureContext(*shot.engine, &app, &localization, &settings, nullptr);
        QQmlComponent component(shot.engine.get(), QUrl(view));
        EXPECT_FALSE(component.isError()) << component.errorString().toStdString();
        shot.window = std::make_unique<QQuickWindow>();
        shot.window->setColor(palette.color(QPalette::Window));
        shot.window->resize(width, height);
        // Creation is split so the root is parented into the window's content item before
        // completeCreate, and bindings that read the parent see the window while they finish.
        QObject* object = component.beginCreate(shot.engine->rootContext());
        shot.root = qobject_cast<QQuickItem*>(object);
        EXPECT_TRUE(shot.root);
        shot.root->setParentItem(shot.window->contentItem());
        component.completeCreate();
        // Sized after completion so the root fills the window even if the QML sets its own size
        // while completing.
        shot.root->setSize(QSizeF(width, height));
        shot.window->show();
        return shot;
    }

    // settle and ten more event rounds let pending loads and layout finish before the grab; the
    // second settle lets the torn-down view's deferred work run before the next show.
    void save(Shot& shot, const std::string& name) {
        settle();
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
        }
        const QImage image = shot.window->grabWindow();
        EXPECT_TRUE(image.save(QString::fromStdString((out / (name + ".png")).string())));
        // The window goes before its engine.
        shot.window.reset();
        shot.engine.reset();
        settle();
    }

    // Output folder taken from the environment in SetUp; file names are the shot name plus ".png".
    std::filesystem::path out;
};

// Four passes of language and appearance, three images each, twelve files in all.
TEST_F(BrowsingScreenshotsTest, HistoryAndSessionsInBothLanguagesAndAppearances) {
    BrowsingFormatScope scope;
    AppHarness harness;
    harness.onboard();
    // The fixture database is written before make so the app opens that file rather than a new
    // empty one.
    writeBrowsingFixture(harness.temp / "data" / "Tallybrook" / "tallybrook.sqlite");
    auto& app = harness.make();
    SettingsStore settings(harness.settings, std::string("1.0.0"), [] { return true; });
    LocalizationStore localization(harness.settings);
    registerFeatureQmlTypes();

    for (const auto language : {Language::english, Language::simplifiedChinese}) {
        for (const bool dark : {false, true}) {
            localization.set(language);
            // The settings' language source is pointed at the same language as the localization
            // store, so both report it.
            settings.setLanguageSource([language] { return std::optional(language); });
            // For example Chinese in the dark appearance gives "zh-dark", and the first file is
            // then "history-day-zh-dark.png".
            const std::string suffix =
                std::string(language == Language::english ? "en" : "zh") + (dark ? "-dark" : "-light");

            auto history = show("qrc:/Tallybrook/history/HistoryView.qml", app, settings, localization, dark);
            auto* historyModel = history.root->property("viewModel").value<HistoryViewModel*>();
            ASSERT_TRUE(historyModel);
            ASSERT_TRUE(AppHarness::waitFor(
                [&] { return historyModel->detailMode() == "detail" && !historyModel->loadingList(); }));
            auto* day = historyModel->detail();
            // Toggles the first row of the day's detail; the wait that follows needs more than
            // three rows before any popover is searched for.
            day->toggle(0);
            ASSERT_TRUE(AppHarness::waitFor([&] { return day->rows()->rowCount() > 3; }));
            ASSERT_TRUE(AppHarness::waitFor([&] {
                history.window->grabWindow(); // lays the list out
                return !popoverStates(history.root).empty();
            }));
            const auto popovers = popoverStates(history.root);
            // Opened directly rather than by hover, so no hover delay has to pass.
            popovers.front()->setShowingDetails(true);
            save(history, "history-day-" + suffix);

            auto sessions =
                show("qrc:/Tallybrook/sessions/SessionsView.qml", app, settings, localization, dark);
            auto* sessionsModel = sessions.root->property("viewModel").value<SessionsViewModel*>();
            ASSERT_TRUE(sessionsModel);
            // The sessions model is put on the harness's fake clock, so the 200 ms below is
            // stepped on that clock instead of waited out in real time.
            sessionsModel->setClock(harness.clock);
            ASSERT_TRUE(AppHarness::waitFor([&] { return !sessionsModel->loadingList(); }));
            sessionsModel->setSearch("parser");
            harness.clock.advance(200ms);
            ASSERT_TRUE(AppHarness::waitFor([&] { return !sessionsModel->loadingList(); }));
            sessionsModel->select("codex-parser");
            ASSERT_TRUE(AppHarness::waitFor([&] { return sessionsModel->detailMode() == "detail"; }));
            save(sessions, "sessions-search-subagents-" + suffix);

            auto legacy =
                show("qrc:/Tallybrook/sessions/SessionsView.qml", app, settings, localization, dark);
            auto* legacyModel = legacy.root->property("viewModel").value<SessionsViewModel*>();
            ASSERT_TRUE(AppHarness::waitFor([&] { return !legacyModel->loadingList(); }));
            legacyModel->select("codex-legacy");
            ASSERT_TRUE(AppHarness::waitFor([&] { return legacyModel->detailMode() == "detail"; }));
            save(legacy, "sessions-inferred-" + suffix);
        }
    }
    // The localization store is set back to English so later tests do not start in Chinese.
    localization.set(Language::english);
}

// Each pass gets its own harness; on the failing pass a plain file sits where the data folder
// should be, which gives the error pictures, while the other pass has no fixture and gives the
// empty ones.
TEST_F(BrowsingScreenshotsTest, EmptyAndErrorStates) {
    BrowsingFormatScope scope;
    for (const bool failing : {false, true}) {
        AppHarness harness;
        harness.onboard();
        if (failing) {
            std::ofstream(harness.temp / "data") << "not a folder";
        }
        auto& app = harness.make();
        SettingsStore settings(harness.settings, std::string("1.0.0"), [] { return true; });
        LocalizationStore localization(harness.settings);
        registerFeatureQmlTypes();
        for (const auto language : {Language::english, Language::simplifiedChinese}) {
            localization.set(language);
            const std::string suffix =
                std::string(failing ? "error-" : "empty-") + (language == Language::english ? "en" : "zh");
            auto history =
                show("qrc:/Tallybrook/history/HistoryView.qml", app, settings, localization, false, 800, 420);
            auto* historyModel = history.root->property("viewModel").value<HistoryViewModel*>();
            // Only the end of loading is awaited; an empty or failed list is the expected content.
            ASSERT_TRUE(AppHarness::waitFor([&] { return !historyModel->loadingList(); }));
            save(history, "history-" + suffix);
            auto sessions = show("qrc:/Tallybrook/sessions/SessionsView.qml", app, settings, localization,
                                 true, 800, 420);
            auto* sessionsModel = sessions.root->property("viewModel").value<SessionsViewModel*>();
            ASSERT_TRUE(AppHarness::waitFor([&] { return !sessionsModel->loadingList(); }));
            save(sessions, "sessions-" + suffix);
        }
        localization.set(Language::english);
    }
}

} // namespace
} // namespace tb::test
