/*
 * Tests CustomUserDriver by playing the update layer's side: each test makes the show... calls the
 * layer would make, then checks the window state, the PersistentUpdateAvailability record, the log
 * and the words the layer's handlers record in layer.heard. The fixture builds the driver on a
 * fake clock, a running version of "1.0.0", a light appearance, the "en" page locale and the
 * shared test engine, so timed closings happen only when a test calls clock.advance. Install,
 * skip, dismiss, cancel and acknowledge actions are taken from driver->state() and run through
 * runAction, just as the window would run them.
 */
#include "features/updater/CustomUserDriver.h"
#include "features/updater/PersistentUpdateAvailability.h"
#include "features/updater/UpdateWindowController.h"
#include "features/updater/UpdateWindowState.h"
#include "features/updater/UpdateWindowViewModel.h"
#include "services/updater/UpdateMessages.h"
#include "UpdaterTestSupport.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

namespace tb {
namespace {

using Kind = UpdateWindowState::Phase::Kind;
using namespace std::chrono_literals;

class CustomUserDriverTest : public ::testing::Test {
protected:
    // Every test starts from a driver with the default running version; a test that needs another
    // version calls make again and replaces this one.
    CustomUserDriverTest() { driver = make(); }

    // Each log line gets an "error: " or "info: " prefix so tests can compare whole strings, and
    // windowClosings counts calls of the close callback so tests can tell how many times the
    // window closed.
    std::unique_ptr<CustomUserDriver> make(std::optional<std::string> running = "1.0.0") {
        CustomUserDriver::Dependencies dependencies;
        dependencies.clock = &clock;
        // running is captured by value, so a std::nullopt passed here is still what the driver
        // reads every time it asks.
        dependencies.runningVersion = [running] { return running; };
        dependencies.isDark = [] { return false; };
        dependencies.pageLocale = [] { return std::string("en"); };
        dependencies.log = [this](bool isError, const std::string& line) {
            logLines.push_back((isError ? "error: " : "info: ") + line);
        };
        dependencies.engine = &test::updaterEngine();
        return std::make_unique<CustomUserDriver>(availability, [this] { ++windowClosings; }, dependencies);
    }

    // Reads only the kind of the phase, so a failed phase compares equal here whatever its message
    // is.
    Kind phase() const { return driver->state().phase().kind(); }
    bool windowShown() { return driver->windowController().isWindowVisible(); }

