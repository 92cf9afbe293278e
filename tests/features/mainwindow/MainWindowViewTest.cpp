#include "app/AppTestSupport.h"
#include "core/l10n/Language.h"
#include "features/dashboard/DashboardFixture.h"
#include "features/dashboard/DashboardViewModel.h"
#include "features/FeatureQml.h"
#include "features/mainwindow/MainWindowModel.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"
#include "support/ScopedTimeZone.h"

#include <algorithm>
#include <cstdlib>
#include <algorithm>
#include <gtest/gtest.h>
#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

namespace tb::test {
namespace {

using namespace std::chrono_literals;

// The real main window view over a real state on a fixture database, as the
// window manager hosts it.
class MainWindowViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ActiveLanguage::set(Language::english);
        harness.onboard();
        // The database's own windows ("the last 30 days") count from the real clock.
        harness.clock.setWall(std::chrono::system_clock::now());
        RateLimitSnapshot live;
        live.capturedAt = harness.clock.now();
        live.primary = RateLimitSnapshot::Window{};
        live.primary->usedPercent = 66;
        live.primary->resetAt = harness.clock.now() + 3h + 20min;
        live.secondary = RateLimitSnapshot::Window{};
        live.secondary->usedPercent = 45;
        live.secondary->resetAt = harness.clock.now() + 70h;
        harness.storedRateLimits = live;
        ClaudeUsageSnapshot usage;
        usage.capturedAt = harness.clock.now();
        usage.sevenDay = ClaudeUsageSnapshot::Window{27, harness.clock.now() + 100h};
        harness.storedClaudeUsage = usage;
        app = &harness.make(true);
        settings = std::make_unique<SettingsStore>(harness.settings, std::nullopt, [] { return false; });
        localization = std::make_unique<LocalizationStore>(harness.settings);
        originalPalette = QGuiApplication::palette();
    }
    void TearDown() override {
        close();
        QGuiApplication::setPalette(originalPalette);
        ActiveLanguage::set(Language::english);
        settled();
    }

    // Items the view let go of with deleteLater go now, with what they hold.
    void close() {
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    bool settled() {
        return AppHarness::waitFor([&] { return !app->isLoadingDashboard() && !app->isLoadingMenuBar(); });
    }

    void open(QSize size) {
        view = std::make_unique<QQuickView>();
        installFeatureContext(*view->engine(), app, localization.get(), settings.get(), nullptr);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setSource(QUrl("qrc:/Tallybrook/mainwindow/MainWindowView.qml"));
        ASSERT_EQ(view->status(), QQuickView::Ready);
        for (const auto& error : view->errors()) {
            ADD_FAILURE() << error.toString().toStdString();
        }
        view->resize(size);
        view->show();
        AppHarness::drain();
    }

    template <class T = QQuickItem> T* find(const char* name) const {
        return view->rootObject()->findChild<T*>(name);
    }
    double sceneX(const char* name) const {
        auto* item = find(name);
        return item ? item->mapToScene(QPointF(0, 0)).x() : -1;
    }
    DashboardViewModel* dashboard() const { return view->rootObject()->findChild<DashboardViewModel*>(); }

    QImage grab() {
        AppHarness::drain();
        return view->grabWindow();
    }

    ScopedTimeZone zone{"America/New_York"};
    AppHarness harness;
    AppEnvironment* app = nullptr;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<LocalizationStore> localization;
    std::unique_ptr<QQuickView> view;
    QPalette originalPalette;
};

// How many pixels lie within `tolerance` of a colour on every channel.
int pixelsNear(const QImage& image, QColor color, int tolerance = 6) {
    int count = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            if (std::abs(qRed(line[x]) - color.red()) <= tolerance &&
                std::abs(qGreen(line[x]) - color.green()) <= tolerance &&
                std::abs(qBlue(line[x]) - color.blue()) <= tolerance) {
                ++count;
            }
        }
    }
    return count;
}

