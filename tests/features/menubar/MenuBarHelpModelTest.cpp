/*
 * Checks MenuBarHelpModel, which builds the content of the help window shown when the tray icon
 * cannot be found, and runs visibility rechecks. The fixture connects
 * AppNotifications::recheckVisibility to a handler that counts calls and writes trayHidden into
 * the environment, so each recheck produces whatever the test put in trayHidden. Button actions
 * are observed through a counting close action and a replaced window requester.
 */
#include "features/menubar/MenuBarHelpModel.h"

#include "app/AppNotifications.h"
#include "app/AppTestSupport.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

class MenuBarHelpModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness.onboard();
        env = &harness.make();
        // Stands in for the application delegate: measures and stores the answer.
        connection =
            QObject::connect(&AppNotifications::shared(), &AppNotifications::recheckVisibility, [this] {
                // Counts each emission so tests can tell that recheck went through the
                // notification.
                ++rechecks;
                env->setMenuBarUnreachable(trayHidden);
            });
        model.setEnvironment(env);
        // The close action only counts, so tests see whether a button closes the window.
        model.setCloseAction([this] { ++closes; });
    }
    void TearDown() override {
        // The handler captures this, so it is disconnected before the fixture goes away; the
        // language is also reset for later tests.
        QObject::disconnect(connection);
        ActiveLanguage::set(Language::english);
    }
    QVariantMap content() const { return model.content(); }

    test::AppHarness harness;
    AppEnvironment* env = nullptr;
    MenuBarHelpModel model;
    QMetaObject::Connection connection;
    // Starts true so the first recheck reports the icon as still hidden.
    bool trayHidden = true;
    int rechecks = 0;
    int closes = 0;
};

TEST_F(MenuBarHelpModelTest, TheResultShowsOnlyAfterARecheckAndFollowsTheState) {
    env->setMenuBarUnreachable(true);
    EXPECT_FALSE(content()["showResult"].toBool())
        << "no result before the first re-check, even while hidden";

    // The notification is handled before recheck returns: the counter and the shown result are
    // already updated on the next line.
    model.recheck();
    EXPECT_EQ(rechecks, 1);
    EXPECT_TRUE(content()["showResult"].toBool());
    EXPECT_EQ(content()["resultText"], "Still not visible — check the tray and try again.");
    EXPECT_EQ(content()["resultColor"], "orange");
    // The not-found result has a colour and text but no symbol.
    EXPECT_EQ(content()["resultSymbol"], "");

    trayHidden = false;
    model.recheck();
    EXPECT_EQ(content()["resultText"], "The icon is back in your panel.");
    EXPECT_EQ(content()["resultColor"], "green");
    EXPECT_EQ(content()["resultSymbol"], "checkmark.circle.fill") << "drawn, not a glyph no font may have";

    // Whoever changes the state, the shown result follows it.
    env->setMenuBarUnreachable(true);
    EXPECT_EQ(content()["resultColor"], "orange");

    // A new model on the same hidden environment shows no result, so a result needs a recheck on
    // that model, not just the state.
    MenuBarHelpModel fresh;
    fresh.setEnvironment(env);
    EXPECT_FALSE(fresh.content()["showResult"].toBool()) << "a new window starts without a result";
}

TEST_F(MenuBarHelpModelTest, ButtonsAndTexts) {
    std::vector<std::string> requested;
    // The requester is replaced so opening the dashboard records the window id, and it is cleared
    // again afterwards.
    MenuBarWindowActions::setWindowRequester([&](const std::string& id) { requested.push_back(id); });
    model.openDashboard();
    EXPECT_EQ(requested, std::vector<std::string>{"dashboard"});
    // Opening the dashboard also logs a dashboard refresh start with the internal trigger.
    const auto refresh = harness.last("dashboard.refresh.start");
    ASSERT_TRUE(refresh);
    EXPECT_EQ(refresh->trigger, "internal");
    EXPECT_EQ(closes, 0) << "the help window stays open";
    model.gotIt();
    EXPECT_EQ(closes, 1);
    MenuBarWindowActions::setWindowRequester({});

    EXPECT_EQ(content()["title"], "Can't find Tallybrook's tray icon?");
    EXPECT_EQ(content()["steps"].toList().size(), 4);
    EXPECT_EQ(
        content()["steps"].toList()[2].toMap()["text"],
        "Using a panel that tucks tray icons into an overflow area? Set Tallybrook to \"always show\" in its "
        "settings.");
    ActiveLanguage::set(Language::simplifiedChinese);
    // rebuild() is called after the switch so the Chinese texts are read into content.
    model.rebuild();
    EXPECT_EQ(content()["title"], "找不到 Tallybrook 的托盘图标?");
    EXPECT_EQ(content()["heading"], "怎么让它重新出现：");
    EXPECT_EQ(content()["gotItLabel"], "知道了");
}

} // namespace
} // namespace tb