    // Declared before driver, so it is built before the driver that holds its address and
    // destroyed after it.
    test::FakeServiceClock clock;
    PersistentUpdateAvailability availability;
    test::LayerReplies layer;
    std::vector<std::string> logLines;
    int windowClosings = 0;
    std::unique_ptr<CustomUserDriver> driver;
};

// The permission request is answered before the call returns: automatic checks on, system profile
// off, and exactly one info line logged.
TEST_F(CustomUserDriverTest, PermissionIsAcceptedAtOnce) {
    std::optional<updates::UpdatePermissionResponse> answer;
    driver->showUpdatePermissionRequest([&](updates::UpdatePermissionResponse r) { answer = r; });
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->automaticUpdateChecks);
    EXPECT_FALSE(answer->sendSystemProfile);
    EXPECT_EQ(logLines, std::vector<std::string>{"info: Auto-accepting update permission request"});
}

// A user-started check shows the window in the checking phase, and the cancel action reaches the
// cancellation handler the layer passed in.
TEST_F(CustomUserDriverTest, UserCheckShowsCheckingAndCancels) {
    driver->showUserInitiatedUpdateCheck(layer.cancellation());
    EXPECT_EQ(phase(), Kind::checking);
    EXPECT_TRUE(windowShown());
    driver->state().runAction(driver->state().onCancel());
    EXPECT_EQ(layer.heard, std::vector<std::string>{"cancel"});
}

TEST_F(CustomUserDriverTest, FoundUpdateFillsTheWindowAndTheRecord) {
    struct Case {
        std::string notes;
        std::optional<std::string> notesURL;
        bool hasNotes;
        bool pending;
    };
    // Blank inline notes count as none; blank notes with a URL leave the notes pending until they
    // are downloaded; real inline notes are used even when a URL is also given.
    const std::vector<Case> cases = {
        {"<p>New</p>", std::nullopt, true, false},
        {" \n\t ", std::nullopt, false, false},
        {" \n", "https://example.com/notes.html", false, true},
        {"<p>Inline wins</p>", "https://example.com/notes.html", true, false},
    };
    // One driver serves every case, so each showUpdateFound must replace all of the state left by
    // the case before it.
    for (const auto& c : cases) {
        driver->showUpdateFound(test::item("2.0.0", c.notes, c.notesURL, true), {}, layer.choice());
        const auto& state = driver->state();
        EXPECT_EQ(phase(), Kind::updateAvailable);
        EXPECT_EQ(state.newVersion(), "2.0.0");
        EXPECT_EQ(state.currentVersion(), "1.0.0");
        EXPECT_TRUE(state.isCritical());
        EXPECT_EQ(state.hasReleaseNotes(), c.hasNotes) << c.notes;
        EXPECT_EQ(state.releaseNotesPending(), c.pending) << c.notes;
        EXPECT_EQ(state.releaseNotesHTML().empty(), !c.hasNotes);
        if (c.hasNotes) {
            EXPECT_NE(state.releaseNotesHTML().find(c.notes), std::string::npos);
            // The notes are wrapped in a full page whose lang comes from the fixture's pageLocale
            // of "en".
            EXPECT_NE(state.releaseNotesHTML().find("<html lang=\"en\">"), std::string::npos);
        }
        EXPECT_TRUE(state.onInstall() && state.onSkip() && state.onDismiss());
        EXPECT_EQ(availability.versionText(), "2.0.0");
        // Before any download the record offers "install"; it changes to "installAndRelaunch" only
        // once the update is ready.
        EXPECT_EQ(availability.primaryActionText(), "install");
        EXPECT_TRUE(driver->installReplyIsActive());
        EXPECT_TRUE(windowShown());
    }
}

TEST_F(CustomUserDriverTest, RunningCopyWithoutVersionShowsQuestionMark) {
    // With no running version the window shows "?" as the current version.
    driver = make(std::nullopt);
    driver->showUpdateFound(test::item(""), {}, layer.choice());
    EXPECT_EQ(driver->state().currentVersion(), "?");
    // An empty display version still counts as a known update.
    EXPECT_FALSE(availability.version());
    EXPECT_TRUE(availability.isKnown());
}

TEST_F(CustomUserDriverTest, ChoiceHandlersAnswerAndKeepOrClearTheRecord) {
    struct Case {
        const char* choice;
        bool recordKept;
    };
    // Each choice answers the layer exactly once. Skip clears the record, while install and
    // dismiss keep it. Afterwards all three handlers are empty, so a second press has nothing left
    // to answer.
    for (const Case c : {Case{"install", true}, Case{"skip", false}, Case{"dismiss", true}}) {
        layer.heard.clear();
        driver->showUpdateFound(test::item("2.0.0"), {}, layer.choice());
        auto& state = driver->state();
        const std::string choice = c.choice;
        state.runAction(choice == "install" ? state.onInstall() : choice == "skip" ? state.onSkip() : state.onDismiss());
        EXPECT_EQ(layer.heard, std::vector<std::string>{choice});
        EXPECT_EQ(availability.isKnown(), c.recordKept) << choice;
        EXPECT_FALSE(driver->installReplyIsActive());
        EXPECT_FALSE(state.onInstall() || state.onSkip() || state.onDismiss());
    }
}

// Notes fetched from the URL fill the pending slot; blank or non-UTF-8 notes and a failed download
// all end the pending state without any notes.
TEST_F(CustomUserDriverTest, SeparateNotesArriveOrFail) {
    driver->showUpdateFound(test::item("2.0.0", "", "https://example.com/n"), {}, layer.choice());
    driver->showUpdateReleaseNotes("<p>Late notes</p>");
    EXPECT_FALSE(driver->state().releaseNotesPending());
    EXPECT_TRUE(driver->state().hasReleaseNotes());
    EXPECT_NE(driver->state().releaseNotesHTML().find("Late notes"), std::string::npos);

    // Blank or not UTF-8: ignored.
    for (const std::string& bad : {std::string(" \n "), std::string("\xff\xfe<p>x</p>")}) {
        driver->showUpdateFound(test::item("2.0.0", "", "https://example.com/n"), {}, layer.choice());
        driver->showUpdateReleaseNotes(bad);
        EXPECT_FALSE(driver->state().releaseNotesPending());
        EXPECT_FALSE(driver->state().hasReleaseNotes());
    }

    driver->showUpdateFound(test::item("2.0.0", "", "https://example.com/n"), {}, layer.choice());
    // The failure reason is logged as an error line with a fixed prefix.
    driver->showUpdateReleaseNotesFailedToDownload({"The host is unreachable."});
    EXPECT_FALSE(driver->state().releaseNotesPending());
    EXPECT_FALSE(driver->state().hasReleaseNotes());
    EXPECT_EQ(logLines.back(), "error: Release notes download failed: The host is unreachable.");
}

// Notes that come after their session ended never show under another update.
TEST_F(CustomUserDriverTest, StaleNotesDieWithTheirSession) {
    driver->showUpdateFound(test::item("2.0.0", "", "https://example.com/n"), {}, layer.choice());
    // A user check here starts a new session, so the notes requested for 2.0.0 belong to a session
    // that has already ended by the time they arrive.
    driver->showUserInitiatedUpdateCheck(layer.cancellation());
    driver->showUpdateFound(test::item("2.1.0", "<p>Inline for 2.1</p>"), {}, layer.choice());
    driver->showUpdateReleaseNotes("<p>Notes of 2.0</p>");
    EXPECT_EQ(driver->state().newVersion(), "2.1.0");
    EXPECT_EQ(driver->state().releaseNotesHTML().find("Notes of 2.0"), std::string::npos);
    EXPECT_NE(driver->state().releaseNotesHTML().find("Inline for 2.1"), std::string::npos);

    // Also after a check that found nothing.
    driver->showUpdateFound(test::item("2.0.0", "", "https://example.com/n"), {}, layer.choice());
    // A check that finds nothing also ends the session, so the late 2.0.0 notes are dropped and
    // the up-to-date phase stays.
    driver->showUpdateNotFound({}, layer.acknowledgement());
    driver->showUpdateReleaseNotes("<p>Notes of 2.0</p>");
    EXPECT_FALSE(driver->state().hasReleaseNotes());
    EXPECT_EQ(phase(), Kind::upToDate);
}

// Goes through the whole happy path: found, install, download, extract, ready, install,
// relaunched.
TEST_F(CustomUserDriverTest, DownloadExtractReadyInstallDone) {
    driver->showUpdateFound(test::item("2.0.0"), {}, layer.choice());
    driver->state().runAction(driver->state().onInstall());
    driver->showDownloadInitiated(layer.cancellation());
    EXPECT_EQ(phase(), Kind::downloading);
    // Bytes that arrive before the total is known still count: 400 now and 100 after the total of
    // 1000 give (400 + 100) / 1000 = 0.5.
    driver->showDownloadDidReceiveData(400);
    EXPECT_EQ(driver->state().downloadProgress(), 0); // no total yet
    driver->showDownloadDidReceiveExpectedContentLength(1000);
    driver->showDownloadDidReceiveData(100);
    EXPECT_DOUBLE_EQ(driver->state().downloadProgress(), 0.5);
    // The install shortcut is refused while a download is running.
    EXPECT_FALSE(driver->installAvailableUpdateIfPossible()); // downloading
    driver->showDownloadDidStartExtractingUpdate();
    EXPECT_EQ(phase(), Kind::extracting);
    EXPECT_EQ(driver->state().extractionProgress(), 0);
    driver->showExtractionReceivedProgress(0.5);
    EXPECT_EQ(driver->state().extractionProgress(), 0.5);

    driver->showReadyToInstallAndRelaunch(layer.choice());
    EXPECT_EQ(phase(), Kind::readyToInstall);
    EXPECT_EQ(availability.versionText(), "2.0.0");
    EXPECT_EQ(availability.primaryActionText(), "installAndRelaunch");
    // The cancellation handler from the download is still there in the ready phase.
    EXPECT_TRUE(driver->state().onCancel()); // kept from the download
    // The shortcut answers the ready question, which is why "install" is heard twice: once from
    // the window's install action and once here.
    EXPECT_TRUE(driver->installAvailableUpdateIfPossible());
    driver->showInstallingUpdate(true, [] {});
    EXPECT_EQ(phase(), Kind::installing);
    // Relaunching clears the record, removes the window and calls the close callback exactly once.
    driver->showUpdateInstalledAndRelaunched(true, layer.acknowledgement("installed"));
    EXPECT_EQ(phase(), Kind::done);
    EXPECT_FALSE(availability.isKnown());
    EXPECT_FALSE(driver->windowController().hasWindow());
    EXPECT_EQ(layer.heard, (std::vector<std::string>{"install", "install", "installed"}));
    EXPECT_EQ(windowClosings, 1);
}

// An empty new version at the ready step keeps the version already in the record.
TEST_F(CustomUserDriverTest, ReadyWithEmptyVersionKeepsTheFoundOne) {
    driver->showUpdateFound(test::item("2.0.0"), {}, layer.choice());
    driver->state().setNewVersion("");
    driver->showReadyToInstallAndRelaunch(layer.choice());
    EXPECT_EQ(availability.versionText(), "2.0.0");
    EXPECT_EQ(availability.primaryActionText(), "installAndRelaunch");
}

// An error moves to the failed phase carrying its message, answers the pending install reply so
// the shortcut is refused, and keeps the record.
TEST_F(CustomUserDriverTest, ErrorShowsItsMessageAndKeepsTheRecord) {
    driver->showUpdateFound(test::item("2.0.0"), {}, layer.choice());
    driver->showUpdaterError({"The signature is not valid."}, layer.acknowledgement());
    EXPECT_EQ(driver->state().phase(), UpdateWindowState::Phase::failed("The signature is not valid."));
    EXPECT_TRUE(availability.isKnown());
    EXPECT_FALSE(driver->installReplyIsActive());
    EXPECT_FALSE(driver->installAvailableUpdateIfPossible());
    driver->state().runAction(driver->state().onAcknowledge());
    EXPECT_EQ(layer.heard, std::vector<std::string>{"acknowledge"});
}

// The update layer's errors read in the window's language: each failure the
// layer reports (checksum, signature, unpacking, version) comes with its
// Chinese text, which the Chinese window shows beside its 完成.
TEST_F(CustomUserDriverTest, AnErrorReadsInTheLanguageOfTheWindow) {
    namespace Messages = updates::UpdateMessages;
    const updates::UpdateText failures[] = {
        Messages::checksumMismatch(),
        Messages::signatureInvalid(),
        Messages::notUnpacked(Messages::noProgram()),
        Messages::unpackedVersion("9.9.9", "2.0.0"),
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.english);
        driver->showUpdateFound(test::item("2.0.0"), {}, layer.choice());
        driver->showUpdaterError({failure.english, failure.chinese}, layer.acknowledgement());
        ASSERT_TRUE(driver->windowController().window());
        auto* window = driver->windowController().window()->viewModel();
        ASSERT_TRUE(window);
        // The language is switched while the same view model stays in place, so both the status
        // text and the button title must follow the active language without the error being shown
        // again.
        for (const Language language : {Language::simplifiedChinese, Language::english}) {
            ActiveLanguage::set(language);
            const bool chinese = language == Language::simplifiedChinese;
            EXPECT_EQ(window->statusText().toStdString(), chinese ? failure.chinese : failure.english);
            const QVariantList buttons = window->property("buttons").toList();
            ASSERT_FALSE(buttons.isEmpty());
            EXPECT_EQ(buttons.back().toMap()["title"].toString().toStdString(), chinese ? "完成" : "Done");
        }
        driver->state().runAction(driver->state().onAcknowledge());
    }
    // Puts the global language back to English so later tests start from the default.
    ActiveLanguage::set(Language::english);
}

