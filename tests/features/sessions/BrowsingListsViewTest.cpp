#include "app/AppTestSupport.h"
#include "features/FeatureQml.h"
#include "features/history/HistoryViewModel.h"
#include "features/sessions/BrowsingFixture.h"
#include "features/sessions/BrowsingTestSupport.h"
#include "features/sessions/SessionsViewModel.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"

#include <algorithm>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace tb::test {
namespace {

using namespace std::chrono_literals;

// The History and Sessions views over a fixture database, driven by the
// mouse and keyboard events a desktop sends.
class BrowsingListsViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness.onboard();
        writeBrowsingFixture(harness.temp / "data" / "Tallybrook" / "tallybrook.sqlite");
        app = &harness.make();
        settings =
            std::make_unique<SettingsStore>(harness.settings, std::string("1.0.0"), [] { return true; });
        localization = std::make_unique<LocalizationStore>(harness.settings);
        registerFeatureQmlTypes();
    }
    void TearDown() override {
        window.reset();
        engine.reset();
        settle();
    }

    QQuickItem* show(const char* view) {
        engine = std::make_unique<QQmlEngine>();
        installFeatureContext(*engine, app, localization.get(), settings.get(), nullptr);
        QQmlComponent component(engine.get(), QUrl(QString::fromUtf8(view)));
        EXPECT_FALSE(component.isError()) << component.errorString().toStdString();
        window = std::make_unique<QQuickWindow>();
        window->resize(1000, 680);
        auto* root = qobject_cast<QQuickItem*>(component.beginCreate(engine->rootContext()));
        EXPECT_TRUE(root);
        root->setParentItem(window->contentItem());
        component.completeCreate();
        root->setSize(QSizeF(1000, 680));
        window->show();
        window->requestActivate();
        AppHarness::waitFor([&] { return window->isActive(); });
        return root;
    }

    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = {}) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, window->mapToGlobal(at), button, buttons, modifiers);
        QCoreApplication::sendEvent(window.get(), &event);
    }
    void click(QPointF at, Qt::KeyboardModifiers modifiers = {}) {
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton, modifiers);
        settle();
    }
    void drag(QPointF from, QPointF to) {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int step = 1; step <= 8; ++step) {
            mouse(QEvent::MouseMove, from + (to - from) * step / 8.0, Qt::LeftButton);
        }
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
        settle();
    }
    void key(int code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &release);
        settle();
    }

    static QQuickItem* rowOf(QQuickItem* list, int index) {
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
        return row;
    }
    static QPointF centreOf(QQuickItem* item) {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    }
    // The selectable text of a row that shows `text`.
    static QQuickItem* textIn(QQuickItem* item, const QString& text) {
        if (item->property("selectedText").isValid() && item->property("text").toString() == text) {
            return item;
        }
        for (auto* child : item->childItems()) {
            if (auto* found = textIn(child, text)) {
                return found;
            }
        }
        return nullptr;
    }

    BrowsingFormatScope scope;
    AppHarness harness;
    AppEnvironment* app = nullptr;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<LocalizationStore> localization;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(BrowsingListsViewTest, TheDayListTakesTheKeyboardAndCtrlClickClearsIt) {
    auto* root = show("qrc:/Tallybrook/history/HistoryView.qml");
    auto* vm = root->property("viewModel").value<HistoryViewModel*>();
    ASSERT_TRUE(AppHarness::waitFor([&] { return vm->detailMode() == "detail" && !vm->loadingList(); }));
    auto* list = root->findChild<QQuickItem*>("dayList");
    ASSERT_TRUE(list);
    ASSERT_EQ(vm->dayList().size(), 3u);

    click(centreOf(rowOf(list, 1)));
    EXPECT_EQ(vm->selectedIndex(), 1);
    EXPECT_TRUE(list->hasActiveFocus());
    ASSERT_TRUE(AppHarness::waitFor([&] { return vm->detailMode() == "detail"; }));

    key(Qt::Key_Down);
    EXPECT_EQ(vm->selectedIndex(), 2);
    ASSERT_TRUE(AppHarness::waitFor([&] { return vm->detailMode() == "detail"; }));
    EXPECT_EQ(vm->dayDetail()->summary.day, vm->dayList()[2].day);
    key(Qt::Key_Home);
    EXPECT_EQ(vm->selectedIndex(), 0);
    ASSERT_TRUE(AppHarness::waitFor([&] { return vm->detailMode() == "detail"; }));

    click(centreOf(rowOf(list, 0)), Qt::ControlModifier);
    EXPECT_EQ(vm->selectedIndex(), -1);
    EXPECT_EQ(vm->detailMode(), "placeholder");
}

