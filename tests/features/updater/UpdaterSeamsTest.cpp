#include "core/l10n/Language.h"
#include "features/mainwindow/MainWindowModel.h"
#include "features/settings/AdvancedSettingsModel.h"
#include "features/updater/UpdaterController.h"
#include "features/updater/UpdateWindowState.h"
#include "UpdaterTestSupport.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

namespace tb {
namespace {

// The badges and the Advanced tab read the real controller: an update found
// by the layer shows in both, and their install goes back to the driver.
TEST(UpdaterSeamsTest, BadgeAndAdvancedTabFollowTheRecord) {
    const Language before = ActiveLanguage::get();
    ActiveLanguage::set(Language::english);
    PersistentUpdateAvailability availability;
    test::FakeUpdateLayer* updater = nullptr;
    UpdaterController::Dependencies dependencies;
    dependencies.isAppStoreChannel = [] { return false; };
    dependencies.makeUpdater = [&](updates::UpdateUserDriver&) {
        auto made = std::make_unique<test::FakeUpdateLayer>();
        updater = made.get();
        return updates::UpdaterSetup{std::move(made), {}};
    };
    dependencies.driver.engine = &test::updaterEngine();
    dependencies.log = [](bool, const std::string&) {};
    UpdaterController controller(availability, [] {}, dependencies);

    MainWindowModel window;
    window.setUpdater(&controller);
    AdvancedSettingsModel advanced;
    advanced.setUpdaterObject(&controller);
    EXPECT_EQ(advanced.updaterObject(), &controller);
    EXPECT_FALSE(window.showUpdateBadge());
    EXPECT_FALSE(advanced.updateRowVisible());

    test::LayerReplies layer;
    controller.userDriver()->showUpdateFound(test::item("1.4.0"), {}, layer.choice());
    EXPECT_TRUE(window.showUpdateBadge());
    EXPECT_TRUE(advanced.updateRowVisible());
    EXPECT_EQ(advanced.updateActionTitle(), "Install Update");

    window.installUpdate();
    EXPECT_EQ(layer.heard, std::vector<std::string>{"install"});
    controller.userDriver()->showReadyToInstallAndRelaunch(layer.choice());
    EXPECT_EQ(advanced.updateActionTitle(), "Install & Relaunch");

    controller.userDriver()->showUpdateNotFound({}, layer.acknowledgement());
    EXPECT_FALSE(window.showUpdateBadge());
    EXPECT_FALSE(advanced.updateRowVisible());
    // With nothing waiting the badge's install starts a check.
    window.installUpdate();
    EXPECT_EQ(updater->checks, 1);
    ActiveLanguage::set(before);
}

// The update window closed on "ready": the Advanced tab's "Install &
// Relaunch" installs the copy the layer kept instead of checking again; once
// that copy is gone its button says it checks again, and does.
TEST(UpdaterSeamsTest, InstallAndRelaunchInstallsTheKeptCopyOrSaysItChecksAgain) {
    const Language before = ActiveLanguage::get();
    ActiveLanguage::set(Language::english);
    PersistentUpdateAvailability availability;
    test::FakeUpdateLayer* updater = nullptr;
    UpdaterController::Dependencies dependencies;
    dependencies.isAppStoreChannel = [] { return false; };
    dependencies.makeUpdater = [&](updates::UpdateUserDriver&) {
        auto made = std::make_unique<test::FakeUpdateLayer>();
        updater = made.get();
        return updates::UpdaterSetup{std::move(made), {}};
    };
    dependencies.driver.engine = &test::updaterEngine();
    dependencies.log = [](bool, const std::string&) {};
    UpdaterController controller(availability, [] {}, dependencies);
    AdvancedSettingsModel advanced;
    advanced.setUpdaterObject(&controller);

    test::LayerReplies layer;
    CustomUserDriver& driver = *controller.userDriver();
    driver.showUpdateFound(test::item("1.4.0"), {}, layer.choice());
    updater->staged = true;
    driver.showReadyToInstallAndRelaunch(layer.choice());
    // The user closes the window; the layer keeps its copy and ends the session.
    UpdateWindowState& window = driver.state();
    window.runAction(window.onDismiss());
    EXPECT_EQ(layer.heard, std::vector<std::string>{"dismiss"});
    driver.dismissUpdateInstallation();
    EXPECT_TRUE(advanced.updateRowVisible());
    EXPECT_EQ(advanced.updateActionTitle(), "Install & Relaunch");
    advanced.installAvailableUpdate();
    EXPECT_EQ(updater->stagedInstalls, 1);
    EXPECT_EQ(updater->checks, 0);

    // Gone (a failed install removed it): the button says what it does.
    updater->staged = false;
    emit updater->stagedUpdateChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(advanced.updateActionTitle(), "Check Again…");
    advanced.installAvailableUpdate();
    EXPECT_EQ(updater->checks, 1);
    ActiveLanguage::set(before);
}

} // namespace
} // namespace tb