// The shortcut works only while an install question is waiting: not before anything is found, and
// not after dismiss has answered it. Closing the window alone leaves the question open, so the
// shortcut then answers "install" and shows the window again.
TEST_F(CustomUserDriverTest, InstallShortcutNeedsAWaitingQuestion) {
    EXPECT_FALSE(driver->installAvailableUpdateIfPossible()); // nothing found
    driver->showUpdateFound(test::item("2.0.0"), {}, layer.choice());
    driver->state().runAction(driver->state().onDismiss());
    EXPECT_FALSE(driver->installAvailableUpdateIfPossible()); // postponed
    driver->showUpdateFound(test::item("2.0.0"), {}, layer.choice());
    driver->windowController().closeWindow();
    EXPECT_TRUE(driver->installAvailableUpdateIfPossible());
    EXPECT_TRUE(windowShown());
    EXPECT_EQ(layer.heard, (std::vector<std::string>{"dismiss", "install"}));
}

// The up-to-date window closes itself after exactly 2000 ms: nothing is heard at 1999 ms, and at
// 2000 ms the acknowledgement is sent, the window is removed and the handler is cleared.
TEST_F(CustomUserDriverTest, NoUpdateClosesItselfAfterTwoSeconds) {
    driver->showUpdateFound(test::item("2.0.0"), {}, layer.choice());
    driver->showUpdateNotFound({}, layer.acknowledgement());
    EXPECT_EQ(phase(), Kind::upToDate);
    EXPECT_FALSE(availability.isKnown());
    EXPECT_TRUE(windowShown());
    clock.advance(1999ms);
    EXPECT_TRUE(layer.heard.empty());
    clock.advance(1ms);
    EXPECT_EQ(layer.heard, std::vector<std::string>{"acknowledge"});
    EXPECT_FALSE(driver->windowController().hasWindow());
    EXPECT_FALSE(driver->state().onAcknowledge());
}

