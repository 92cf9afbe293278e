#include "app/AppTestSupport.h"
#include "core/l10n/Language.h"
#include "features/dashboard/DashboardFixture.h"
#include "features/dashboard/DashboardViewModel.h"
#include "features/FeatureQml.h"
#include "features/mainwindow/MainWindowModel.h"
#include "features/shared/QuickHoverHelp.h"
#include "features/shared/Theme.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"
#include "support/ScopedTimeZone.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <QDir>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>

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
        storeLiveQuota(harness, 45);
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

    // The start-up price refresh has ended (it asks for a dashboard refresh of
    // its own as it ends, which may come after the tab's), and nothing loads.
    bool settled() {
        return AppHarness::waitFor([&] {
            const int priced =
                harness.count("pricing.refresh_if_stale.finish") + harness.count("pricing.refresh_if_stale.fail");
            return priced > 0 && !app->isLoadingDashboard() && !app->isLoadingMenuBar();
        });
    }

    void open(QSize size) {
        view = std::make_unique<QQuickView>();
        installFeatureContext(*view->engine(), app, localization.get(), settings.get(), nullptr);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        // Sized before the content loads: a resize handled while the tab swaps
        // its empty state for the overview now and then crashed inside Qt
        // 6.4's layouts (a deleted item still in a layout's grid).
        view->resize(size);
        view->setSource(QUrl("qrc:/Tallybrook/mainwindow/MainWindowView.qml"));
        ASSERT_EQ(view->status(), QQuickView::Ready);
        for (const auto& error : view->errors()) {
            ADD_FAILURE() << error.toString().toStdString();
        }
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

    // A press and release of the left button, as a pointer gives it.
    void click(QPointF scenePoint) {
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(
                type, scenePoint, scenePoint, view->mapToGlobal(scenePoint.toPoint()), Qt::LeftButton,
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view.get(), &event);
        }
        AppHarness::drain();
    }
    QPointF sceneCentre(const QQuickItem* item) const {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    }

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

// A filter change keeps the page on screen: the tab's content is built anew
// for the new filter, and it comes up at once with the figures it has (the
// old scope's, dimmed and marked as updating) instead of the loading card,
// which it never shows; the window is resized all the while, as a user drags
// its edge, and the new figures replace the old ones when they come. Run
// offscreen here and under xcb on Xvfb (tests/e2e/mainwindow-xcb.sh).
TEST_F(MainWindowViewTest, ResizesDuringFilterChangesKeepThePage) {
    fillDashboardFixture(*app, harness.clock.now());
    open({1100, 800});
    ASSERT_TRUE(settled());
    ASSERT_TRUE(AppHarness::waitFor([&] { return find("overview") != nullptr; }));
    auto* model = view->rootObject()->findChild<MainWindowModel*>();
    ASSERT_TRUE(model);
    // The tab's current content: what the last build left, not what waits for deletion.
    const auto current = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return std::pair{find("overview"), dashboard()};
    };
    const QSize sizes[] = {{900, 640}, {1320, 980}, {760, 560}, {1180, 720}, {1000, 900}};
    int round = 0;
    int updatingFrames = 0;
    for (const char* raw : {"codex", "claude", "all", "claude", "codex", "all"}) {
        SCOPED_TRACE(raw);
        model->selectFilter(raw);
        view->resize(sizes[round++ % std::size(sizes)]);
        auto [overview, page] = current();
        ASSERT_TRUE(overview && page) << "the new content draws the page it has at once";
        EXPECT_EQ(find("emptyState"), nullptr);
        do {
            if (page->updating()) {
                ++updatingFrames;
                EXPECT_TRUE(find("updatingSpinner")->isVisible());
                EXPECT_LT(overview->opacity(), 1);
            }
            view->resize(sizes[round++ % std::size(sizes)]);
            AppHarness::drain();
            const auto [now, nowPage] = current();
            ASSERT_EQ(now, overview) << "the page was swapped within its tab";
            ASSERT_EQ(find("emptyState"), nullptr);
        } while ((app->isLoadingDashboard() || page->updating()) && round < 5000);
        ASSERT_TRUE(settled());
        EXPECT_FALSE(page->updating());
        EXPECT_EQ(rawValue(app->dashboardSnapshotScope()->filter), std::string(raw));
        EXPECT_EQ(overview->opacity(), 1);
        EXPECT_FALSE(find("updatingSpinner")->isVisible());
    }
    EXPECT_GT(updatingFrames, 0) << "the old figures were shown as updating at least once";
}

