/*
 * Renders the settings and onboarding QML views to PNG files for each distribution channel,
 * appearance and language, then checks that no shot is blank and that each English shot differs
 * from its Chinese twin. The fixture's shoot hosts a component in a fresh window whose context
 * exposes the shared tab selection. It sizes the window, lets an optional callback act on the root
 * item, drains events, then saves and returns the grab. Every iteration builds a new
 * SettingsHarness and QQmlEngine, so stores and language never carry over between shots. Shots are
 * gathered in a map by name for the final checks.
 */
#include "features/FeatureQml.h"
#include "features/onboarding/OnboardingModel.h"
#include "features/settings/AdvancedSettingsModel.h"
#include "features/settings/SettingsTabSelection.h"
#include "features/settings/SettingsTestSupport.h"
#include "features/shared/Theme.h"
#include "features/updater/UpdaterController.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <set>

namespace tb::test {
namespace {

// Renders every settings and onboarding screen into TB_SCREENSHOT_DIR, in
// both languages and appearances (tests/e2e/settings-screenshots.sh runs it);
// without that folder there is nothing to do.
class SettingsScreenshots : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp skips the test body as well. The folder is created so that it need not
    // exist beforehand.
    void SetUp() override {
        const char* folder = std::getenv("TB_SCREENSHOT_DIR");
        if (!folder || !*folder) {
            GTEST_SKIP() << "TB_SCREENSHOT_DIR not set";
        }
        output = folder;
        std::filesystem::create_directories(output);
    }
    // Theme is shared by the whole process, so the forced scheme is cleared for the tests that
    // follow.
    void TearDown() override { Theme::shared().setPortalScheme(std::nullopt); }

    // Dark as a desktop whose portal prefers dark while Qt's own palette
    // stays light: every text must still follow the theme.
    void setAppearance(bool dark) {
        // Both branches build a std::optional, so the conditional has a single type.
        Theme::shared().setPortalScheme(dark ? std::optional(Theme::PortalScheme::preferDark)
                                             : std::optional(Theme::PortalScheme::preferLight));
        AppHarness::drain();
    }

    // Five drain passes after show give layout and rendering a fixed number of turns before the
    // grab; nothing waits on a condition.
    QImage grab(QQuickWindow& window) {
        window.show();
        for (int i = 0; i < 5; ++i) {
            AppHarness::drain();
        }
        return window.grabWindow();
    }

    // Hosts `url` in a window of the given size and saves it as `name`.
    QImage shoot(SettingsHarness& harness, QQmlEngine& engine, const QString& url, QSize size,
                 const std::string& name, const std::function<void(QQuickItem&)>& prepare = {}) {
        // The context is parented to the window and goes with it. The created item is deleted
        // explicitly below, before the window leaves scope.
        QQuickWindow window;
        QQmlComponent component(&engine, QUrl(url));
        auto* context = new QQmlContext(engine.rootContext(), &window);
        context->setContextProperty("settingsTabSelection", selection.get());
        QObject* made = component.create(context);
        // The check is not fatal because the function returns an image. A failed create returns a
        // null QImage, which the final loop reports by name.
        EXPECT_TRUE(made) << component.errorString().toStdString();
        auto* item = qobject_cast<QQuickItem*>(made);
        if (!item) {
            return {};
        }
        item->setParentItem(window.contentItem());
        // A default QSize is (-1, -1), which isEmpty reports as empty. Such a size, as the
        // onboarding shots pass, makes the window take the item's implicit size, re-read on every
        // fit.
        const bool fitted = size.isEmpty();
        // Captures size by reference, so a fitted size is overwritten on each call and then
        // applied to both the window and the item.
        const auto fit = [&] {
            if (fitted) {
                size = QSize(qRound(item->implicitWidth()), qRound(item->implicitHeight()));
            }
            window.resize(size);
            item->setSize(size);
        };
        fit();
        // Runs after the first fit so the item already has a size; what it changes shows after the
        // drains below.
        if (prepare) {
            prepare(*item);
        }
        // A fixed window follows its content, as the window manager's does.
        for (int i = 0; i < 3; ++i) {
            AppHarness::drain();
            fit();
        }
        QImage image = grab(window);
        image.save(QString::fromStdString((output / (name + ".png")).string()));
        (void)harness;
        // Removed before the window is destroyed and before any object handed to prepare, such as
        // the local controller, goes away.
        delete item;
        return image;
    }