// A press before the timer uses up the handler, so the timer finds nothing left to acknowledge and
// only one "acknowledge" is heard.
TEST_F(CustomUserDriverTest, PressBeforeTheClosingAcknowledgesOnce) {
    driver->showUpdateNotFound({}, layer.acknowledgement());
    driver->state().runAction(driver->state().onAcknowledge());
    clock.advance(3s);
    EXPECT_EQ(layer.heard, std::vector<std::string>{"acknowledge"});
}

// Two reports within 2 s: the first closing acknowledges the second report;
// the second closing finds the handler gone instead of answering twice.
TEST_F(CustomUserDriverTest, TwoNoUpdateReportsAcknowledgeOnceEach) {
    driver->showUpdateNotFound({}, layer.acknowledgement("first"));
    clock.advance(1s);
    driver->showUpdateNotFound({}, layer.acknowledgement("second"));
    clock.advance(1s);
    EXPECT_EQ(layer.heard, std::vector<std::string>{"second"});
    EXPECT_FALSE(driver->windowController().hasWindow());
    clock.advance(1s);
    EXPECT_EQ(layer.heard, std::vector<std::string>{"second"});
}

// Dismissing the installation returns the state to idle and closes the window once, but the found
// update stays recorded.
TEST_F(CustomUserDriverTest, DismissedInstallationResetsAndCloses) {
    driver->showUpdateFound(test::item("2.0.0"), {}, layer.choice());
    driver->dismissUpdateInstallation();
    EXPECT_EQ(phase(), Kind::idle);
    EXPECT_FALSE(driver->windowController().hasWindow());
    EXPECT_TRUE(availability.isKnown());
    EXPECT_EQ(windowClosings, 1);
}

// Focus raises a window only if one already exists; it never creates one.
TEST_F(CustomUserDriverTest, FocusOnlyRaisesAnExistingWindow) {
    driver->showUpdateInFocus();
    EXPECT_FALSE(driver->windowController().hasWindow());
    driver->showUserInitiatedUpdateCheck(layer.cancellation());
    driver->showUpdateInFocus();
    EXPECT_TRUE(windowShown());
}

// A handler taken from the state still reaches the layer after the driver is destroyed.
TEST_F(CustomUserDriverTest, ReplyStillAnswersAfterTheDriverIsGone) {
    driver->showUpdateFound(test::item("2.0.0"), {}, layer.choice());
    const auto install = driver->state().onInstall();
    driver.reset();
    install();
    EXPECT_EQ(layer.heard, std::vector<std::string>{"install"});
}

} // namespace
} // namespace tb