// Choosing another filter closes the menu, as choosing the checked one does.
TEST_F(MainWindowViewTest, ChoosingAFilterClosesTheMenu) {
    open({1100, 720});
    ASSERT_TRUE(settled());
    auto* menu = view->rootObject()->findChild<QObject*>("filterMenuPopup");
    ASSERT_NE(menu, nullptr);
    for (const char* raw : {"codex", "claude", "claude", "all"}) {
        SCOPED_TRACE(raw);
        click(sceneCentre(find("filterMenu")));
        ASSERT_TRUE(menu->property("visible").toBool());
        auto* entry = view->rootObject()->findChild<QQuickItem*>(QString("filterEntry-") + raw);
        ASSERT_NE(entry, nullptr);
        click(sceneCentre(entry));
        EXPECT_EQ(rawValue(app->providerFilter()), std::string(raw));
        EXPECT_TRUE(AppHarness::waitFor([&] { return !menu->property("visible").toBool(); }));
        ASSERT_TRUE(settled());
    }
}

// The Open Settings help sits at the window's right edge: its popover opens
// under the button, as wide as its text asks (up to 260), inside the window.
TEST_F(MainWindowViewTest, TheHoverHelpStaysInsideTheWindow) {
    open({820, 600});
    auto* help = view->rootObject()->findChild<QuickHoverHelp*>();
    ASSERT_NE(help, nullptr);
    help->setShowDelayMilliseconds(0);
    help->schedule(true);
    ASSERT_TRUE(AppHarness::waitFor([&] { return help->showing(); }));
    auto* popover = view->rootObject()->findChild<QObject*>("quickHoverHelpPopover");
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(AppHarness::waitFor([&] { return popover->property("opened").toBool(); }));
    auto* anchor = popover->property("parent").value<QQuickItem*>();
    ASSERT_NE(anchor, nullptr);
    const QPointF topLeft =
        anchor->mapToScene(QPointF(popover->property("x").toDouble(), popover->property("y").toDouble()));
    const double width = popover->property("width").toDouble();
    EXPECT_DOUBLE_EQ(width, QuickHoverHelp::maximumWidth) << "a text longer than one line of 260";
    EXPECT_GE(topLeft.x(), 0);
    EXPECT_LE(topLeft.x() + width, 820);
    EXPECT_GE(topLeft.y(), anchor->mapToScene(QPointF(0, anchor->height())).y() - 0.5) << "below the button";
    auto* text = popover->property("contentItem").value<QQuickItem*>();
    EXPECT_LE(text->property("lineCount").toInt(), 2) << "not squeezed into a narrow column";
}

