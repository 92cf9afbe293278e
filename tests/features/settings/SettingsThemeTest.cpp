#include "features/FeatureQml.h"
#include "features/settings/SettingsTestSupport.h"
#include "features/shared/Theme.h"

#include <gtest/gtest.h>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace tb::test {
namespace {

struct ControlCase {
    const char* name;
    const char* view;
    const char* control;
    const char* role; // the palette role its text is drawn in
};

class SettingsControlColours : public ::testing::TestWithParam<ControlCase> {
protected:
    void TearDown() override { Theme::shared().setPortalScheme(std::nullopt); }
};

// A desktop whose portal prefers dark while Qt's palette stays light: the
// controls' texts take the theme's colour, not the light palette's black.
TEST_P(SettingsControlColours, FollowTheThemeOnADarkDesktop) {
    SettingsHarness harness;
    harness.app.onboard();
    harness.makeStores();
    QQmlEngine engine;
    installFeatureContext(engine, harness.app.app.get(), harness.localization.get(), harness.store.get(),
                          nullptr);
    for (const auto scheme : {Theme::PortalScheme::preferDark, Theme::PortalScheme::preferLight}) {
        Theme::shared().setPortalScheme(scheme);
        // In a shown window, as the application hosts it: the window gives
        // the palette.
        QQuickWindow window;
        QQmlComponent component(&engine, QUrl(GetParam().view));
        std::unique_ptr<QObject> root(component.create());
        ASSERT_TRUE(root) << component.errorString().toStdString();
        qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
        window.show();
        AppHarness::drain();
        auto* control = root->findChild<QQuickItem*>(GetParam().control);
        ASSERT_TRUE(control) << GetParam().control;
        auto* palette = control->property("palette").value<QObject*>();
        ASSERT_TRUE(palette);
        EXPECT_EQ(palette->property(GetParam().role).value<QColor>(), Theme::shared().primary())
            << (scheme == Theme::PortalScheme::preferDark ? "dark" : "light");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Views, SettingsControlColours,
    ::testing::Values(
        ControlCase{"general_switch", "qrc:/Tallybrook/settings/SettingsView.qml", "launchAtLogin", "windowText"},
        ControlCase{"onboarding_button", "qrc:/Tallybrook/onboarding/OnboardingView.qml", "continueEnglish",
                    "buttonText"},
        ControlCase{"onboarding_switch", "qrc:/Tallybrook/onboarding/OnboardingView.qml", "pickCodex",
                    "windowText"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tb::test