    std::filesystem::path output;
    // One selection serves every shot; setTab before a shoot decides which tab SettingsView opens
    // on.
    std::unique_ptr<SettingsTabSelection> selection = std::make_unique<SettingsTabSelection>();
};

// Samples every third pixel in both directions and counts distinct RGB values; a blank or
// single-colour render gives only a few.
int distinctColours(const QImage& image) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            colours.insert(image.pixel(x, y));
        }
    }
    return static_cast<int>(colours.size());
}

TEST_F(SettingsScreenshots, EveryScreenInBothLanguagesAndAppearances) {
    std::map<std::string, QImage> shots;
    // Two channels, two appearances and two languages make eight harness runs, plus one
    // language-screen shot per channel and appearance.
    for (const char* channelName : {"developer-id", "app-store"}) {
        const bool store = std::string(channelName) == "app-store";
        for (bool dark : {false, true}) {
            for (const char* language : {"en", "zh-Hans"}) {
                SettingsHarness harness;
                // The channel name goes into both the harness environment and the process
                // environment; the process variable is removed at the end of each language run.
                harness.app.environment["TB_DISTRIBUTION"] = channelName;
                ::setenv("TB_DISTRIBUTION", channelName, 1);
                harness.app.channel =
                    store ? DistributionChannel::appStore : DistributionChannel::developerID;
                harness.app.onboard();
                harness.makeStores();
                // Both codes come from the loop's fixed list.
                harness.localization->set(*languageFromCode(language));
                setAppearance(dark);
                QQmlEngine engine;
                installFeatureContext(engine, harness.app.app.get(), harness.localization.get(),
                                      harness.store.get(), nullptr);
                // For example "-zh-Hans-dark-app-store"; the final comparison depends on "-en-"
                // appearing in this position.
                const std::string suffix =
                    std::string("-") + language + (dark ? "-dark" : "-light") + "-" + channelName;

                selection->setTab(SettingsTab::general);
                shots["general" + suffix] =
                    shoot(harness, engine, "qrc:/Tallybrook/settings/SettingsView.qml", {620, 1250},
                          "general" + suffix);
                selection->setTab(SettingsTab::advanced);
                shots["advanced" + suffix] =
                    shoot(harness, engine, "qrc:/Tallybrook/settings/SettingsView.qml",
                          {620, store ? 2000 : 1750}, "advanced" + suffix);

                // The not-updatable shot is taken only for the developer-id channel.
                if (!store) {
                    // A copy that cannot update itself: the toggle disabled, the reason under it.
                    PersistentUpdateAvailability availability;
                    // The controller lives only in this block. shoot deletes the item before
                    // returning, so the model never keeps the controller's address past its life.
                    UpdaterController controller(availability, [] {}, packageCopyUpdater(engine));
                    shots["advanced-not-updatable" + suffix] =
                        shoot(harness, engine, "qrc:/Tallybrook/settings/SettingsView.qml", {620, 520},
                              "advanced-not-updatable" + suffix, [&](QQuickItem& root) {
                                  auto* model = root.findChild<AdvancedSettingsModel*>("advancedModel");
                                  ASSERT_TRUE(model);
                                  model->setUpdater(&controller);
                              });
                }

                // The sheet and the alert, over the Advanced tab.
                shoot(harness, engine, "qrc:/Tallybrook/settings/SettingsView.qml", {620, 520}, "unused",
                      [&](QQuickItem& root) {
                          auto* model = root.findChild<AdvancedSettingsModel*>("advancedModel");
                          ASSERT_TRUE(model);
                          // The catalog sheet is opened only once the catalog has rows.
                          AppHarness::waitFor([&] { return !model->catalogEmpty(); });
                          model->viewCatalog();
                          AppHarness::drain();
                          // The sheet and alert are separate windows looked up by object name. If
                          // one is not found, no shot is recorded and it is not checked.
                          if (auto* sheet = root.findChild<QQuickWindow*>("pricingSheet")) {
                              QImage image = grab(*sheet);
                              image.save(
                                  QString::fromStdString((output / ("sheet" + suffix + ".png")).string()));
                              shots["sheet" + suffix] = image;
                          }
                          // Each popup is closed after its grab, so only one is open at a time,
                          // and the alert is cancelled before the item is deleted.
                          model->dismissCatalog();
                          model->askUninstall();
                          AppHarness::drain();
                          if (auto* alert = root.findChild<QQuickWindow*>("uninstallAlert")) {
                              QImage image = grab(*alert);
                              image.save(
                                  QString::fromStdString((output / ("alert" + suffix + ".png")).string()));
                              shots["alert" + suffix] = image;
                          }
                          model->cancelUninstall();
                      });

                // Onboarding: the tools and tray screens in this language.
                shots["onboarding-tools" + suffix] =
                    shoot(harness, engine, "qrc:/Tallybrook/onboarding/OnboardingView.qml", {},
                          "onboarding-tools" + suffix);
                // This is the same view as the tools shot, but the callback picks a tool and
                // continues, so the grab shows the next screen.
                shots["onboarding-menubar" + suffix] =
                    shoot(harness, engine, "qrc:/Tallybrook/onboarding/OnboardingView.qml", {},
                          "onboarding-menubar" + suffix, [](QQuickItem& root) {
                              auto* model = root.findChild<OnboardingModel*>("onboardingModel");
                              ASSERT_TRUE(model);
                              model->setPickedClaude(true);
                              model->continueFromTools();
                          });
                ::unsetenv("TB_DISTRIBUTION");
            }
            // The language screen, before any language is chosen.
            SettingsHarness harness;
            // onboard() is not called here, unlike in the loop above, so onboarding starts on the
            // language screen.
            harness.makeStores();
            setAppearance(dark);
            QQmlEngine engine;
            installFeatureContext(engine, harness.app.app.get(), harness.localization.get(),
                                  harness.store.get(), nullptr);
            // The file name carries the channel, but the map key does not, so the second channel's
            // image takes the same key.
            shots[std::string("onboarding-language") + (dark ? "-dark" : "-light")] =
                shoot(harness, engine, "qrc:/Tallybrook/onboarding/OnboardingView.qml", {},
                      std::string("onboarding-language") + (dark ? "-dark" : "-light") + "-" + channelName);
        }
    }
    // Each shot must exist and show more than 8 distinct sampled colours.
    for (const auto& [name, image] : shots) {
        EXPECT_FALSE(image.isNull()) << name;
        EXPECT_GT(distinctColours(image), 8) << name << " looks blank";
    }
    // "general-en-light-app-store" becomes "general-zh-Hans-light-app-store" by replacing the 4
    // characters "-en-". That name must exist and its image must differ. Names without "-en-",
    // such as the language screen, are skipped.
    for (const auto& [name, image] : shots) {
        const auto at = name.find("-en-");
        if (at == std::string::npos) {
            continue;
        }
        std::string chinese = name;
        chinese.replace(at, 4, "-zh-Hans-");
        ASSERT_TRUE(shots.count(chinese)) << chinese;
        EXPECT_NE(image, shots[chinese]) << name << " is the same in Chinese";
    }
}

} // namespace
} // namespace tb::test