// At the minimum width the heatmap opens on its newest weeks; the bubble of
// the newest day and the Trends tooltip of either end day stay in view, the
// tooltip inside its card and clear of the range buttons.
TEST_F(MainWindowViewTest, OverlaysStayInsideWhatShowsThem) {
    fillDashboardFixture(*app, harness.clock.now());
    open({820, 2100});
    // The tab's own refresh and the one the start-up price refresh asks for,
    // so that no new snapshot redraws the tab under the checks.
    AppHarness::waitFor([&] {
        return harness.count("dashboard.refresh.start") + harness.count("dashboard.refresh.skip") >= 2;
    });
    ASSERT_TRUE(settled());
    ASSERT_TRUE(AppHarness::waitFor([&] { return find("overview") != nullptr; }));
    ASSERT_NE(dashboard(), nullptr);
    const auto sceneRect = [](const QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    const auto inside = [](const QRectF& inner, const QRectF& outer) {
        return inner.left() >= outer.left() - 0.5 && inner.right() <= outer.right() + 0.5 &&
               inner.top() >= outer.top() - 0.5 && inner.bottom() <= outer.bottom() + 0.5;
    };

    auto* scroller = find("heatmapScroller");
    for (const char* name :
         {"heatmapScroller", "heatmapBubble", "trendsSection", "trendRanges", "trendTooltip"}) {
        ASSERT_NE(find(name), nullptr) << name;
    }
    const double contentWidth = scroller->property("contentWidth").toDouble();
    ASSERT_GT(contentWidth, scroller->width()) << "the year does not fit at this width";
    EXPECT_DOUBLE_EQ(scroller->property("contentX").toDouble(), contentWidth - scroller->width());
    for (const int column : {dashboard()->heatmapColumns() - 1, dashboard()->heatmapColumns() - 40}) {
        SCOPED_TRACE(column);
        dashboard()->hoverHeatmap(column * 17 + 8, 8); // row 0 holds a day in every column
        AppHarness::drain();
        auto* bubble = find("heatmapBubble");
        ASSERT_TRUE(bubble && bubble->isVisible());
        EXPECT_TRUE(inside(sceneRect(bubble), sceneRect(scroller))) << "not clipped by the scroll view";
    }
    dashboard()->leaveHeatmap();

    const QRectF card = sceneRect(find("trendsSection"));
    const double buttonsBottom = sceneRect(find("trendRanges")).bottom();
    // The first and the last day of the range that have bars.
    std::vector<int> ends;
    for (int day = 0; day < dashboard()->trendDayCount(); ++day) {
        dashboard()->selectTrendDay(day);
        if (dashboard()->trendTooltip().value("visible").toBool()) {
            ends.push_back(day);
        }
    }
    ASSERT_GE(ends.size(), 2u);
    for (const int day : {ends.front(), ends.back()}) {
        SCOPED_TRACE(day);
        dashboard()->selectTrendDay(day);
        AppHarness::drain();
        auto* tooltip = find("trendTooltip");
        ASSERT_TRUE(tooltip && tooltip->isVisible());
        const QRectF rect = sceneRect(tooltip);
        EXPECT_TRUE(inside(rect, card));
        EXPECT_GT(rect.top(), buttonsBottom);
    }
}

// The provider filter's button holds its whole label and its chevron, with
// the toolbar buttons' room on both sides.
TEST_F(MainWindowViewTest, TheFilterButtonHoldsItsLabelAndChevron) {
    fillDashboardFixture(*app, harness.clock.now());
    open({1100, 900});
    auto* button = find("filterMenu");
    ASSERT_TRUE(button && button->isVisible());
    auto* content = button->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(content && !content->childItems().isEmpty());
    const QRectF face = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
    auto* row = content->childItems().front();
    ASSERT_EQ(row->childItems().size(), 2) << "the label and the chevron";
    for (QQuickItem* part : row->childItems()) {
        const QRectF drawn = part->mapRectToScene(QRectF(0, 0, part->width(), part->height()));
        EXPECT_GE(drawn.left(), face.left() + 6) << part->metaObject()->className();
        EXPECT_LE(drawn.right(), face.right() - 6) << part->metaObject()->className();
    }
}

// A drag of the heatmap moves its days under a pointer that stays still: the
// bubble never goes on naming the day the pointer was on before the drag.
TEST_F(MainWindowViewTest, AHeatmapDragDoesNotLeaveTheBubbleOnTheDayBefore) {
    fillDashboardFixture(*app, harness.clock.now());
    open({820, 2100});
    ASSERT_TRUE(settled());
    ASSERT_TRUE(AppHarness::waitFor([&] { return find("overview") != nullptr; }));
    auto* grid = find("heatmapGrid");
    ASSERT_TRUE(grid);
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, at, view->mapToGlobal(at.toPoint()), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &event);
        AppHarness::drain();
    };
    // Row 0 of the newest column but three, then a drag of 200 pixels back in time.
    const double column = dashboard()->heatmapColumns() - 4;
    const QPointF start = grid->mapToScene(QPointF(column * 17 + 8, 8));
    send(QEvent::MouseMove, start, Qt::NoButton);
    ASSERT_TRUE(AppHarness::waitFor([&] { return dashboard()->heatmapBubble().value("visible").toBool(); }));
    const QString before = dashboard()->heatmapBubble().value("date").toString();
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int step = 1; step <= 10; ++step) {
        send(QEvent::MouseMove, start + QPointF(20.0 * step, 0), Qt::LeftButton);
    }
    const QPointF end = start + QPointF(200, 0);
    send(QEvent::MouseButtonRelease, end, Qt::NoButton);
    AppHarness::drain();
    const QVariantMap after = dashboard()->heatmapBubble();
    if (after.value("visible").toBool()) {
        EXPECT_NE(after.value("date").toString(), before) << "the bubble of the day before the drag";
    }
}