TEST_F(MainWindowViewTest, TheToolbarStandsInItsOrderAndTheDashboardLoads) {
    fillDashboardFixture(*app, harness.clock.now());
    open({1100, 900});
    ASSERT_TRUE(find("filterMenu")->isVisible());
    EXPECT_LT(sceneX("filterMenu"), sceneX("tabPicker"));
    EXPECT_LT(sceneX("tabPicker"), sceneX("reloadButton"));
    EXPECT_LT(sceneX("reloadButton"), sceneX("openSettingsButton"));
    EXPECT_FALSE(find("updateBadge")->isVisible());
    // Showing the tab asks for one refresh of its own; the start-up price
    // refresh may ask for another before or after it.
    const auto starts = harness.named("dashboard.refresh.start");
    EXPECT_TRUE(std::any_of(starts.begin(), starts.end(),
                            [](const auto& event) { return event.trigger == "internal"; }));

    ASSERT_TRUE(settled());
    EXPECT_EQ(harness.count("dashboard.refresh.start") + harness.count("dashboard.refresh.skip"), 2)
        << "one request when the tab is shown, one from the price refresh";
    ASSERT_TRUE(AppHarness::waitFor([&] { return find("overview") != nullptr; }));
    EXPECT_TRUE(dashboard()->hasOverview());
    EXPECT_TRUE(dashboard()->showHeatmap());
    EXPECT_TRUE(dashboard()->trendsHasContent());
    const QImage image = grab();
    EXPECT_GT(pixelsNear(image, QColor::fromRgbF(0.29f, 0.66f, 0.72f)), 200) << "Codex bars";
    EXPECT_GT(pixelsNear(image, QColor::fromRgbF(0.80f, 0.48f, 0.35f)), 200) << "Claude bars";

    // Reload builds the tab anew, which asks for a refresh again.
    const int refreshes = harness.count("dashboard.refresh.start") + harness.count("dashboard.refresh.skip");
    QMetaObject::invokeMethod(view->rootObject()->findChild<MainWindowModel*>(), "reload");
    AppHarness::drain();
    EXPECT_EQ(harness.count("dashboard.refresh.start") + harness.count("dashboard.refresh.skip"),
              refreshes + 1);
}

// Screenshots for checking by eye: run with TB_SCREENSHOT_DIR set
// (tests/e2e/dashboard-screenshots.sh).
TEST_F(MainWindowViewTest, Screenshots) {
    const char* folder = std::getenv("TB_SCREENSHOT_DIR");
    if (!folder) {
        GTEST_SKIP() << "TB_SCREENSHOT_DIR not set";
    }
    QDir().mkpath(folder);
    const auto save = [&](const std::string& name) {
        const QImage image = grab();
        ASSERT_TRUE(image.save(QString::fromStdString(std::string(folder) + "/" + name + ".png")));
    };
    QPalette dark = originalPalette;
    dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Base, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));

    // The empty state, before any data or refresh.
    app->setMenuBarUnreachable(false);
    open({1100, 720});
    save("empty-loading-en-light");
    ASSERT_TRUE(settled());
    save("empty-nodata-en-light");
    close();

    fillDashboardFixture(*app, harness.clock.now());
    for (const bool chinese : {false, true}) {
        for (const bool isDark : {false, true}) {
            const Language language = chinese ? Language::simplifiedChinese : Language::english;
            localization->set(language);
            QGuiApplication::setPalette(isDark ? dark : originalPalette);
            const std::string suffix = std::string(chinese ? "zh" : "en") + "-" + (isDark ? "dark" : "light");
            app->setMenuBarUnreachable(false);
            open({1320, 1900});
            ASSERT_TRUE(settled());
            ASSERT_TRUE(AppHarness::waitFor([&] { return find("overview") != nullptr; }));
            save("overview-wide-" + suffix);
            // The trend tooltip on a recent day and the heatmap bubble.
            dashboard()->selectTrendDay(dashboard()->trendDayCount() - 3);
            dashboard()->hoverHeatmap(50 * 17 + 8, 3 * 17 + 8);
            save("tooltips-" + suffix);
            dashboard()->selectTrendDay(-1);
            dashboard()->leaveHeatmap();
            app->setMenuBarUnreachable(true);
            save("hint-" + suffix);
            close();

            app->setMenuBarUnreachable(false);
            open({820, 2100});
            ASSERT_TRUE(settled());
            ASSERT_TRUE(AppHarness::waitFor([&] { return find("overview") != nullptr; }));
            save("overview-narrow-" + suffix);
            close();
        }
    }
    settings->setEnabledProviders({"codex"});
    localization->set(Language::english);
    QGuiApplication::setPalette(originalPalette);
    open({1100, 720});
    save("empty-scope-changed-en-light");
}

} // namespace
} // namespace tb::test