TEST_F(BrowsingListsViewTest, ADayRowsTextIsSelectedByADragAndTheRowChosenByAClick) {
    auto* root = show("qrc:/Tallybrook/history/HistoryView.qml");
    auto* vm = root->property("viewModel").value<HistoryViewModel*>();
    ASSERT_TRUE(AppHarness::waitFor([&] { return vm->detailMode() == "detail" && !vm->loadingList(); }));
    auto* list = root->findChild<QQuickItem*>("dayList");
    auto* row = rowOf(list, 2);
    ASSERT_TRUE(row);
    const QString date = row->property("day").toMap()["date"].toString();
    auto* dateText = textIn(row, date);
    ASSERT_TRUE(dateText) << date.toStdString();

    const QPointF start = dateText->mapToScene(QPointF(1, dateText->height() / 2));
    drag(start, start + QPointF(dateText->width() + 4, 0));
    EXPECT_EQ(dateText->property("selectedText").toString(), date);
    EXPECT_EQ(vm->selectedIndex(), 0); // a drag chooses no row

    click(centreOf(dateText));
    EXPECT_EQ(vm->selectedIndex(), 2);
}

TEST_F(BrowsingListsViewTest, ANewSessionOpensAtItsTopAndItsLongTitleEndsInAnEllipsis) {
    auto* root = show("qrc:/Tallybrook/sessions/SessionsView.qml");
    auto* vm = root->property("viewModel").value<SessionsViewModel*>();
    vm->setClock(harness.clock);
    ASSERT_TRUE(AppHarness::waitFor([&] { return !vm->loadingList() && vm->sidebarMode() == "list"; }));
    // A new search, then the first click on the session with the tallest header.
    vm->setSearch("parser");
    harness.clock.advance(200ms);
    ASSERT_TRUE(AppHarness::waitFor([&] { return !vm->loadingList(); }));
    auto* list = root->findChild<QQuickItem*>("sessionList");
    ASSERT_TRUE(list);
    const auto& rows = vm->rowList();
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [](const SessionRow& row) { return row.sessionId == "codex-parser"; });
    ASSERT_NE(found, rows.end());
    click(centreOf(rowOf(list, static_cast<int>(found - rows.begin()))));
    ASSERT_EQ(vm->selection(), "codex-parser");
    ASSERT_TRUE(AppHarness::waitFor([&] { return vm->detailMode() == "detail"; }));
    auto* timeline = root->findChild<QQuickItem*>("timeline");
    ASSERT_TRUE(timeline);
    for (int round = 0; round < 5; ++round) {
        window->grabWindow(); // lays the header out
        AppHarness::drain();
    }
    const qreal top = timeline->property("originY").toReal() - timeline->property("topMargin").toReal();
    EXPECT_DOUBLE_EQ(timeline->property("contentY").toReal(), top);

    auto* title = root->findChild<QQuickItem*>("sessionTitle");
    ASSERT_TRUE(title);
    const QString shown = title->property("text").toString();
    EXPECT_EQ(shown.count(u'\n'), 1);
    EXPECT_TRUE(shown.endsWith(u'\u2026')) << shown.toStdString();
    // Selecting any part of it selects the whole title.
    QMetaObject::invokeMethod(title, "select", Q_ARG(int, 0), Q_ARG(int, 4));
    EXPECT_EQ(title->property("selectionStart").toInt(), 0);
    EXPECT_EQ(title->property("selectionEnd").toInt(), shown.size());
}

} // namespace
} // namespace tb::test