// Two empty forecast cards side by side share the row equally, whatever the
// lengths of their texts.
TEST_F(MainWindowViewTest, EmptyForecastCardsShareTheRowEqually) {
    QQmlEngine engine;
    installFeatureContext(engine, app, localization.get(), settings.get(), nullptr);
    QQmlComponent component(&engine, QUrl("qrc:/Tallybrook/dashboard/ForecastSection.qml"));
    const auto card = [](const char* label, const char* empty) {
        return QVariantMap{{"label", label}, {"accent", "#4a90e2"}, {"tooltip", ""}, {"isEmpty", true},
                           {"emptyText", empty}, {"rows", QVariantList{}}, {"paceText", ""}};
    };
    const QVariantMap vm{{"texts", QVariantMap{{"forecastTitle", "Forecast"}}},
                         {"forecastCards",
                          QVariantList{card("Codex", "Run a Codex session to see its windows."),
                                       card("Claude", "Run a Claude Code session to see the active 5h block.")}}};
    std::unique_ptr<QObject> made(component.createWithInitialProperties({{"vm", vm}}));
    auto* section = qobject_cast<QQuickItem*>(made.get());
    ASSERT_TRUE(section) << component.errorString().toStdString();
    QQuickWindow window;
    section->setParentItem(window.contentItem());
    section->setWidth(1200);
    window.resize(1200, 400);
    window.show();
    AppHarness::drain();
    (void)window.grabWindow();
    auto* cards = section->findChild<QQuickItem*>("forecastCards");
    ASSERT_TRUE(cards);
    std::vector<QQuickItem*> shown;
    for (QQuickItem* child : cards->childItems()) {
        if (child->isVisible() && child->width() > 0) {
            shown.push_back(child);
        }
    }
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NEAR(shown[0]->width(), shown[1]->width(), 1.0);
    EXPECT_NEAR(shown[0]->y(), shown[1]->y(), 0.5) << "side by side";
}

// The visible items named `name` among those the window draws (rows a
// repeater made are no QObject children of the view).
void collectDrawn(QQuickItem* under, const QString& name, std::vector<QQuickItem*>& found) {
    for (QQuickItem* child : under->childItems()) {
        if (!child->isVisible()) {
            continue;
        }
        if (child->objectName() == name && child->width() > 0) {
            found.push_back(child);
        }
        collectDrawn(child, name, found);
    }
}

// The Activity strip's figures at the narrowest window, in both languages:
// a value shrunk to its cell ("GPT-5 Codex") keeps the baseline of its
// neighbours, and every figure is text the user can select and copy.
TEST_F(MainWindowViewTest, ActivityFiguresShareABaselineAndCanBeCopied) {
    fillDashboardFixture(*app, harness.clock.now());
    for (const Language language : {Language::english, Language::simplifiedChinese}) {
        SCOPED_TRACE(std::string(code(language)));
        localization->set(language);
        open(QSize(820, 1600));
        std::vector<QQuickItem*> values;
        AppHarness::waitFor([&] {
            values.clear();
            collectDrawn(view->contentItem(), "activityValue", values);
            return values.size() == 8;
        });
        ASSERT_EQ(values.size(), 8u);
        const QImage image = grab();
        if (const char* folder = std::getenv("TB_SCREENSHOT_DIR")) {
            QQuickItem* strip = values.front()->parentItem()->parentItem()->parentItem()->parentItem();
            const QRectF at = strip->mapRectToScene(QRectF(0, 0, strip->width(), strip->height()));
            image.copy(at.toAlignedRect().adjusted(-8, -8, 8, 8))
                .save(QString("%1/activity-strip-%2.png")
                          .arg(QString::fromUtf8(folder), QString::fromUtf8(code(language))));
        }
        const auto baseline = [](QQuickItem* text) {
            return text->mapToScene(QPointF(0, text->baselineOffset())).y();
        };
        // Figures in Latin letters and digits are compared: one that Chinese
        // draws in a fallback face reports the line box of its own face.
        const auto latin = [](QQuickItem* value) {
            const QString text = value->property("text").toString();
            return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x2E80; });
        };
        bool someShrunk = false;
        for (QQuickItem* value : values) {
            if (latin(value)) {
                EXPECT_NEAR(baseline(value), baseline(values.front()), 1.0)
                    << value->property("text").toString().toStdString();
            }
            EXPECT_TRUE(value->inherits("QQuickTextEdit") && value->property("selectByMouse").toBool());
            someShrunk = someShrunk ||
                         value->property("font").value<QFont>().pixelSize() < Theme::shared().title3Size();
        }
        EXPECT_TRUE(someShrunk) << "the narrow window shrinks a value";
        close();
    }
    localization->set(Language::english);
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
            // The newest day's tooltip and bubble, and the Open Settings help,
            // at the window's right edge.
            dashboard()->selectTrendDay(dashboard()->trendDayCount() - 1);
            dashboard()->hoverHeatmap((dashboard()->heatmapColumns() - 1) * 17 + 8, 8);
            if (auto* help = view->rootObject()->findChild<QuickHoverHelp*>()) {
                help->setShowDelayMilliseconds(0);
                help->schedule(true);
                AppHarness::waitFor([&] { return help->showing(); });
            }
            save("overlays-narrow-" + suffix);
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
