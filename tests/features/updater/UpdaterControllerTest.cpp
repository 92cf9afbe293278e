/*
 * Tests UpdaterController with injected dependencies: a store-channel flag, a factory that either
 * builds a recording update layer or gives the reason this copy cannot update, the shared QML
 * engine, and a log sink. The fixture's make() wires these together, keeps a raw pointer to the
 * layer the factory built, and collects the log lines. Each test can therefore compare what the
 * controller asked of the layer. The tests cover the two ways to end up with no updater, the
 * controller mirroring the layer's settings on a later event-loop pass, and a start failure that
 * still leaves checks working. They also cover installs that answer a waiting offer before falling
 * back to a check, and the property reads QML relies on.
 */
#include "features/updater/UpdaterController.h"
#include "features/updater/UpdateWindowController.h"
#include "features/updater/UpdateWindowState.h"
#include "UpdaterTestSupport.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

namespace tb {
namespace {

class UpdaterControllerTest : public ::testing::Test {
protected:
    // appStore decides whether the factory runs at all, and updatable decides whether it returns a
    // layer or only a reason. startFailure is read when the factory runs, so a test must set it
    // before calling make.
    std::unique_ptr<UpdaterController> make(bool appStore, bool updatable = true) {
        UpdaterController::Dependencies dependencies;
        dependencies.isAppStoreChannel = [appStore] { return appStore; };
        // The factory counts its own calls, so a test can tell a store build, which never asks for
        // a layer, from a copy that asked and got only a reason.
        dependencies.makeUpdater = [this, updatable](updates::UpdateUserDriver&) {
            ++factoryCalls;
            updates::UpdaterSetup setup;
            if (updatable) {
                auto made = std::make_unique<test::FakeUpdateLayer>();
                // automatic starts false, unlike the layer's default, so a test can watch it turn
                // true.
                made->automatic = false;
                made->startFailure = startFailure;
                // The unique_ptr moves into the returned setup, so this pointer borrows the layer
                // and stays valid only while the controller holding the setup is alive.
                updater = made.get();
                setup.updater = std::move(made);
            } else {
                // This reason becomes the tail of the info line that the store-build test expects.
                setup.notUpdatableReason = "the running copy lies under /usr";
            }
            return setup;
        };
        dependencies.driver.engine = &test::updaterEngine();
        dependencies.driver.runningVersion = [] { return std::optional<std::string>("1.0"); };
        // Each line is stored with an "error: " or "info: " prefix, so one vector comparison
        // checks both the text and the severity.
        dependencies.log = [this](bool isError, const std::string& line) {
            logLines.push_back((isError ? "error: " : "info: ") + line);
        };
        // The controller is given the fixture's own record, so tests can check availability
        // directly instead of going through the controller.
        return std::make_unique<UpdaterController>(availability, [] {}, dependencies);
    }

    // The fixture members outlive every controller, because tests keep their controllers in locals
    // that are destroyed first.
    PersistentUpdateAvailability availability;
    // Set only when the factory builds a layer, so it stays null for a store build or a copy that
    // cannot update.
    test::FakeUpdateLayer* updater = nullptr;
    std::optional<std::string> startFailure;
    int factoryCalls = 0;
    std::vector<std::string> logLines;
};

TEST_F(UpdaterControllerTest, StoreBuildAndUnupdatableCopyHaveNoUpdater) {
    struct Case {
        bool appStore;
        bool updatable;
        int factoryCalls;
        std::string line;
    };
    // A store build never calls the factory (0 calls). A copy that cannot update calls it once and
    // logs the reason it got.
    const std::vector<Case> cases = {
        {true, true, 0, "info: Update framework disabled for the store build"},
        {false, false, 1, "info: Update framework disabled: the running copy lies under /usr"},
    };
    // The fixture is shared across iterations, so the counter and the log are reset before each
    // case makes its own controller.
    for (const auto& c : cases) {
        factoryCalls = 0;
        logLines.clear();
        auto controller = make(c.appStore, c.updatable);
        EXPECT_EQ(factoryCalls, c.factoryCalls);
        EXPECT_EQ(controller->updater(), nullptr);
        EXPECT_EQ(controller->userDriver(), nullptr);
        EXPECT_FALSE(controller->canCheckForUpdates());
        EXPECT_FALSE(controller->lastUpdateCheckDate());
        EXPECT_FALSE(controller->automaticallyChecksForUpdates());
        // Exactly one log line per case, which also shows the controller writes nothing further
        // while the operations below run.
        EXPECT_EQ(logLines, std::vector<std::string>{c.line});
        // Every operation is harmless.
        controller->setAutomaticChecksEnabled(true);
        // With no updater, enabling automatic checks has no effect and the getter keeps reporting
        // false.
        EXPECT_FALSE(controller->automaticallyChecksForUpdates());
        controller->checkForUpdatesNow();
        controller->installAvailableUpdate();
        EXPECT_FALSE(controller->isUpdateWindowVisible());
        // Without a layer, installAvailableUpdate neither checks nor marks the shared record, and
        // no window opens.
        EXPECT_FALSE(availability.isKnown());
    }
}

TEST_F(UpdaterControllerTest, MirrorsTheUpdaterAndStartsIt) {
    auto controller = make(false);
    ASSERT_NE(updater, nullptr);
    // The controller starts the layer once, during its own construction.
    EXPECT_EQ(updater->starts, 1);
    EXPECT_TRUE(controller->canCheckForUpdates());
    // Reports the false value make() set on the layer, not the layer's own default.
    EXPECT_FALSE(controller->automaticallyChecksForUpdates());
    EXPECT_TRUE(logLines.empty());

    // The mirror follows on the main queue, after the call returned.
    controller->setAutomaticChecksEnabled(true);
    // The layer takes the new value at once through its setter.
    EXPECT_TRUE(updater->automatic);
    // Until the event loop runs, the controller still holds its earlier copy.
    EXPECT_FALSE(controller->automaticallyChecksForUpdates());
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller->automaticallyChecksForUpdates());

