/*
 * Tests the update window controller and its view model against a shared UpdateWindowState. The
 * controller tests build a real window through the test engine. They check its fixed size, its
 * title, its drawn icon and its pixel-aligned rule. They also check that a user close fires the
 * one handler its phase calls for, clears every handler and reports one closing before the window
 * is deleted later. The view model tests drive the state directly and read content ids, button
 * ids, status texts, notes mode, progress and badge, switching the active language between English
 * and Simplified Chinese. Closed windows go through deferred deletion, so tests flush posted
 * deletes before checking that a QPointer went null.
 */
#include "features/updater/UpdateWindowController.h"

#include "core/l10n/Language.h"
#include "features/updater/CustomUserDriver.h"
#include "features/updater/PersistentUpdateAvailability.h"
#include "features/updater/ReleaseNotesCSS.h"
#include "features/updater/ReleaseNotesModel.h"
#include "features/updater/UpdateWindowState.h"
#include "features/updater/UpdateWindowViewModel.h"
#include "UpdaterTestSupport.h"
#include "support/Fixtures.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <set>

namespace tb {
namespace {

using Phase = UpdateWindowState::Phase;

// Records the active language when built and puts it back when destroyed. A test that switches
// languages then does not carry that choice into later tests, even when an assertion returns
// early.
struct LanguageGuard {
    Language before = ActiveLanguage::get();
    ~LanguageGuard() { ActiveLanguage::set(before); }
};

// Runs the queued deferred deletions, then the pending events. Objects released with deleteLater
// after a close are then destroyed before the test checks a QPointer or ends.
void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

TEST(UpdateWindowControllerTest, WindowIsFixedTitledAndBuiltOnce) {
    LanguageGuard guard;
    ActiveLanguage::set(Language::english);
    UpdateWindowState state;
    UpdateWindowController controller(state);
    controller.setEngine(&test::updaterEngine());
    // No window exists before the first show, and the second show must hand back the same pointer
    // rather than build a second window.
    EXPECT_FALSE(controller.hasWindow());
    controller.show();
    UpdateWindow* first = controller.window();
    controller.show();
    EXPECT_EQ(controller.window(), first);
    EXPECT_EQ(first->size(), QSize(480, 420));
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    EXPECT_EQ(first->minimumSize(), first->maximumSize());
    EXPECT_EQ(first->title(), "Update Available");
    EXPECT_FALSE(first->flags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(controller.isWindowVisible());

    // The title is chosen once, when the window is built.
    ActiveLanguage::set(Language::simplifiedChinese);
    EXPECT_EQ(first->title(), "Update Available");
    // Closing drops the window, so the next show builds a new one, and its title is read in the
    // language now active.
    controller.closeWindow();
    controller.show();
    EXPECT_EQ(controller.window()->title(), "发现新版本");
}

// The header draws the application's icon, also while no window icon is set.
TEST(UpdateWindowControllerTest, TheHeaderDrawsTheApplicationIcon) {
    // Guards the premise of the test: if a window icon were already set, finding the icon below
    // would prove nothing about the header's own source.
    ASSERT_TRUE(QGuiApplication::windowIcon().isNull());
    UpdateWindowState state;
    state.setPhase(Phase::updateAvailable);
    UpdateWindowController controller(state);
    controller.setEngine(&test::updaterEngine());
    controller.show();
    auto* icon = controller.window()->content()->findChild<QQuickItem*>("appIcon");
    ASSERT_TRUE(icon);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->property("status").toInt(), 1); // Image.Ready
    EXPECT_EQ(icon->property("implicitWidth").toReal(), 48);
    // Grabs the whole window and crops it to the icon's rectangle in scene coordinates, so only
    // the icon's own pixels are counted.
    const QImage header =
        controller.window()->grabWindow().copy(icon->mapRectToScene(icon->boundingRect()).toRect());
    // Drawn, not an empty frame: a flat background has a single colour.
    std::set<QRgb> colours;
    for (int y = 0; y < header.height(); ++y) {
        for (int x = 0; x < header.width(); ++x) {
            colours.insert(header.pixel(x, y));
        }
    }
    // More than eight distinct colours counts as drawn; a flat fill would give exactly one.
    EXPECT_GT(colours.size(), 8u);
    controller.closeWindow();
    flushDeletes();
}

// The details' rule lies on a whole pixel once the details are open: the
// blocks above it are whole pixels tall whatever their text measures.
TEST(UpdateWindowControllerTest, TheDetailsRuleLiesOnAWholePixel) {
    // Reads the fixture whole. An empty string means the file was missing or unreadable, and the
    // assertion turns that into a failure rather than a test of an empty page.
    std::ifstream file(tb::test::fixturesDir() / "updater/preview-notes.html");
    const std::string html((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(html.empty());
    UpdateWindowState state;
    state.setNewVersion("1.4.0");
    state.setCurrentVersion("1.3.2");
    state.setHasReleaseNotes(true);
    state.setReleaseNotesHTML(ReleaseNotesCSS::wrapHTML(html, false, "en"));
    state.setPhase(Phase::updateAvailable);
    UpdateWindowController controller(state);
    controller.setEngine(&test::updaterEngine());
    controller.show();
    QQuickItem* content = controller.window()->content();
    auto* notes = content->findChild<ReleaseNotesModel*>();
    ASSERT_TRUE(notes);
    QQuickItem* rule = nullptr;
    // Polled until the page settles. Each pass opens the details if they are closed and forces a
    // frame with grabWindow so layout runs. It then walks every drawn item for a visible notesRule
    // and succeeds only when that rule exists and the model reports the details revealed.
    const auto settled = [&] {
        // The page reaches the notes once the window has loaded it.
        if (!notes->detailsOpen()) {
            notes->toggleDetails();
        }
        controller.window()->grabWindow();
        // Reset on each pass so that a rule seen in an earlier frame, but not visible now, does
        // not count.
        rule = nullptr;
        // Drawn items, as the window holds them (a list's rows are not its children).
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName() == "notesRule" && item->isVisible()) {
                rule = item;
            }
            for (QQuickItem* child : item->childItems()) {
                walk(child);
            }
        };
        walk(content);
        return rule && notes->detailsRevealed();
    };
    QElapsedTimer waited;
    waited.start();
    // Polls for at most 60 seconds, handling events for up to 20 ms between attempts; if the page
    // never settles, the loop ends and the assertion below reports it.
    while (!settled() && waited.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_TRUE(rule) << "the details show their rule";
    const double y = rule->mapToScene(QPointF(0, 0)).y();
    // A scene y of 213.0 passes while 212.5 fails: the rule's top must equal its own rounded
    // value.
    EXPECT_DOUBLE_EQ(y, std::round(y));
    controller.closeWindow();
    flushDeletes();
}

// For each phase in the table, a fresh state and controller are built, all five handlers are
// recorded, and the window is closed the way a user would close it.
TEST(UpdateWindowControllerTest, UserCloseAnswersByPhase) {
    struct Case {
        Phase phase;
        const char* answer; // the handler that fires, or "" for none
    };
    const std::vector<Case> cases = {
        {Phase::checking, "cancel"},      {Phase::downloading, "cancel"}, {Phase::extracting, "cancel"},
        {Phase::updateAvailable, "dismiss"}, {Phase::readyToInstall, "dismiss"},
        {Phase::upToDate, "acknowledge"}, {Phase::failed("x"), "acknowledge"},
        {Phase::idle, ""},                {Phase::installing, ""},        {Phase::done, ""},
    };
    for (const auto& c : cases) {
        UpdateWindowState state;
        int closings = 0;
        // The closing callback runs after the controller has already dropped the window, which the
        // check inside it confirms.
        UpdateWindowController controller(state, [&] {
            ++closings;
            EXPECT_FALSE(controller.hasWindow()); // already forgotten
        });
        controller.setEngine(&test::updaterEngine());
        std::vector<std::string> fired;
        state.setPhase(c.phase);
        state.setOnInstall([&] { fired.push_back("install"); });
        state.setOnSkip([&] { fired.push_back("skip"); });
        state.setOnDismiss([&] { fired.push_back("dismiss"); });
        state.setOnCancel([&] { fired.push_back("cancel"); });
        state.setOnAcknowledge([&] { fired.push_back("acknowledge"); });
        controller.show();
        QPointer<UpdateWindow> window = controller.window();
        window->close();
        const std::vector<std::string> expected =
            std::string(c.answer).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.answer};
        EXPECT_EQ(fired, expected) << Phase::name(c.phase.kind());
        // Every handler is cleared by the close, whichever one fired, so a later press finds
        // nothing left to run.
        EXPECT_FALSE(state.onInstall() || state.onSkip() || state.onDismiss() || state.onCancel() ||
                     state.onAcknowledge());
        // Exactly one closing is reported per close, whatever the phase.
        EXPECT_EQ(closings, 1);
        flushDeletes();
        EXPECT_TRUE(window.isNull()); // deleted once its close ended
    }
}

// A close whose answer ends the session (the layer dismisses the
// installation at once, and the driver closes the window) is still one close
// of one window.
TEST(UpdateWindowControllerTest, CloseThatEndsTheSessionClosesOnce) {
    PersistentUpdateAvailability availability;
    int closings = 0;
    CustomUserDriver::Dependencies dependencies;
    dependencies.engine = &test::updaterEngine();
    dependencies.runningVersion = [] { return std::optional<std::string>("1.0"); };
    CustomUserDriver driver(availability, [&] { ++closings; }, dependencies);
    // The choice handler dismisses the installation while the close is still running, so the
    // driver closes the window again from inside its own close; the count below must still be one.
    driver.showUpdateFound(test::item("2.0"), {}, [&](updates::UpdateChoice) { driver.dismissUpdateInstallation(); });
    QPointer<UpdateWindow> window = driver.windowController().window();
    ASSERT_TRUE(window);
    window->close();
    EXPECT_EQ(closings, 1);
    EXPECT_FALSE(driver.windowController().hasWindow());
    EXPECT_TRUE(availability.isKnown()); // a close never skips
    flushDeletes();
    EXPECT_TRUE(window.isNull());
    // The next show builds a fresh window.
    driver.showUserInitiatedUpdateCheck([] {});
    // hasWindow and window() must both show the rebuilt window rather than the deleted one.
    EXPECT_TRUE(driver.windowController().hasWindow());
    EXPECT_NE(driver.windowController().window(), nullptr);
}

// Each case sets a phase on a fresh state and compares the view model's content id, its button ids
// in order, and its status text; "spacer" counts as one of the button ids.
TEST(UpdateWindowViewModelTest, ContentAndButtonsByPhase) {
    LanguageGuard guard;
    ActiveLanguage::set(Language::english);
    struct Case {
        Phase phase;
        QString content;
        QStringList buttons;
        QString status;
    };
    const std::vector<Case> cases = {
        {Phase::idle, "empty", {}, ""},
        {Phase::done, "empty", {}, ""},
        {Phase::checking, "checking", {}, "Checking for updates…"},
        {Phase::updateAvailable, "updateAvailable", {"skip", "spacer", "later", "install"}, ""},
        {Phase::downloading, "downloading", {"spacer", "cancel"}, "Downloading update…"},
        {Phase::extracting, "extracting", {}, "Extracting update…"},
        {Phase::readyToInstall, "readyToInstall", {"skip", "spacer", "later", "install"}, "Ready to install"},
        {Phase::installing, "installing", {}, "Installing update…"},
        {Phase::upToDate, "upToDate", {}, "You're up to date!"},
        {Phase::failed("Line one\nline two"), "error", {"spacer", "done"}, "Line one\nline two"},
    };
    for (const auto& c : cases) {
        UpdateWindowState state;
        UpdateWindowViewModel model(&state);
        state.setPhase(c.phase);
        EXPECT_EQ(model.content(), c.content);
        QStringList ids;
        for (const QVariant& button : model.buttons()) {
            ids << button.toMap()["id"].toString();
        }
        // The content id labels failures, because phases such as idle and done share the same
        // content.
        EXPECT_EQ(ids, c.buttons) << c.content.toStdString();
        EXPECT_EQ(model.statusText(), c.status) << c.content.toStdString();
    }
}

// The language is switched after the phase and versions are set, so the same model must give new
// texts with no state change. The last button is install and is marked prominent.
TEST(UpdateWindowViewModelTest, TextsFollowTheActiveLanguage) {
    LanguageGuard guard;
    UpdateWindowState state;
    UpdateWindowViewModel model(&state);
    state.setNewVersion("2.0");
    state.setCurrentVersion("1.0");
    state.setPhase(Phase::readyToInstall);
    ActiveLanguage::set(Language::english);
    EXPECT_EQ(model.title(), "Tallybrook 2.0 is available");
    EXPECT_EQ(model.currentVersionLine(), "Current version: 1.0");
    EXPECT_EQ(model.buttons().last().toMap()["title"].toString(), "Install & Relaunch");
    EXPECT_TRUE(model.buttons().last().toMap()["prominent"].toBool());
    ActiveLanguage::set(Language::simplifiedChinese);
    EXPECT_EQ(model.title(), "Tallybrook 2.0 可供更新");
    EXPECT_EQ(model.currentVersionLine(), "当前版本：1.0");
    EXPECT_EQ(model.buttons().last().toMap()["title"].toString(), "安装并重新启动");
    EXPECT_EQ(model.buttons().first().toMap()["title"].toString(), "跳过此版本");
    state.setPhase(Phase::updateAvailable);
    EXPECT_EQ(model.buttons().last().toMap()["title"].toString(), "安装更新");
    // Index 2 is the later button in the skip, spacer, later, install order listed in the table
    // above.
    EXPECT_EQ(model.buttons()[2].toMap()["title"].toString(), "稍后提醒");
}

// The notes mode moves from none to loading to page as the state gains a pending flag and then
// HTML; the critical flag only adds a badge.
TEST(UpdateWindowViewModelTest, NotesProgressAndBadge) {
    UpdateWindowState state;
    UpdateWindowViewModel model(&state);
    state.setPhase(Phase::updateAvailable);
    EXPECT_EQ(model.notes(), "none");
    state.setReleaseNotesPending(true);
    EXPECT_EQ(model.notes(), "loading");
    state.setHasReleaseNotes(true);
    state.setReleaseNotesHTML("<p>x</p>");
    EXPECT_EQ(model.notes(), "page"); // the page wins over pending
    EXPECT_FALSE(model.showCriticalBadge());
    state.setIsCritical(true);
    EXPECT_TRUE(model.showCriticalBadge());
    EXPECT_EQ(model.buttons().first().toMap()["id"].toString(), "skip"); // critical still offers skip

    state.setPhase(Phase::downloading);
    EXPECT_TRUE(model.showProgressBar());
    // With no total known, progress stays 0 and the label stays empty rather than dividing by
    // zero.
    EXPECT_EQ(model.progressValue(), 0);
    EXPECT_EQ(model.progressLabel(), "");
    state.setTotalBytes(2000);
    state.setDownloadedBytes(1000);
    EXPECT_EQ(model.progressValue(), 0.5);
    // 1000 of 2000 bytes gives 0.5, and the label counts 1000 bytes per kB, reading 1 kB / 2 kB.
    EXPECT_EQ(model.progressLabel(), "1 kB / 2 kB");

    state.setPhase(Phase::extracting);
    // Zero, negative and NaN extraction progress all count as unknown and show the spinner in
    // place of the bar; 0.5 below switches to the bar.
    for (const double progress : {0.0, -1.0, std::nan("")}) {
        state.setExtractionProgress(progress);
        EXPECT_TRUE(model.showSpinner()) << progress;
        EXPECT_FALSE(model.showProgressBar()) << progress;
    }
    state.setExtractionProgress(0.5);
    EXPECT_FALSE(model.showSpinner());
    EXPECT_TRUE(model.showProgressBar());
    EXPECT_EQ(model.progressValue(), 0.5);
}

TEST(UpdateWindowViewModelTest, PressingTwiceFiresOnce) {
    UpdateWindowState state;
    UpdateWindowViewModel model(&state);
    int acknowledged = 0;
    state.setPhase(Phase::failed("x"));
    state.setOnAcknowledge([&] { ++acknowledged; });
    model.press("done");
    model.press("done");
    // The count staying at 1 shows that the second press of the same button runs nothing.
    EXPECT_EQ(acknowledged, 1);
}

} // namespace
} // namespace tb