    // The layer's lastCheck field sends no signal of its own, so the test emits the change by
    // hand; after the queued update runs, the controller returns the same time point.
    updater->lastCheck = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    emit updater->lastUpdateCheckDateChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->lastUpdateCheckDate(), updater->lastCheck);
}

TEST_F(UpdaterControllerTest, FailedStartIsLoggedAndTheControllerStaysUsable) {
    startFailure = "the feed address is not https";
    auto controller = make(false);
    // A start failure is logged once at error level, with the layer's message after a fixed
    // prefix.
    EXPECT_EQ(logLines,
              std::vector<std::string>{"error: The update framework's updater failed to start: the feed address is "
                                       "not https"});
    // The layer that failed to start is kept, so a check still reaches it.
    controller->checkForUpdatesNow();
    EXPECT_EQ(updater->checks, 1);
}

TEST_F(UpdaterControllerTest, InstallAsksTheDriverFirstElseChecks) {
    auto controller = make(false);
    // Empty record: a check at once.
    controller->installAvailableUpdate();
    // With no offer waiting and an empty record, install starts exactly one check.
    EXPECT_EQ(updater->checks, 1);

    // An offer waits: the driver installs and no check starts.
    test::LayerReplies layer;
    // The driver now holds the layer's pending choice. item("") builds an update with no version
    // text.
    controller->userDriver()->showUpdateFound(test::item(""), {}, layer.choice());
    // An empty version leaves the record without a version, as in the record test.
    EXPECT_FALSE(availability.version());
    controller->installAvailableUpdate();
    // Install was routed to the waiting choice as "install" instead of starting a check.
    EXPECT_EQ(layer.heard, std::vector<std::string>{"install"});
    EXPECT_EQ(updater->checks, 1);
    // Answering the offer through the controller also opens the update window.
    EXPECT_TRUE(controller->isUpdateWindowVisible());

    // The badge outlived its question: a new check.
    controller->installAvailableUpdate();
    // The first install used up the reply, so the driver has nothing left to answer and checks
    // goes from 1 to 2.
    EXPECT_EQ(updater->checks, 2);
}

TEST_F(UpdaterControllerTest, ReadersSeeTheRecord) {
    auto controller = make(false);
    // The controller exposes the record as a QObject property, so QML sees the very same object
    // the test holds.
    QObject* record = controller->property("updateAvailability").value<QObject*>();
    ASSERT_EQ(record, &availability);
    availability.markAvailable("2.0");
    EXPECT_EQ(record->property("version").toString(), "2.0");
    // primaryAction reads as the string "install" through the meta-object, matching the
    // controller's own enum getter below.
    EXPECT_EQ(record->property("primaryAction").toString(), "install");
    EXPECT_EQ(controller->availableVersion(), "2.0");
    EXPECT_EQ(controller->availablePrimaryAction(), UpdaterControlling::PrimaryAction::install);
    bool visible = true;
    // isUpdateWindowVisible is callable through the meta-object, as QML would call it. A direct
    // connection runs it at once, so the return value is filled before the next line.
    EXPECT_TRUE(QMetaObject::invokeMethod(controller.get(), "isUpdateWindowVisible", Qt::DirectConnection,
                                          Q_RETURN_ARG(bool, visible)));
    EXPECT_FALSE(visible);
}

} // namespace
} // namespace tb
